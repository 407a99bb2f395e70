// The standard EFI time record, as the clock services and the formatting engine's
// time conversion read it.
#pragma once

#include "EfiTypes.h"

struct EFI_TIME {
  UINT16 Year;  // 1900-9999
  UINT8 Month;  // 1-12
  UINT8 Day;    // 1-31
  UINT8 Hour;
  UINT8 Minute;
  UINT8 Second;
  UINT8 Pad1;
  UINT32 Nanosecond;
  INT16 TimeZone;  // minutes from UTC, or 0x07FF when unspecified
  UINT8 Daylight;
  UINT8 Pad2;
};
static_assert(sizeof(EFI_TIME) == 16);
static_assert(offsetof(EFI_TIME, Month) == 2);
static_assert(offsetof(EFI_TIME, Minute) == 5);
static_assert(offsetof(EFI_TIME, Nanosecond) == 8);
static_assert(offsetof(EFI_TIME, TimeZone) == 12);
