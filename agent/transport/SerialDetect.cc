// Finding a terminal: the setting stored in the SMC, the SMC-routed line, then the
// direct line with the configuration-port device's serial port switched on.
#include "agent/transport/SerialTransport.h"
#include "platform/chipset/ChipsetPower.h"
#include "platform/chipset/Smc.h"
#include "platform/chipset/SmcScrambled.h"

namespace {

constexpr UINT8 ROUTE_ON = 2;
constexpr UINT8 ROUTE_OFF = 0;
constexpr UINT8 HostCommands[] = {'p', 'd', 'o', 'r'};

BOOLEAN SerialRouteWrite(UINT8 Value) {
  return SmcWriteKeyScrambled(SMC_SCRAMBLED_SERIAL_ROUTE_KEY, 1, &Value) &&
         SmcWriteKeyScrambled(SMC_SCRAMBLED_SERIAL_MUX_KEY, 1, &Value);
}

}  // namespace

extern "C" {

UINT8 SerialDetectRouted(UINT8 *Flags, UINT8 Mode) {
  if ((Mode & SERIAL_PROBE_STORED) != 0) {
    UINT8 Stored[2];
    if (SmcReadKey(SMC_KEY_STORED_TERMINAL, sizeof(Stored), Stored)) {
      if (Stored[0] != 0 || Stored[1] != 0) {
        *Flags = Stored[0];
        SerialPortResetTransmit();
        SerialPortFlushReceive();
        return 1;
      }
    } else {
      // No SMC answer about the stored setting: the routed line is tried anyway.
      Mode = (UINT8)((Mode & ~SERIAL_PROBE_CONSOLE) | SERIAL_PROBE_ROUTED);
    }
  }
  if ((Mode & SERIAL_PROBE_ROUTED) == 0) {
    return 0;
  }
  UINT8 Route;
  if (!SmcReadKeyScrambled(SMC_SCRAMBLED_SERIAL_ROUTE_KEY, 1, &Route)) {
    return 0;
  }
  if (IsResumingFromSleep() && Route == ROUTE_OFF) {
    return 0;
  }
  if (!SerialRouteWrite(ROUTE_ON)) {
    return 0;
  }
  SerialPortInitialize();
  UINT8 Present;
  SerialProbeTerminal(&Present, Flags);
  if (Present == 1) {
    return 1;
  }
  SerialRouteWrite(ROUTE_OFF);
  return 0;
}

UINT8 SerialDetect(UINT8 *Flags, UINT8 Mode) {
  BOOLEAN Device = ConfigPortPresent(CONFIG_PORT_INDEX);
  if (Device) {
    ConfigPortUartOff(CONFIG_PORT_INDEX);
  }
  if (SerialDetectRouted(Flags, Mode) == 1) {
    return 1;
  }
  if (Device) {
    ConfigPortUartOn(CONFIG_PORT_INDEX);
  }
  if (!SerialPortPresent()) {
    *Flags = 0;
    return 0;
  }
  SerialPortInitialize();
  UINT8 Present;
  SerialProbeTerminal(&Present, Flags);
  return Present;
}

BOOLEAN SerialReadHostCommand(UINT8 *Command) {
  UINT8 Byte;
  *Command = 0;
  if (!SerialPortReadByteWindow(&Byte, SERIAL_HOST_COMMAND_DELAY, SERIAL_HOST_COMMAND_TRIES)) {
    return FALSE;
  }
  for (UINT8 Known : HostCommands) {
    if (Byte == Known) {
      *Command = Byte;
      return TRUE;
    }
  }
  return FALSE;
}

}  // extern "C"
