// CMOS RAM behind two index/data port pairs, and the checksum that covers
// registers 0x40..0xFF.
#include "platform/chipset/Cmos.h"

#include "platform/PortIo.h"

namespace {

constexpr UINT16 CMOS_LOWER_INDEX = 0x70;
constexpr UINT16 CMOS_LOWER_DATA = 0x71;
constexpr UINT16 CMOS_UPPER_INDEX = 0x72;
constexpr UINT16 CMOS_UPPER_DATA = 0x73;
constexpr UINT8 CMOS_CHECKSUM_FIRST = 0x40;
constexpr UINT16 CMOS_CHECKSUM_POLYNOMIAL = 0x2001;
// Seven shift rounds per byte, not eight: the stored sums depend on it.
constexpr int CMOS_CHECKSUM_ROUNDS = 7;

struct CmosPorts {
  UINT16 Index;
  UINT16 Data;
};

// The register number goes to the index port unchanged, bit 7 included.
CmosPorts CmosPortsFor(UINT8 Register) {
  if (Register > 0x7F) {
    return {CMOS_UPPER_INDEX, CMOS_UPPER_DATA};
  }
  return {CMOS_LOWER_INDEX, CMOS_LOWER_DATA};
}

VOID CmosStore(UINT8 Register, UINT8 Value) {
  RtcWaitUpdateDone();
  CmosPorts Ports = CmosPortsFor(Register);
  PortOut8(Ports.Index, Register);
  PortOut8(Ports.Data, Value);
}

bool CmosIsChecksummed(UINT8 Register) {
  return Register >= CMOS_CHECKSUM_FIRST && Register != CMOS_CHECKSUM_HIGH &&
         Register != CMOS_CHECKSUM_LOW;
}

}  // namespace

UINT8 CmosRead(UINT8 Register) {
  RtcWaitUpdateDone();
  CmosPorts Ports = CmosPortsFor(Register);
  PortOut8(Ports.Index, Register);
  return PortIn8(Ports.Data);
}

UINT16 CmosChecksum(VOID) {
  UINT16 Sum = 0;
  for (UINT32 Register = CMOS_CHECKSUM_FIRST; Register <= 0xFF; Register++) {
    // The checksum's own two bytes count as zero but still take their rounds.
    UINT8 Byte = CmosIsChecksummed((UINT8)Register) ? CmosRead((UINT8)Register) : 0;
    Sum ^= Byte;
    for (int Round = 0; Round < CMOS_CHECKSUM_ROUNDS; Round++) {
      Sum = (Sum & 1) != 0 ? (UINT16)((Sum >> 1) ^ CMOS_CHECKSUM_POLYNOMIAL) : (UINT16)(Sum >> 1);
    }
  }
  return Sum;
}

UINT8 CmosWrite(UINT8 Register, UINT8 Value) {
  CmosStore(Register, Value);
  if (CmosIsChecksummed(Register)) {
    UINT16 Sum = CmosChecksum();
    CmosStore(CMOS_CHECKSUM_HIGH, (UINT8)(Sum >> 8));
    CmosStore(CMOS_CHECKSUM_LOW, (UINT8)Sum);
  }
  return Value;
}
