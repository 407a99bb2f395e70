// The single-purpose ports: the POST code latch at 0x80, reset control at 0xCF9
// and QEMU's isa-debug-exit at 0xF4.
#include "DebugExitPort.h"
#include "platform/PostCodePort.h"
#include "platform/ResetControlPort.h"
#include "sim/MachineImpl.h"

namespace sim {

namespace {

constexpr uint8_t RESET_CONTROL_RESET = 0x04;
// The reset bit is left out of this mask, so it acts on the write and is not stored: 0x0E asks for
// a reset, while 0x0A is kept whole and reads back as 0x0A.
constexpr uint8_t RESET_CONTROL_KEPT = 0x0A;  // full reset and system reset select

}  // namespace

bool ChipsetPortRead(Machine &M, uint16_t Port, uint8_t Width, uint32_t *Value) {
  if (Port == POST_CODE_PORT) {
    if (!M.Port80ReadsBack) {
      *Value = AllOnes(Width);
      return true;
    }
    uint32_t Result = 0;
    // Each byte lane has its own latch, lowest first: after 0x1234 is written as a word, a byte
    // read gives 0x34 and a word read 0x1234.
    for (uint8_t Index = 0; Index < Width; Index++) {
      Result |= (uint32_t)M.Port80[Index] << (8 * Index);
    }
    *Value = Result;
    return true;
  }
  // Byte accesses only. A wider one returns false, and as this reader is last in Machine's table,
  // PortRead then answers all ones.
  if (Port == RESET_CONTROL_PORT && Width == 1) {
    *Value = M.ResetControl;
    return true;
  }
  if (Port >= DEBUG_EXIT_PORT && Port < DEBUG_EXIT_PORT + DEBUG_EXIT_PORT_SIZE) {
    *Value = 0;
    return true;
  }
  return false;
}

bool ChipsetPortWrite(Machine &M, uint16_t Port, uint8_t Width, uint32_t Value) {
  if (Port == POST_CODE_PORT) {
    for (uint8_t Index = 0; Index < Width; Index++) {
      M.Port80[Index] = (uint8_t)(Value >> (8 * Index));
    }
    return true;
  }
  if (Port == RESET_CONTROL_PORT && Width == 1) {
    if ((Value & RESET_CONTROL_RESET) != 0) {
      M.EndRun(RunEnd::Reset, Value);
    }
    M.ResetControl = (uint8_t)(Value & RESET_CONTROL_KEPT);
    return true;
  }
  if (Port >= DEBUG_EXIT_PORT && Port < DEBUG_EXIT_PORT + DEBUG_EXIT_PORT_SIZE) {
    M.EndRun(RunEnd::DebugExit, Value);
  }
  return false;
}

}  // namespace sim
