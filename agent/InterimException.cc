// Every vector of the interim table lands here with the frame its stub built.
#include "agent/InterimAgent.h"
#include "agent/InterimSerial.h"
#include "platform/Processor.h"

extern "C" VOID EFIAPI InterimExceptionDispatch(INTERIM_EXCEPTION_FRAME *Frame) {
  InterimSerialWriteText("Interrupt ");
  InterimSerialWriteHex(Frame->Vector, 2);
  InterimSerialWriteText(" at EIP ");
  InterimSerialWriteHex(Frame->Eip, 8);
  if (Frame->Vector == EXCEPTION_VECTOR_BREAKPOINT) {
    // An assertion breaks into the agent and carries on when it resumes.
    InterimSerialWriteText("\r\n");
    return;
  }
  InterimSerialWriteText(" error ");
  InterimSerialWriteHex(Frame->ErrorCode, 8);
  InterimSerialWriteText(", halted\r\n");
  CpuDeadLoop();
}
