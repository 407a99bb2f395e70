#include "Board.h"
#include "DebugExitPort.h"

#include "platform/PortIo.h"
#include "platform/Processor.h"

VOID BoardDebugExit(UINT8 Value) {
  PortOut8(DEBUG_EXIT_PORT, Value);
  CpuDeadLoop();
}
