// Battery-backed CMOS RAM in two banks, its checksum over 0x40..0xFF, and the clock.
#pragma once

#include "EfiTypes.h"

constexpr UINT8 CMOS_CHECKSUM_HIGH = 0x58;
constexpr UINT8 CMOS_CHECKSUM_LOW = 0x59;

// An update cycle keeps status register A bit 7 set for under 2 ms; a clock that
// keeps it set for this many polls (well over 10 ms on any machine) is broken, and
// the wait gives up rather than stop every CMOS access for good.
constexpr UINT32 RTC_UPDATE_WAIT_ROUNDS = 100000;

VOID RtcWaitUpdateDone(VOID);
UINT8 CmosRead(UINT8 Register);
UINT8 CmosWrite(UINT8 Register, UINT8 Value);
UINT16 CmosChecksum(VOID);
BOOLEAN RtcReadDate(UINT8 *Day, UINT8 *Month, UINT8 *Year, UINT8 *Century);
BOOLEAN RtcReadTime(UINT8 *Second, UINT8 *Minute, UINT8 *Hour);
