#include "boards/q35/lib/BoardAcpi.h"

#include "platform/PciConfig.h"

namespace {

constexpr UINT32 LPC_DEVICE = 31;
constexpr UINT32 LPC_PMBASE = 0x40;
constexpr UINT32 LPC_ACPI_CONTROL = 0x44;
constexpr UINT8 LPC_ACPI_ENABLE = 0x80;

}  // namespace

VOID BoardEnableAcpiBlock(VOID) {
  PciConfigWrite32(PciConfigAddress(0, LPC_DEVICE, 0, LPC_PMBASE), BOARD_ACPI_PM_BASE);
  const UINT32 Control = PciConfigAddress(0, LPC_DEVICE, 0, LPC_ACPI_CONTROL);
  PciConfigWrite8(Control, (UINT8)(PciConfigRead8(Control) | LPC_ACPI_ENABLE));
}
