#include "platform/chipset/PlatformEarlyInit.h"

#include "platform/AcpiIoBlock.h"
#include "platform/LpcBridge.h"
#include "platform/PortIo.h"
#include "platform/chipset/ConfigPort.h"
#include "platform/chipset/SmcScrambled.h"

namespace {

// LPC bridge decode registers and what the set-up writes to them.
constexpr UINT32 LPC_DECODE_RANGE_80 = 0x80;
constexpr UINT32 LPC_GENERIC_DECODE_1 = 0x84;
constexpr UINT32 LPC_GENERIC_DECODE_2 = 0x88;
constexpr UINT32 LPC_GENERIC_DECODE_3 = 0x8C;
constexpr UINT32 LPC_MEMORY_DECODE = 0x98;
constexpr UINT32 DECODE_RANGE_80_VALUE = 0x3C030010;
constexpr UINT32 GENERIC_DECODE_1_VALUE = 0x000C0681;
constexpr UINT32 CONFIG_PORT_WINDOW = 0x000C1641;  // 0x1640, where the device starts
constexpr UINT32 WINDOW_CLOSED = 0;
constexpr UINT32 SMC_WINDOW = 0x001C0301;  // 0x300, the SMC's ports
constexpr UINT32 MEMORY_DECODE_VALUE = 0xFEF00001;

VOID LpcWrite32(UINT32 Register, UINT32 Value) {
  PortOut32(PCI_CONFIG_ADDRESS_PORT, LpcBridgeRegister(Register));
  PortOut32(PCI_CONFIG_DATA_PORT, Value);
}

// A byte access to a dword-aligned register: the data port's first byte.
UINT8 LpcRead8(UINT32 Register) {
  PortOut32(PCI_CONFIG_ADDRESS_PORT, LpcBridgeRegister(Register));
  return PortIn8(PCI_CONFIG_DATA_PORT);
}

VOID LpcWrite8(UINT32 Register, UINT8 Value) {
  PortOut32(PCI_CONFIG_ADDRESS_PORT, LpcBridgeRegister(Register));
  PortOut8(PCI_CONFIG_DATA_PORT, Value);
}

}  // namespace

VOID PlatformEarlyInit(VOID) {
  LpcWrite32(LPC_ACPI_BASE_REGISTER, ACPI_IO_BASE);
  LpcWrite8(LPC_ACPI_CONTROL_REGISTER,
            (UINT8)(LpcRead8(LPC_ACPI_CONTROL_REGISTER) | LPC_ACPI_ENABLE));
  LpcWrite32(LPC_DECODE_RANGE_80, DECODE_RANGE_80_VALUE);
  LpcWrite32(LPC_GENERIC_DECODE_1, GENERIC_DECODE_1_VALUE);
  LpcWrite32(LPC_GENERIC_DECODE_2, CONFIG_PORT_WINDOW);
  ConfigPortRelocate(CONFIG_PORT_RESET_INDEX, CONFIG_PORT_INDEX);
  LpcWrite32(LPC_GENERIC_DECODE_2, WINDOW_CLOSED);
  LpcWrite32(LPC_GENERIC_DECODE_3, SMC_WINDOW);
  LpcWrite32(LPC_MEMORY_DECODE, MEMORY_DECODE_VALUE);
  // The SMC wants one read at start; what it answers does not matter here.
  UINT8 Discarded;
  SmcReadKeyScrambled(SMC_SCRAMBLED_EARLY_INIT_KEY, 1, &Discarded);
}
