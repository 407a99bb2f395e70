// The real-time clock's date and time (BCD, 24-hour mode).
#include "platform/PortIo.h"
#include "platform/chipset/Cmos.h"

namespace {

constexpr UINT16 RTC_INDEX_PORT = 0x70;
constexpr UINT16 RTC_DATA_PORT = 0x71;
constexpr UINT8 RTC_STATUS_A = 0x0A;
constexpr UINT8 RTC_STATUS_A_UPDATE = 0x80;

constexpr UINT8 RTC_SECONDS = 0x00;
constexpr UINT8 RTC_MINUTES = 0x02;
constexpr UINT8 RTC_HOURS = 0x04;
constexpr UINT8 RTC_DAY = 0x07;
constexpr UINT8 RTC_MONTH = 0x08;
constexpr UINT8 RTC_YEAR = 0x09;
constexpr UINT8 RTC_CENTURY = 0x32;

constexpr UINT32 RTC_FIRST_YEAR = 1998;
constexpr UINT32 RTC_LAST_YEAR = 2099;

// Indexed by month 1..12; February is cut to 28 outside leap years below.
constexpr UINT8 RtcDaysPerMonth[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The nibbles are not checked: the range tests of the callers catch nonsense.
UINT8 RtcReadBcd(UINT8 Register) {
  UINT8 Bcd = CmosRead(Register);
  return (UINT8)((Bcd >> 4) * 10 + (Bcd & 0x0F));
}

bool RtcIsLeapYear(UINT32 Year) { return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0); }

}  // namespace

VOID RtcWaitUpdateDone(VOID) {
  for (UINT32 Round = 0; Round < RTC_UPDATE_WAIT_ROUNDS; Round++) {
    PortOut8(RTC_INDEX_PORT, RTC_STATUS_A);
    if ((PortIn8(RTC_DATA_PORT) & RTC_STATUS_A_UPDATE) == 0) {
      return;
    }
  }
}

BOOLEAN RtcReadDate(UINT8 *Day, UINT8 *Month, UINT8 *Year, UINT8 *Century) {
  if (Day == nullptr || Month == nullptr || Year == nullptr || Century == nullptr) {
    return FALSE;
  }
  UINT8 ClockDay = RtcReadBcd(RTC_DAY);
  UINT8 ClockMonth = RtcReadBcd(RTC_MONTH);
  UINT8 ClockYear = RtcReadBcd(RTC_YEAR);
  UINT8 ClockCentury = RtcReadBcd(RTC_CENTURY);

  UINT32 FullYear = (UINT32)ClockCentury * 100 + ClockYear;
  if (FullYear < RTC_FIRST_YEAR || FullYear > RTC_LAST_YEAR) {
    return FALSE;
  }
  if (ClockMonth < 1 || ClockMonth > 12) {
    return FALSE;
  }
  if (ClockDay < 1 || ClockDay > RtcDaysPerMonth[ClockMonth]) {
    return FALSE;
  }
  if (ClockMonth == 2 && !RtcIsLeapYear(FullYear) && ClockDay > 28) {
    return FALSE;
  }
  *Day = ClockDay;
  *Month = ClockMonth;
  *Year = ClockYear;
  *Century = ClockCentury;
  return TRUE;
}

BOOLEAN RtcReadTime(UINT8 *Second, UINT8 *Minute, UINT8 *Hour) {
  if (Second == nullptr || Minute == nullptr || Hour == nullptr) {
    return FALSE;
  }
  UINT8 ClockSecond = RtcReadBcd(RTC_SECONDS);
  UINT8 ClockMinute = RtcReadBcd(RTC_MINUTES);
  UINT8 ClockHour = RtcReadBcd(RTC_HOURS);
  if (ClockSecond >= 60 || ClockMinute >= 60 || ClockHour >= 24) {
    return FALSE;
  }
  *Second = ClockSecond;
  *Minute = ClockMinute;
  *Hour = ClockHour;
  return TRUE;
}
