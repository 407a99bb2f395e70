#include "platform/chipset/ConfigPort.h"

#include "platform/PortIo.h"

namespace {

struct CONFIG_PORT_SETTING {
  UINT8 Register;
  UINT8 Value;
};

// Switches the device's serial port on, in this order.
constexpr CONFIG_PORT_SETTING UartEnableTable[] = {{0x24, 0xFE}, {0x30, 0x68}};

VOID ConfigPortWrite(UINT16 Port, UINT8 Register, UINT8 Value) {
  PortOut8(Port, Register);
  PortOut8((UINT16)(Port + 1), Value);
}

}  // namespace

BOOLEAN ConfigPortPresent(UINT16 Port) {
  PortOut8(Port, CONFIG_PORT_ENTER);
  PortOut8(Port, CONFIG_PORT_PRESENCE_REGISTER);
  if (PortIn8((UINT16)(Port + 1)) == 0xFF) {
    return FALSE;
  }
  PortOut8(Port, CONFIG_PORT_EXIT);
  return TRUE;
}

VOID ConfigPortUartOff(UINT16 Port) {
  PortOut8(Port, CONFIG_PORT_ENTER);
  ConfigPortWrite(Port, CONFIG_PORT_UART_REGISTER, CONFIG_PORT_UART_OFF);
  PortOut8(Port, CONFIG_PORT_EXIT);
}

VOID ConfigPortUartOn(UINT16 Port) {
  PortOut8(Port, CONFIG_PORT_ENTER);
  for (const CONFIG_PORT_SETTING &Setting : UartEnableTable) {
    ConfigPortWrite(Port, Setting.Register, Setting.Value);
  }
  PortOut8(Port, CONFIG_PORT_EXIT);
}

VOID ConfigPortRelocate(UINT16 Port, UINT16 NewPort) {
  PortOut8(Port, CONFIG_PORT_ENTER);
  ConfigPortWrite(Port, CONFIG_PORT_INDEX_LOW_REGISTER, (UINT8)NewPort);
  ConfigPortWrite(Port, CONFIG_PORT_INDEX_HIGH_REGISTER, (UINT8)(NewPort >> 8));
  PortOut8(NewPort, CONFIG_PORT_EXIT);
}
