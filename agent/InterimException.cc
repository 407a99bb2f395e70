// Every vector of the interim table lands here with the record the common entry
// built. The first line shows what the record holds where its layout matters
// most, so that the boot test can check the entry's pushes on a real processor.
#include "agent/InterimAgent.h"
#include "agent/InterimSerial.h"
#include "platform/PlatformDeadEnd.h"

namespace {

VOID InterimShowRecord(const EFI_SYSTEM_CONTEXT_IA32 *Record) {
  InterimSerialWriteText("Saved CS ");
  InterimSerialWriteHex(Record->Cs, 4);
  InterimSerialWriteText(" DS ");
  InterimSerialWriteHex(Record->Ds, 4);
  InterimSerialWriteText(" SS ");
  InterimSerialWriteHex(Record->Ss, 4);
  InterimSerialWriteText(" EFL ");
  InterimSerialWriteHex(Record->Eflags, 8);
  InterimSerialWriteText(" CR0 ");
  InterimSerialWriteHex(Record->Cr0, 8);
  InterimSerialWriteText(" IDT ");
  InterimSerialWriteHex(Record->Idtr[1], 8);
  InterimSerialWriteText("/");
  InterimSerialWriteHex(Record->Idtr[0] >> 16, 4);
  InterimSerialWriteText(" ESP ");
  InterimSerialWriteHex(Record->Esp, 8);
  InterimSerialWriteText("\r\n");
}

}  // namespace

extern "C" VOID EFIAPI ExceptionDispatch(EFI_SYSTEM_CONTEXT_IA32 *Record, UINT32 Vector) {
  InterimShowRecord(Record);
  InterimSerialWriteText("Interrupt ");
  InterimSerialWriteHex(Vector, 2);
  InterimSerialWriteText(" at EIP ");
  InterimSerialWriteHex(Record->Eip, 8);
  if (Vector == EXCEPTION_VECTOR_BREAKPOINT) {
    // An assertion breaks into the agent and carries on when it resumes.
    InterimSerialWriteText("\r\n");
    return;
  }
  InterimSerialWriteText(" error ");
  InterimSerialWriteHex(Record->ExceptionData, 8);
  InterimSerialWriteText(", halted\r\n");
  // Nothing here can resume it: the run ends, on q35 with a value of its own.
  PlatformDeadEnd(PLATFORM_DEAD_END_EXCEPTION);
}
