#include "agent/core/ExceptionControl.h"

#include "platform/ExceptionEntry.h"

namespace {

EFI_SYSTEM_CONTEXT_IA32 *Ia32Of(const EXCEPTION_RECORD *Record) {
  return static_cast<EFI_SYSTEM_CONTEXT_IA32 *>(Record->SystemContext);
}

EFI_SYSTEM_CONTEXT_X64 *X64Of(const EXCEPTION_RECORD *Record) {
  return static_cast<EFI_SYSTEM_CONTEXT_X64 *>(Record->SystemContext);
}

}  // namespace

extern "C" {

UINT32 GetExceptionVector(const EXCEPTION_RECORD *Record) {
  if (Record->Architecture == EXCEPTION_ARCHITECTURE_IA32 ||
      Record->Architecture == EXCEPTION_ARCHITECTURE_X64) {
    return Record->Vector;
  }
  return 0xFFFFFFFF;
}

BOOLEAN IsSingleStepTrap(const EXCEPTION_RECORD *Record) {
  switch (Record->Architecture) {
    case EXCEPTION_ARCHITECTURE_IA32:
      return (Ia32Of(Record)->Dr6 & DR6_BS) != 0;
    case EXCEPTION_ARCHITECTURE_X64:
      return (X64Of(Record)->Dr6 & DR6_BS) != 0;
    default:
      return FALSE;
  }
}

BOOLEAN TrapEndsSingleStep(const EFI_SYSTEM_CONTEXT_IA32 *Saved) {
  if ((Saved->Dr6 & DR6_BS) != 0) {
    return TRUE;
  }
  const UINT32 Hits = Saved->Dr6 & DR6_HIT_SLOTS;
  if (Hits == 0) {
    return FALSE;
  }
  for (UINT32 Slot = 0; Slot < 4; Slot++) {
    const UINT32 ReadWrite = (Saved->Dr7 >> Dr7ReadWriteShift(Slot)) & 3;
    if ((Hits & (1u << Slot)) != 0 && ReadWrite == DR7_RW_EXECUTE) {
      return FALSE;
    }
  }
  return (InterruptFrameOf(Saved)->Eflags & EFLAGS_TF) != 0;
}

VOID SetResumeFlag(EFI_SYSTEM_CONTEXT_IA32 *Saved, UINT32 Vector) {
  if (Vector != EXCEPTION_VECTOR_DEBUG) {
    return;
  }
  const UINT32 Addresses[4] = {Saved->Dr0, Saved->Dr1, Saved->Dr2, Saved->Dr3};
  for (UINT32 Slot = 0; Slot < 4; Slot++) {
    const BOOLEAN Hit = (Saved->Dr6 & (1u << Slot)) != 0;
    const BOOLEAN Enabled = (Saved->Dr7 & (3u << Dr7EnableShift(Slot))) != 0;
    const UINT32 ReadWrite = (Saved->Dr7 >> Dr7ReadWriteShift(Slot)) & 3;
    if (Hit && Enabled && ReadWrite == DR7_RW_EXECUTE && Addresses[Slot] == Saved->Eip) {
      Saved->Eflags |= EFLAGS_RF;
      return;
    }
  }
}

VOID DropEntryWatchHits(EFI_SYSTEM_CONTEXT_IA32 *Saved) {
  // LEN codes 00b, 01b, 10b, 11b: 1, 2, 8 and 4 bytes.
  static constexpr UINT32 Lengths[4] = {1, 2, 8, 4};
  const UINT32 Addresses[4] = {Saved->Dr0, Saved->Dr1, Saved->Dr2, Saved->Dr3};
  const UINT32 Below = Saved->Esp - EXCEPTION_ENTRY_ARMED_REACH;
  for (UINT32 Slot = 0; Slot < 4; Slot++) {
    const UINT32 ReadWrite = (Saved->Dr7 >> Dr7ReadWriteShift(Slot)) & 3;
    if ((Saved->Dr6 & (1u << Slot)) == 0 ||
        (ReadWrite != DR7_RW_WRITE && ReadWrite != DR7_RW_READ_WRITE)) {
      continue;
    }
    const UINT32 Length = Lengths[(Saved->Dr7 >> Dr7LengthShift(Slot)) & 3];
    const UINT32 First = Addresses[Slot] & ~(Length - 1);
    if (First >= Below && First + Length <= Saved->Esp) {
      Saved->Dr6 &= ~(1u << Slot);
    }
  }
}

BOOLEAN AdvanceInstructionPointer(EXCEPTION_RECORD *Record) {
  switch (Record->Architecture) {
    case EXCEPTION_ARCHITECTURE_IA32:
      Ia32Of(Record)->Eip += 1;
      return TRUE;
    case EXCEPTION_ARCHITECTURE_X64:
      X64Of(Record)->Rip += 1;
      return TRUE;
    default:
      return FALSE;
  }
}

VOID SetSingleStep(EXCEPTION_RECORD *Record) { Ia32Of(Record)->Eflags |= EFLAGS_TF; }

VOID SetHoldFlag(EXCEPTION_RECORD *Record) { Ia32Of(Record)->ExceptionData |= EXCEPTION_DATA_HOLD; }

}  // extern "C"
