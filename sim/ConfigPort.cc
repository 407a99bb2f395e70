// A configuration-port device (the kind that carries a legacy serial port) at an
// index port P and data port P+1, for tests of the serial transport's routing. It
// is absent unless ConfigPortIndex is set (q35 has none: 0x2E/0x2F read 0xFF).
// Writing 0x55 to P enters configuration mode and 0xAA leaves it; in it, a byte
// written to P selects a register and P+1 reads or writes it. Once registers 0x12
// and 0x13 have both been written, the device answers at the index port they
// name. Outside configuration mode both ports read 0xFF.
#include "sim/MachineImpl.h"

namespace sim {

namespace {

constexpr uint8_t CONFIG_ENTER = 0x55;
constexpr uint8_t CONFIG_EXIT = 0xAA;
constexpr uint8_t CONFIG_PORT_LOW = 0x12;
constexpr uint8_t CONFIG_PORT_HIGH = 0x13;

bool ConfigPortDecodes(const Machine &M, uint16_t Port, uint8_t Width) {
  return M.ConfigPortIndex != 0 && Width == 1 &&
         (Port == M.ConfigPortIndex || Port == M.ConfigPortIndex + 1);
}

}  // namespace

bool ConfigPortRead(Machine &M, uint16_t Port, uint8_t Width, uint32_t *Value) {
  if (!ConfigPortDecodes(M, Port, Width)) {
    return false;
  }
  ConfigPortState &State = M.Internals().ConfigPort;
  *Value = 0xFF;
  if (M.ConfigPortInConfigMode && Port == M.ConfigPortIndex + 1) {
    *Value = M.ConfigPortRegisters[State.Selected];
  }
  return true;
}

bool ConfigPortWrite(Machine &M, uint16_t Port, uint8_t Width, uint32_t Value) {
  if (!ConfigPortDecodes(M, Port, Width)) {
    return false;
  }
  ConfigPortState &State = M.Internals().ConfigPort;
  uint8_t Byte = (uint8_t)Value;
  if (Port == M.ConfigPortIndex) {
    if (Byte == CONFIG_ENTER) {
      M.ConfigPortInConfigMode = true;
    } else if (Byte == CONFIG_EXIT) {
      M.ConfigPortInConfigMode = false;
    } else if (M.ConfigPortInConfigMode) {
      State.Selected = Byte;
    }
    return true;
  }
  if (!M.ConfigPortInConfigMode) {
    return true;
  }
  M.ConfigPortRegisters[State.Selected] = Byte;
  if (State.Selected == CONFIG_PORT_LOW) {
    State.LowWritten = true;
  } else if (State.Selected == CONFIG_PORT_HIGH) {
    State.HighWritten = true;
  }
  if (State.LowWritten && State.HighWritten) {
    State.LowWritten = State.HighWritten = false;
    M.ConfigPortIndex = (uint16_t)(M.ConfigPortRegisters[CONFIG_PORT_HIGH] << 8 |
                                   M.ConfigPortRegisters[CONFIG_PORT_LOW]);
  }
  return true;
}

}  // namespace sim
