// The boot-log markers a log reader on the host parses.
#include <gtest/gtest.h>

#include <string>

#include "diagnostics/bootlog/BootLog.h"
#include "tests/unit/console/ConsoleTestBed.h"

namespace {

using console_test::ConsoleBed;

TEST(BootLogTest, EachMarkerStandsOnALineOfItsOwn) {
  struct Case {
    const char *Name;
    void (*Write)();
    std::string Printed;
  } Cases[] = {
      {"exception", [] { BootLogException(14); }, "\n!ex0e\n"},
      {"I/O value", [] { BootLogIoValue(0x1A); }, "\n!0x0000001a\n"},
      {"I/O value with text", [] { BootLogIoValueText(0x12345678, "dword(80) 4"); },
       "\n|0x12345678 dword(80) 4|\n"},
      {"serial number", [] { BootLogSerialNumber(); }, "\n!snXXXXXXXXXXXXXXXXX\n"},
      {"state", [] { BootLogState(); }, "\n!st00\n"},
  };
  for (const Case &C : Cases) {
    ConsoleBed Bed;
    Bed.Machine.EnableAcpi();
    EXPECT_EQ(Bed.Call(C.Write).Line, C.Printed) << C.Name;
    EXPECT_EQ(Bed.Context().OutputLogIndex, C.Printed.size()) << C.Name;  // in the ring too
  }
}

// The prompt marker is one byte straight to the line, like the prompt it replaces.
TEST(BootLogTest, ThePromptIsOneByte) {
  ConsoleBed Bed;
  EXPECT_EQ(Bed.Call([] { BootLogPrompt(); }).Line, "\x07");
  EXPECT_EQ(Bed.Context().OutputLogIndex, 0u);
}

TEST(BootLogTest, StateOnAWakeFromSleep) {
  for (uint16_t SleepType : {5, 6}) {
    ConsoleBed Bed;
    Bed.Machine.EnableAcpi();
    Bed.Machine.Pm1Status = 0x8000;
    Bed.Machine.Pm1Control = (uint16_t)(SleepType << 10);
    EXPECT_EQ(Bed.Call([] { BootLogState(); }).Line, "\n!st30\n") << SleepType;
  }
}

// A clock that reads implausibly gives no marker at all: a reader never sees
// half a time stamp.
TEST(BootLogTest, TimeStampOrNothing) {
  ConsoleBed Bed;
  Bed.Machine.SetClock(2015, 9, 21, 8, 5, 3);
  EXPECT_EQ(Bed.Call([] { BootLogTimeStamp(); }).Line, "\n!ts20150921080503\n");
  Bed.Machine.Cmos[0x08] = 0x13;
  EXPECT_EQ(Bed.Call([] { BootLogTimeStamp(); }).Line, "");
  Bed.Machine.SetClock(2015, 9, 21, 25, 5, 3);
  EXPECT_EQ(Bed.Call([] { BootLogTimeStamp(); }).Line, "");
}

}  // namespace
