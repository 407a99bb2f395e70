// CMOS RAM and the clock behind 0x70-0x73. Register numbering as QEMU's RTC: the
// index port keeps 7 bits (bit 7 of 0x70 masks NMI), index ports read 0xFF, status
// register C clears on read, C and D take no writes, A's bit 7 is the update flag
// of the clock's cycle on virtual time (or a script). The upper bank, when a test
// asks for one, mirrors the lower bank's decoding at 0x72/0x73.
#include "sim/MachineImpl.h"

namespace sim {

namespace {

constexpr uint8_t RTC_STATUS_A = 0x0A;
constexpr uint8_t RTC_STATUS_B = 0x0B;
constexpr uint8_t RTC_STATUS_C = 0x0C;
constexpr uint8_t RTC_STATUS_D = 0x0D;
constexpr uint8_t RTC_CENTURY = 0x32;
constexpr uint8_t STATUS_A_UPDATE = 0x80;

constexpr uint64_t NANOSECONDS_PER_SECOND = 1000000000ull;
// q35 keeps at most this much RAM below 4 GiB before it moves 2 GiB of it above.
constexpr uint64_t Q35_LOW_MEMORY_LIMIT = 0xB0000000ull;
constexpr uint64_t Q35_LOW_MEMORY_SPLIT = 0x80000000ull;

uint8_t Bcd(unsigned Value) { return (uint8_t)(((Value / 10) % 10) << 4 | (Value % 10)); }

// Each read of register A takes time, so a wait on the flag sees the cycle end.
bool RtcUpdating(Machine &M) {
  M.Nanoseconds += M.RtcStatusReadNanoseconds;
  if (M.UpdateInProgressReads != 0) {
    if (M.UpdateInProgressReads > 0) {
      M.UpdateInProgressReads--;
    }
    return true;
  }
  if (!M.RtcUpdateCycle) {
    return false;
  }
  const uint64_t IntoSecond =
      (M.Nanoseconds + M.RtcUpdatePhaseNanoseconds) % NANOSECONDS_PER_SECOND;
  return IntoSecond >= NANOSECONDS_PER_SECOND - M.RtcUpdateNanoseconds;
}

uint8_t CmosReadData(Machine &M, uint8_t Register) {
  uint8_t Value = M.Cmos[Register];
  if (Register == RTC_STATUS_A) {
    Value &= (uint8_t)~STATUS_A_UPDATE;
    if (RtcUpdating(M)) {
      Value |= STATUS_A_UPDATE;
    }
  } else if (Register == RTC_STATUS_C) {
    M.Cmos[RTC_STATUS_C] = 0;
  }
  return Value;
}

void CmosWriteData(Machine &M, uint8_t Register, uint8_t Value) {
  if (Register == RTC_STATUS_C || Register == RTC_STATUS_D) {
    return;
  }
  if (Register == RTC_STATUS_A) {
    Value &= (uint8_t)~STATUS_A_UPDATE;
  }
  M.Cmos[Register] = Value;
}

bool CmosDecodes(const Machine &M, uint16_t Port) {
  return Port == 0x70 || Port == 0x71 || (M.CmosUpperBankPresent && (Port == 0x72 || Port == 0x73));
}

}  // namespace

bool CmosPortRead(Machine &M, uint16_t Port, uint8_t Width, uint32_t *Value) {
  if (!CmosDecodes(M, Port)) {
    return false;
  }
  Machine::Impl &State = M.Internals();
  uint8_t Byte = 0xFF;
  if (Port == 0x71) {
    Byte = CmosReadData(M, State.CmosLowerIndex);
  } else if (Port == 0x73) {
    Byte = CmosReadData(M, (uint8_t)(0x80 | State.CmosUpperIndex));
  }
  // Byte-wide device: the other lanes of a wider access float high.
  *Value = (AllOnes(Width) & ~0xFFu) | Byte;
  return true;
}

bool CmosPortWrite(Machine &M, uint16_t Port, uint8_t, uint32_t Value) {
  if (!CmosDecodes(M, Port)) {
    return false;
  }
  Machine::Impl &State = M.Internals();
  uint8_t Byte = (uint8_t)Value;
  switch (Port) {
    case 0x70:
      State.CmosLowerIndex = Byte & 0x7F;
      M.NmiMasked = (Byte & 0x80) != 0;
      break;
    case 0x71:
      CmosWriteData(M, State.CmosLowerIndex, Byte);
      break;
    case 0x72:
      State.CmosUpperIndex = Byte & 0x7F;
      break;
    default:
      CmosWriteData(M, (uint8_t)(0x80 | State.CmosUpperIndex), Byte);
      break;
  }
  return true;
}

void CmosClock::SetClock(unsigned Year, unsigned Month, unsigned Day, unsigned Hour,
                         unsigned Minute, unsigned Second) {
  Cmos[0x00] = Bcd(Second);
  Cmos[0x02] = Bcd(Minute);
  Cmos[0x04] = Bcd(Hour);
  Cmos[0x07] = Bcd(Day);
  Cmos[0x08] = Bcd(Month);
  Cmos[0x09] = Bcd(Year % 100);
  Cmos[RTC_CENTURY] = Bcd(Year / 100);
}

// As QEMU fills them: base memory 640 KiB; extended memory above 1 MiB in KiB
// (capped at 0xFFFF) twice; memory above 16 MiB below 4 GiB in 64 KiB units;
// memory above 4 GiB in 64 KiB units (three bytes). Read from QEMU 7.2 with -m
// 16M, 17M, 20M, 256M, 2815M, 2816M, 3G, 3584M and 4G.
void CmosClock::SetMemorySize(uint64_t Bytes) {
  uint64_t Below4g = Bytes >= Q35_LOW_MEMORY_LIMIT ? Q35_LOW_MEMORY_SPLIT : Bytes;
  uint64_t Above4g = Bytes - Below4g;
  Cmos[0x15] = 0x80;
  Cmos[0x16] = 0x02;
  uint64_t Extended = Below4g > 0x100000 ? (Below4g - 0x100000) / 1024 : 0;
  if (Extended > 0xFFFF) {
    Extended = 0xFFFF;
  }
  Cmos[0x17] = Cmos[0x30] = (uint8_t)Extended;
  Cmos[0x18] = Cmos[0x31] = (uint8_t)(Extended >> 8);
  uint64_t Above16m = Below4g > 0x1000000 ? (Below4g - 0x1000000) >> 16 : 0;
  if (Above16m > 0xFFFF) {
    Above16m = 0xFFFF;
  }
  Cmos[0x34] = (uint8_t)Above16m;
  Cmos[0x35] = (uint8_t)(Above16m >> 8);
  uint64_t High = Above4g >> 16;
  Cmos[0x5B] = (uint8_t)High;
  Cmos[0x5C] = (uint8_t)(High >> 8);
  Cmos[0x5D] = (uint8_t)(High >> 16);
}

void CmosInstallDefaults(Machine &M) {
  M.Cmos[RTC_STATUS_A] = 0x26;  // 32.768 kHz time base, 1.024 kHz rate
  M.Cmos[RTC_STATUS_B] = 0x02;  // 24-hour, BCD
  M.Cmos[RTC_STATUS_D] = 0x80;  // battery good
  M.SetClock(2024, 3, 1, 8, 30, 0);
  M.SetMemorySize(256ull << 20);
}

}  // namespace sim
