// Processor events in the simulator. The IDT gates point at the agent's entry
// stubs; entering one is what the image's common entry does around the stub's
// dispatcher: build the saved-context record from the processor's state, clear
// DR7's enables, call the stub the gate points at with the record (the
// simulator's stubs are host code of that shape, platform/ExceptionEntry.h), and
// load the record back on the way out.
#include <link.h>

#include <cstring>

#include "platform/ExceptionEntry.h"
#include "platform/Processor.h"
#include "sim/MachineImpl.h"

namespace sim {

namespace {

constexpr uint16_t GATE_PRESENT = 0x8000;

// The handler address of gate Vector, or 0 when the IDT does not hold a present
// gate for it.
uint32_t IdtHandler(const Machine &M, uint32_t Vector) {
  if (M.IdtBase == 0 || (uint32_t)M.IdtLimit < Vector * 8 + 7) {
    return 0;
  }
  IA32_IDT_GATE Gate;
  std::memcpy(&Gate, (const void *)(uintptr_t)(M.IdtBase + Vector * 8), sizeof(Gate));
  if ((Gate.Attributes & GATE_PRESENT) == 0) {
    return 0;
  }
  return (uint32_t)Gate.OffsetLow | (uint32_t)Gate.OffsetHigh << 16;
}

// TRUE when [Address, Address + Size) lies in executable code this program
// loaded: only there can the simulated processor run what a gate points at.
bool IsHostCode(uint32_t Address, uint32_t Size) {
  struct Range {
    uintptr_t First;
    uintptr_t End;
    bool Found;
  } Wanted = {Address, (uintptr_t)Address + Size, false};
  dl_iterate_phdr(
      [](struct dl_phdr_info *Info, size_t, void *Data) -> int {
        auto *R = static_cast<Range *>(Data);
        for (ElfW(Half) Index = 0; Index < Info->dlpi_phnum; Index++) {
          const ElfW(Phdr) &Segment = Info->dlpi_phdr[Index];
          if (Segment.p_type != PT_LOAD || (Segment.p_flags & PF_X) == 0) {
            continue;
          }
          const uintptr_t Start = Info->dlpi_addr + Segment.p_vaddr;
          if (R->First >= Start && R->End <= Start + Segment.p_memsz) {
            R->Found = true;
            return 1;
          }
        }
        return 0;
      },
      &Wanted);
  return Wanted.Found;
}

// A gate's handler the simulated processor can call: an entry stub of the
// simulator's shape in this program's code.
bool IsEntryStub(uint32_t Handler) {
  if (!IsHostCode(Handler, EXCEPTION_STUB_SIZE)) {
    return false;
  }
  const uint8_t *Code = reinterpret_cast<const uint8_t *>((uintptr_t)Handler);
  return Code[0] == SIM_ENTRY_STUB_PUSH && Code[SIM_ENTRY_STUB_JUMP_AT] == SIM_ENTRY_STUB_JUMP;
}

EFI_SYSTEM_CONTEXT_IA32 RecordFromProcessor(const Machine &M, uint32_t ErrorCode, uint32_t Eip) {
  EFI_SYSTEM_CONTEXT_IA32 Record;
  std::memset(&Record, 0, sizeof(Record));
  const CpuRegisters &R = M.Registers;
  Record.ExceptionData = ErrorCode;
  Record.Dr0 = M.Dr[0];
  Record.Dr1 = M.Dr[1];
  Record.Dr2 = M.Dr[2];
  Record.Dr3 = M.Dr[3];
  Record.Dr6 = M.Dr[6];
  Record.Dr7 = M.Dr[7];
  Record.Cr0 = M.Cr0;
  Record.Cr2 = M.Cr2;
  Record.Cr3 = M.Cr3;
  Record.Cr4 = M.Cr4;
  Record.Eflags = R.Eflags & ~EFLAGS_TF;
  Record.Gdtr[0] = (uint32_t)M.GdtLimit << 16;
  Record.Gdtr[1] = M.GdtBase;
  Record.Idtr[0] = (uint32_t)M.IdtLimit << 16;
  Record.Idtr[1] = M.IdtBase;
  Record.Eip = Eip;
  Record.Gs = Record.Fs = Record.Es = Record.Ds = Record.Ss = FLAT_DATA_SELECTOR;
  Record.Cs = FLAT_CODE_SELECTOR;
  Record.Edi = R.Edi;
  Record.Esi = R.Esi;
  Record.Ebp = R.Ebp;
  Record.Esp = R.Esp;
  Record.Ebx = R.Ebx;
  Record.Edx = R.Edx;
  Record.Ecx = R.Ecx;
  Record.Eax = R.Eax;
  return Record;
}

// The common entry's way out: everything it restores, DR6 cleared.
void RecordToProcessor(Machine &M, EFI_SYSTEM_CONTEXT_IA32 &Record) {
  M.Dr[0] = Record.Dr0;
  M.Dr[1] = Record.Dr1;
  M.Dr[2] = Record.Dr2;
  M.Dr[3] = Record.Dr3;
  M.Dr[6] = 0;
  M.Dr[7] = Record.Dr7;
  M.Cr0 = Record.Cr0;
  M.Cr2 = Record.Cr2;
  M.Cr3 = Record.Cr3;
  M.Cr4 = Record.Cr4;
  M.GdtLimit = (uint16_t)(Record.Gdtr[0] >> 16);
  M.GdtBase = Record.Gdtr[1];
  M.IdtLimit = (uint16_t)(Record.Idtr[0] >> 16);
  M.IdtBase = Record.Idtr[1];
  CpuRegisters &R = M.Registers;
  R.Eflags = Record.Eflags;
  R.Edi = Record.Edi;
  R.Esi = Record.Esi;
  R.Ebp = Record.Ebp;
  R.Ebx = Record.Ebx;
  R.Edx = Record.Edx;
  R.Ecx = Record.Ecx;
  R.Eax = Record.Eax;
}

void EnterStub(Machine &M, uint32_t Handler, uint32_t Vector, uint32_t ErrorCode, uint32_t Eip) {
  // The record lives on this frame, as the real one lives on the interrupted stack.
  EFI_SYSTEM_CONTEXT_IA32 Record = RecordFromProcessor(M, ErrorCode, Eip);
  M.Dr[7] &= DR7_KEEP_ON_ENTRY;
  reinterpret_cast<SIM_ENTRY_STUB>((uintptr_t)Handler)(&Record);
  RecordToProcessor(M, Record);
  M.LastRecord = Record;
  M.Dispatches++;
  if ((Record.ExceptionData & EXCEPTION_DATA_HOLD) != 0) {
    // The exit would spin until something else cleared the bit.
    M.EndRun(RunEnd::Held, Vector);
  }
}

}  // namespace

void Machine::RaiseException(uint32_t Vector, uint32_t ErrorCode, uint32_t Eip) {
  if (Vector == EXCEPTION_VECTOR_BREAKPOINT) {
    Breakpoints.push_back({Eip});
  }
  Exceptions.push_back({Vector, ErrorCode, Eip, false});
  size_t Event = Exceptions.size() - 1;

  if (ExceptionHandler) {
    Exceptions[Event].Dispatched = true;
    ExceptionHandler(Vector, ErrorCode, Eip);
    return;
  }
  uint32_t Handler = IdtHandler(*this, Vector);
  if (Handler != 0 && IsEntryStub(Handler)) {
    Exceptions[Event].Dispatched = true;
    EnterStub(*this, Handler, Vector, ErrorCode, Eip);
    return;
  }
  if (Handler == 0 && Vector != EXCEPTION_VECTOR_BREAKPOINT) {
    // No gate: the processor would fault on the delivery until it shuts down.
    EndRun(RunEnd::TripleFault, Vector);
  }
}

void Machine::DeliverBreakpoint(uint32_t Eip) {
  RaiseException(EXCEPTION_VECTOR_BREAKPOINT, 0, Eip);
}

void Machine::FaultCheck(FaultOn Kind, uint32_t Address, uint32_t Eip) {
  for (InjectedFault &Fault : Faults) {
    if (Fault.Kind != Kind || Fault.Address != Address || Fault.Count == 0) {
      continue;
    }
    if (Fault.Count > 0) {
      Fault.Count--;
    }
    if (Fault.Vector == EXCEPTION_VECTOR_PAGE_FAULT) {
      Cr2 = Address;
    }
    // A fault reports the faulting instruction itself; the caller's address
    // stands for it.
    RaiseException(Fault.Vector, Fault.ErrorCode, Eip);
    return;
  }
}

}  // namespace sim
