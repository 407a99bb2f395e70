/*
 * Programs the I/O base before the enable bit, so a block still disabled starts decoding at the
 * right address.
 */
#include "boards/q35/lib/BoardAcpi.h"

#include "platform/AcpiIoBlock.h"
#include "platform/LpcBridge.h"

VOID BoardEnableAcpiBlock(VOID) {
  PciConfigWrite32(LpcBridgeRegister(LPC_ACPI_BASE_REGISTER), ACPI_IO_BASE);
  const UINT32 Control = LpcBridgeRegister(LPC_ACPI_CONTROL_REGISTER);
  PciConfigWrite8(Control, (UINT8)(PciConfigRead8(Control) | LPC_ACPI_ENABLE));
}
