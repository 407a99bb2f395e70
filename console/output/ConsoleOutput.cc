// Characters into the output ring and, with a terminal, onto the line.
#include "console/output/ConsoleOutput.h"

#include "agent/core/DebugAgent.h"
#include "agent/transport/SerialTransport.h"

extern "C" VOID ConsolePutChar(UINT8 Byte) {
  DEBUG_AGENT_CONTEXT *Context = DebugAgentGetContext();
  // The index is kept modulo the ring's size; the mask also keeps a stray value
  // inside the ring.
  UINT32 Index = Context->OutputLogIndex % CONSOLE_OUTPUT_LOG_SIZE;
  Context->OutputLog[Index] = Byte;
  Context->OutputLogIndex = (Index + 1) % CONSOLE_OUTPUT_LOG_SIZE;
  if (Context->TerminalPresent == 1) {
    SerialPortWriteByte(Byte);
  }
}

extern "C" UINT32 ConsolePutString(const CHAR8 *Text) {
  if (Text == nullptr) {
    return 0;
  }
  UINT32 Count = 0;
  for (; Text[Count] != '\0'; Count++) {
    ConsolePutChar((UINT8)Text[Count]);
  }
  return Count;
}

extern "C" VOID ConsoleReplayLog(DEBUG_AGENT_CONTEXT *Context) {
  UINT32 Oldest = Context->OutputLogIndex % CONSOLE_OUTPUT_LOG_SIZE;
  for (UINT32 Step = 0; Step < CONSOLE_OUTPUT_LOG_SIZE; Step++) {
    SerialPortWriteByte(Context->OutputLog[(Oldest + Step) % CONSOLE_OUTPUT_LOG_SIZE]);
  }
  SerialPortWriteString("\n");
}
