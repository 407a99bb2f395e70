// The hook the core calls at start-up (code 9, or 1) and at migration (code 0xE).
// The interim layer keeps no state of its own: its interrupt table lives in the
// start-up frame, which stays alive because the core runs as a callee of it.
#include "agent/InterimAgent.h"
#include "agent/InterimSerial.h"
#include "platform/Processor.h"

namespace {

VOID InterimIdtFill(IA32_IDT_GATE *Idt) {
  const UINT32 StubBase = (UINT32)(UINTN)ExceptionEntryStubs;
  for (UINT32 Vector = 0; Vector < EXCEPTION_STUB_COUNT; Vector++) {
    const UINT32 Handler = ExceptionStubAddress(StubBase, Vector);
    Idt[Vector].OffsetLow = (UINT16)Handler;
    Idt[Vector].Selector = FLAT_CODE_SELECTOR;
    Idt[Vector].Attributes = INTERRUPT_GATE_ATTRIBUTES;
    Idt[Vector].OffsetHigh = (UINT16)(Handler >> 16);
  }
}

EFI_STATUS InterimAgentStart(CORE_START_RECORD *Record, DEBUG_AGENT_CALLBACK Callback) {
  IA32_IDT_GATE Idt[EXCEPTION_STUB_COUNT];
  InterimIdtFill(Idt);

  IA32_DESCRIPTOR Previous;
  AsmReadIdtr(&Previous);
  IA32_DESCRIPTOR Table;
  Table.Limit = (UINT16)(sizeof(Idt) - 1);
  Table.Base = (UINT32)(UINTN)Idt;
  AsmWriteIdtr(&Table);

  if (Record != nullptr) {
    ReadTimeStamp(&Record->SerialStartTime);
  }
  InterimSerialInit();
  if (Record != nullptr) {
    ReadTimeStamp(&Record->SerialEndTime);
  }

  EFI_STATUS Status = EFI_INVALID_PARAMETER;
  if (Callback != nullptr) {
    Status = Callback(Record);
  } else {
    CpuBreakpoint();
  }
  // The table dies with this frame: an exception after a returning callback must
  // not vector through a dead stack.
  AsmWriteIdtr(&Previous);
  return Status;
}

}  // namespace

extern "C" EFI_STATUS EFIAPI DebugAgentHook(UINT32 Code, VOID *Record,
                                            DEBUG_AGENT_CALLBACK Callback) {
  switch (Code) {
    case DEBUG_AGENT_HOOK_START:
    case DEBUG_AGENT_HOOK_START_ALTERNATE:
      return InterimAgentStart(static_cast<CORE_START_RECORD *>(Record), Callback);
    case DEBUG_AGENT_HOOK_RELOCATE: {
      // Nothing moves: Base 0 tells the core that there is no agent block to
      // publish, and Top 0 that no room was taken below the new stack top.
      auto *Relocation = static_cast<AGENT_RELOCATION_RECORD *>(Record);
      if (Relocation == nullptr) {
        CpuBreakpoint();
        return EFI_INVALID_PARAMETER;
      }
      Relocation->Base = 0;
      Relocation->Top = 0;
      return EFI_SUCCESS;
    }
    default:
      CpuBreakpoint();
      return EFI_UNSUPPORTED;
  }
}
