/*
 * Checks the POST-code functions against a simulated machine. The lookup is tested directly as a
 * table from type and value to a one-byte code, then through the status-code handler, which writes
 * what it finds to port 0x80, and last comes the separate 16-bit writer. Port accesses are judged
 * by the machine's log, compared entry by entry, so an extra access fails a test just as a missing
 * one does.
 */
#include <gtest/gtest.h>

#include <vector>

#include "diagnostics/status/PostCode.h"
#include "sim/SimMachine.h"

namespace {

TEST(LookupPostCode, OnlyBareProgressCodesOfListedValues) {
  struct Case {
    EFI_STATUS_CODE_TYPE CodeType;
    EFI_STATUS_CODE_VALUE Value;
    BOOLEAN Found;
    UINT8 Code;
  };
  const Case Cases[] = {
      {EFI_PROGRESS_CODE, 0x00060000, TRUE, 0x21},  // first entry
      {EFI_PROGRESS_CODE, 0x03031000, TRUE, 0x30},
      {EFI_PROGRESS_CODE, 0x02011000, TRUE, 0x50},  // end of the first column
      {EFI_PROGRESS_CODE, 0x02011001, TRUE, 0x51},  // start of the second
      {EFI_PROGRESS_CODE, 0x0310100A, TRUE, 0xFA},
      {EFI_PROGRESS_CODE, 0x03051002, TRUE, 0x00},  // last entry: code 0 is still a code
      {EFI_PROGRESS_CODE, 0x03051003, FALSE, 0},
      {EFI_PROGRESS_CODE, 0, FALSE, 0},
      {EFI_ERROR_CODE, 0x00060000, FALSE, 0},
      {EFI_DEBUG_CODE, 0x00060000, FALSE, 0},
      // The type word is compared whole: severity or any other bit rules it out.
      {EFI_PROGRESS_CODE | 0x80000000, 0x00060000, FALSE, 0},
      {EFI_PROGRESS_CODE | 0x00000100, 0x00060000, FALSE, 0},
  };
  for (const Case &C : Cases) {
    // 0xCC marks the output as untouched: a failed lookup must leave it alone, and a found code of
    // 0 must really be stored.
    UINT8 Code = 0xCC;
    EXPECT_EQ(LookupPostCode(C.CodeType, C.Value, &Code), C.Found)
        << std::hex << C.CodeType << " " << C.Value;
    EXPECT_EQ(Code, C.Found ? C.Code : 0xCC) << std::hex << C.CodeType << " " << C.Value;
  }
}

TEST(StatusCodeToPort80, WritesTheCodeAsOneByteOrNothing) {
  struct Case {
    EFI_STATUS_CODE_TYPE CodeType;
    EFI_STATUS_CODE_VALUE Value;
    std::vector<sim::PortAccess> Expected;
  };
  const EFI_GUID Caller = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  const Case Cases[] = {
      {1, 0x03031000, {{0x80, 1, true, 0x30}}},
      {1, 0x03051002, {{0x80, 1, true, 0x00}}},
      {1, 0x12345678, {}},
      {2, 0x00060000, {}},
  };
  for (const Case &C : Cases) {
    // A machine for each row, so the log holds the accesses of one call.
    sim::Machine Machine;
    // Instance, caller and data play no part.
    EXPECT_EQ(StatusCodeToPort80(C.CodeType, C.Value, 7, &Caller, nullptr), EFI_SUCCESS);
    EXPECT_EQ(Machine.PortLog, C.Expected) << std::hex << C.CodeType << " " << C.Value;
  }
}

TEST(WritePostCode16, KeepsTheLowHalfAndWritesOneDword) {
  sim::Machine Machine;
  // The device answers reads with 0x00AB. The writer reads that word first and puts its code above
  // it: 0x1234 << 16 | 0x00AB = 0x123400AB.
  Machine.AddPortDevice(0x80, 0x83,
                        sim::PortDevice{
                            [](uint16_t, uint8_t) -> uint32_t { return 0x00AB; },
                            [](uint16_t, uint8_t, uint32_t) {},
                        });
  EXPECT_EQ(WritePostCode16(0x1234), EFI_SUCCESS);
  const std::vector<sim::PortAccess> Expected = {
      {0x80, 2, false, 0x00AB},
      {0x80, 4, true, 0x123400AB},
  };
  EXPECT_EQ(Machine.PortLog, Expected);
}

}  // namespace
