#include "platform/chipset/ChipsetPower.h"

#include "platform/LpcBridge.h"
#include "platform/PciConfig.h"
#include "platform/PortIo.h"

VOID ResetSystemCf9(UINT8 ResetType) {
  PortOut8(RESET_CONTROL_PORT, RESET_CONTROL_SYSTEM_RESET);
  PortOut8(RESET_CONTROL_PORT, ResetType);
}

VOID PowerOffSystem(VOID) {
  PortOut16(ACPI_PM1_CONTROL_PORT,
            (UINT16)(PortIn16(ACPI_PM1_CONTROL_PORT) | PM1_CONTROL_SLEEP_MASK));
}

BOOLEAN IsResumingFromSleep(VOID) {
  if ((PciConfigRead32(LpcBridgeRegister(LPC_SLEEP_STATE_REGISTER)) & 0x02) != 0) {
    return FALSE;
  }
  if ((PortIn16(ACPI_PM1_STATUS_PORT) & (PM1_STATUS_WAKE | PM1_STATUS_BIT11)) != PM1_STATUS_WAKE) {
    return FALSE;
  }
  UINT16 Sleep = (UINT16)(PortIn16(ACPI_PM1_CONTROL_PORT) & PM1_CONTROL_SLEEP_MASK);
  return Sleep == PM1_CONTROL_SLEEP_TYPE_5 || Sleep == PM1_CONTROL_SLEEP_TYPE_6;
}
