// The breakpoints' hardware layer: DR0-DR3 and DR7 of the saved record, which the
// common entry loads when the exception or service call returns.
#include "SystemContext.h"
#include "agent/core/Breakpoints.h"

namespace {

// Slots beyond the four debug address registers have no DR7 field; there is no
// saved record outside an exception or service call.
EFI_SYSTEM_CONTEXT_IA32 *SavedRecord(EXCEPTION_RECORD *Record) {
  return static_cast<EFI_SYSTEM_CONTEXT_IA32 *>(Record->SystemContext);
}

UINT32 EnableBits(UINT8 Slot) { return 3u << Dr7EnableShift(Slot); }

}  // namespace

extern "C" {

BOOLEAN DrSet(EXCEPTION_RECORD *Record, UINT8 Slot, UINT32 Address, UINT32 Type, UINT32 Length) {
  EFI_SYSTEM_CONTEXT_IA32 *Saved = SavedRecord(Record);
  if (Slot >= BREAKPOINT_SLOTS || Saved == nullptr) {
    return FALSE;
  }
  UINT32 *Address32[BREAKPOINT_SLOTS] = {&Saved->Dr0, &Saved->Dr1, &Saved->Dr2, &Saved->Dr3};
  *Address32[Slot] = Address;
  const UINT32 Shift = Dr7ReadWriteShift(Slot);
  Saved->Dr7 = (Saved->Dr7 & ~(0xFu << Shift)) | ((((Length & 3) << 2) | (Type & 3)) << Shift);
  return TRUE;
}

VOID DrEnable(EXCEPTION_RECORD *Record, UINT8 Slot) {
  EFI_SYSTEM_CONTEXT_IA32 *Saved = SavedRecord(Record);
  if (Slot < BREAKPOINT_SLOTS && Saved != nullptr) {
    Saved->Dr7 |= EnableBits(Slot);
  }
}

VOID DrDisable(EXCEPTION_RECORD *Record, UINT8 Slot) {
  EFI_SYSTEM_CONTEXT_IA32 *Saved = SavedRecord(Record);
  if (Slot < BREAKPOINT_SLOTS && Saved != nullptr) {
    Saved->Dr7 &= ~EnableBits(Slot);
  }
}

VOID DrCommit(EXCEPTION_RECORD *) {}

BOOLEAN DrFind(EXCEPTION_RECORD *, UINT32, UINT32, UINT32, UINT8 *) { return FALSE; }

BOOLEAN DrFindFree(EXCEPTION_RECORD *, UINT8 *) { return FALSE; }

}  // extern "C"
