// PCI configuration cycles through CONFIG_ADDRESS/CONFIG_DATA. Only dword cycles go
// on the ports; byte access is built on them so that every configuration access of
// the system is one address write and one dword data access.
#include "platform/PciConfig.h"

#include "platform/PortIo.h"

extern "C" UINT32 PciConfigRead32(UINT32 Address) {
  // A misaligned address would select the wrong register: refuse it before the
  // ports are touched.
  if ((Address & 3) != 0) {
    return 0xFFFFFFFF;
  }
  PortOut32(PCI_CONFIG_ADDRESS_PORT, Address);
  return PortIn32(PCI_CONFIG_DATA_PORT);
}

extern "C" VOID PciConfigWrite32(UINT32 Address, UINT32 Value) {
  if ((Address & 3) != 0) {
    return;
  }
  PortOut32(PCI_CONFIG_ADDRESS_PORT, Address);
  PortOut32(PCI_CONFIG_DATA_PORT, Value);
}

extern "C" UINT8 PciConfigRead8(UINT32 Address) {
  UINT32 Shift = (Address & 3) * 8;
  return (UINT8)(PciConfigRead32(Address & ~3u) >> Shift);
}

extern "C" VOID PciConfigWrite8(UINT32 Address, UINT8 Value) {
  UINT32 Shift = (Address & 3) * 8;
  UINT32 Aligned = Address & ~3u;
  UINT32 Old = PciConfigRead32(Aligned);
  PciConfigWrite32(Aligned, (Old & ~(0xFFu << Shift)) | ((UINT32)Value << Shift));
}
