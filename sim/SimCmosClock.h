// The CMOS and clock behind ports 0x70-0x73, as a test sets and reads them.
#pragma once

#include <cstdint>

namespace sim {

struct CmosClock {
  // 256 bytes; the clock registers are BCD, as the firmware reads them, and hold
  // what SetClock put there (they do not count).
  uint8_t Cmos[256] = {};
  // q35 has no upper bank: 0x72/0x73 read 0xFF and drop writes, so nothing the
  // firmware stores above 0x7F (the host's commands at 0xAC among it) survives
  // there. On, the bank behaves as on chipsets that have one.
  bool CmosUpperBankPresent = false;
  // Register 0x0A bit 7 (update in progress) is not stored. As on QEMU it reads
  // set for RtcUpdateNanoseconds before each whole second of virtual time (plus
  // RtcUpdatePhaseNanoseconds), and each read of register 0x0A takes
  // RtcStatusReadNanoseconds, so a wait for the flag to clear ends (QEMU 7.2
  // under TCG: about 2,000 polls of 120 ns each see the flag set, once a second).
  // RtcUpdateCycle off keeps the flag clear; UpdateInProgressReads, when not 0,
  // overrides both: set for that many reads of register 0x0A (for ever when
  // negative).
  bool RtcUpdateCycle = true;
  uint64_t RtcUpdateNanoseconds = 244141;  // 8 periods of the 32.768 kHz time base
  uint64_t RtcUpdatePhaseNanoseconds = 0;
  uint64_t RtcStatusReadNanoseconds = 120;
  int UpdateInProgressReads = 0;
  bool NmiMasked = false;  // bit 7 of the last index written to port 0x70
  void SetClock(unsigned Year, unsigned Month, unsigned Day, unsigned Hour, unsigned Minute,
                unsigned Second);
  // The memory-size bytes QEMU fills in (0x15-0x18, 0x30/0x31, 0x34/0x35, 0x5B-0x5D)
  // for -m Bytes, with q35's split: below 2816 MiB all of it lies below 4 GiB; from
  // 2816 MiB on, 2 GiB lies below 4 GiB and the rest above.
  void SetMemorySize(uint64_t Bytes);
};

}  // namespace sim
