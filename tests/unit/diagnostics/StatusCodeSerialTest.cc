/*
 * Checks how status codes become text on the serial line. Helpers build the binary records that
 * travel with a status code; the two extractors are tested on them first, then the handler that
 * uses such records to choose between an assertion line, a debug message, an error line and
 * silence. Records carry strings and GUIDs as 32-bit addresses, so the objects they point to must
 * outlive the call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Guids.h"
#include "diagnostics/status/StatusCodeSerial.h"
#include "sim/SimMachine.h"
#include "tests/unit/diagnostics/AssertRecord.h"

namespace {

const EFI_GUID Caller = {
    0x04030201, 0x0605, 0x0807, {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}};

// Keeps the low 32 bits of an address, the size of one argument slot. The result leads back to the
// object only if it lies below 4 GB.
UINT32 Slot(const void *Pointer) {
  return static_cast<UINT32>(reinterpret_cast<uintptr_t>(Pointer));
}

// Gives an address as the error line prints it, in capitals and without leading zeros.
std::string Hex(const void *Pointer) {
  char Text[16];
  std::snprintf(Text, sizeof(Text), "%X", Slot(Pointer));
  return Text;
}

// Builds a debug record: a 0x14-byte header, the error level, the argument slots, then the format
// with its NUL. The size in the header leaves out the header itself. The buffer starts zeroed, so
// slots without an argument read as 0. Pass at most DEBUG_DATA_ARGUMENT_SLOTS arguments, since
// more would run into the format's place.
std::vector<uint8_t> DebugRecord(const char *Format, const std::vector<UINT32> &Arguments) {
  std::vector<uint8_t> Record(DEBUG_DATA_FORMAT_OFFSET + std::strlen(Format) + 1, 0);
  EFI_STATUS_CODE_DATA Header = {0x14, static_cast<UINT16>(Record.size() - 0x14),
                                 gEfiStatusCodeDataTypeDebugGuid};
  std::memcpy(Record.data(), &Header, sizeof(Header));
  const UINT32 Level = 0x80000000;
  std::memcpy(Record.data() + DEBUG_DATA_ERROR_LEVEL_OFFSET, &Level, 4);
  if (!Arguments.empty()) {
    std::memcpy(Record.data() + DEBUG_DATA_ARGUMENTS_OFFSET, Arguments.data(),
                4 * Arguments.size());
  }
  std::strcpy(reinterpret_cast<char *>(Record.data() + DEBUG_DATA_FORMAT_OFFSET), Format);
  return Record;
}

// The view borrows the vector's bytes, so the record must stay alive and unchanged in size while
// it is used.
const EFI_STATUS_CODE_DATA *AsData(const std::vector<uint8_t> &Record) {
  return reinterpret_cast<const EFI_STATUS_CODE_DATA *>(Record.data());
}

TEST(ExtractAssertInfo, AnUnrecoveredIllegalStateWithARecord) {
  const std::vector<uint8_t> Record =
      AssertRecord("Foundation/Core/Pei/FwVol/FwVol", 317, "SectionLength != 0");
  struct Case {
    EFI_STATUS_CODE_TYPE CodeType;
    EFI_STATUS_CODE_VALUE Value;
    bool WithData;
    BOOLEAN Assertion;
  };
  const Case Cases[] = {
      {0x90000002, 0x03030007, true, TRUE},
      {0x90FFFF02, 0x03030007, true, TRUE},   // bits 23:8 are not looked at
      {0x90000002, 0xFFFF0007, true, TRUE},   // only the operation of the value counts
      {0x80000002, 0x03030007, true, FALSE},  // severity 0x80 is no assertion
      {0x91000002, 0x03030007, true, FALSE},
      {0x90000001, 0x03030007, true, FALSE},
      {0x90000002, 0x03030008, true, FALSE},
      {0x90000002, 0x03030007, false, FALSE},
  };
  for (const Case &C : Cases) {
    // Recognisable starting values show that a rejected status code leaves all three outputs as
    // they were.
    const CHAR8 *File = "untouched";
    const CHAR8 *Description = "untouched";
    UINT32 Line = 0xDEAD;
    EXPECT_EQ(ExtractAssertInfo(C.CodeType, C.Value, C.WithData ? AsData(Record) : nullptr, &File,
                                &Description, &Line),
              C.Assertion)
        << std::hex << C.CodeType << " " << C.Value;
    if (C.Assertion) {
      EXPECT_STREQ(File, "Foundation/Core/Pei/FwVol/FwVol");
      EXPECT_STREQ(Description, "SectionLength != 0");
      EXPECT_EQ(Line, 317u);
    } else {
      EXPECT_STREQ(File, "untouched");
      EXPECT_STREQ(Description, "untouched");
      EXPECT_EQ(Line, 0xDEADu);
    }
  }
}

TEST(ExtractDebugInfo, RecognisesTheRecordByItsType) {
  const std::vector<uint8_t> Debug = DebugRecord("n=%d", {5});
  UINT32 Level = 0;
  const VOID *Arguments = nullptr;
  const CHAR8 *Format = nullptr;
  ASSERT_EQ(ExtractDebugInfo(AsData(Debug), &Level, &Arguments, &Format), TRUE);
  EXPECT_EQ(Level, 0x80000000u);
  // The arguments start at byte 24, after the 20-byte header and the 4-byte level, and the pointer
  // leads into the record itself, not to a copy.
  EXPECT_EQ(Arguments, Debug.data() + 24);
  EXPECT_STREQ(Format, "n=%d");
  const std::vector<uint8_t> Other = AssertRecord("File", 1, "x");
  EXPECT_EQ(ExtractDebugInfo(AsData(Other), &Level, &Arguments, &Format), FALSE);
  EXPECT_EQ(ExtractDebugInfo(nullptr, &Level, &Arguments, &Format), FALSE);
}

TEST(StatusCodeToSerial, TheLineEachStatusCodePrints) {
  const std::vector<uint8_t> Assertion = AssertRecord("PeiMain", 308, "Status");
  const char Name[] = "MemoryInit";
  // The slots hold the addresses of Name and Caller for %a and %g, while -2 travels as its 32-bit
  // pattern and must come back signed through %d.
  const std::vector<uint8_t> Debug = DebugRecord(
      "%a: %d pages at %x, %g\n", {Slot(Name), static_cast<UINT32>(-2), 0xAB000, Slot(&Caller)});
  // Of these 250 characters 199 reach the line. The format has no newline, so none is expected
  // after the cut either.
  const std::string Long(250, 'x');
  const std::vector<uint8_t> LongDebug = DebugRecord(Long.c_str(), {});
  const std::vector<uint8_t> Empty = DebugRecord("", {});
  // More conversions than the 24 slots of the argument area: the record's own
  // format bytes, and past them the end of its block, are no arguments.
  std::vector<UINT32> Full;
  // Fills every slot with its own number, 1 to 24, so the output shows which slot each conversion
  // read.
  for (UINT32 Value = 1; Value <= DEBUG_DATA_ARGUMENT_SLOTS; Value++) {
    Full.push_back(Value);
  }
  std::string Many;
  for (int Conversion = 0; Conversion < 50; Conversion++) {
    Many += "%x";
  }
  // Fifty conversions meet 24 arguments: the first 24 print 1 to 18 in hexadecimal, and the other
  // 26 must each print 0.
  const std::vector<uint8_t> Overfull = DebugRecord((Many + "\n").c_str(), Full);
  struct Case {
    const char *What;
    EFI_STATUS_CODE_TYPE CodeType;
    EFI_STATUS_CODE_VALUE Value;
    UINT32 Instance;
    const EFI_GUID *CallerId;
    const std::vector<uint8_t> *Data;
    std::string Expected;
  };
  const Case Cases[] = {
      {"assertion", 0x90000002, 0x03030007, 0, &gEfiStandardCallerIdGuid, &Assertion,
       "\r\nASSERT: PeiMain +308: Status\r\n"},
      {"severity 0x80 is an error", 0x80000002, 0x00010007, 0, &Caller, &Assertion,
       "ERROR: C80000002:V10007 I0 04030201-0605-0807-090A-0B0C0D0E0F10 " + Hex(Assertion.data()) +
           "\r\n"},
      {"error alone", 0x00000002, 0x03051002, 0x1F, nullptr, nullptr, "ERROR: C2:V3051002 I1F\r\n"},
      {"error with data", 0x40000002, 1, 0, nullptr, &Assertion,
       "ERROR: C40000002:V1 I0 " + Hex(Assertion.data()) + "\r\n"},
      {"debug message with a progress code", 1, 0x00060000, 0, nullptr, &Debug,
       "MemoryInit: -2 pages at AB000, 04030201-0605-0807-090A-0B0C0D0E0F10\r\n"},
      {"debug message with an error code", 2, 0, 0, &Caller, &Debug,
       "MemoryInit: -2 pages at AB000, 04030201-0605-0807-090A-0B0C0D0E0F10\r\n"},
      {"debug message cut to the buffer", 3, 0, 0, nullptr, &LongDebug, std::string(199, 'x')},
      {"empty debug message", 3, 0, 0, nullptr, &Empty, ""},
      {"debug message past its argument area", 3, 0, 0, nullptr, &Overfull,
       "123456789ABCDEF101112131415161718" + std::string(26, '0') + "\r\n"},
      {"progress code", 1, 0x00060000, 0, &Caller, nullptr, ""},
      {"debug code without a record", 3, 0, 0, nullptr, nullptr, ""},
  };
  for (const Case &C : Cases) {
    // The serial output is gathered per machine, so each row starts with an empty line.
    sim::Machine Machine;
    EXPECT_EQ(StatusCodeToSerial(C.CodeType, C.Value, C.Instance, C.CallerId,
                                 C.Data != nullptr ? AsData(*C.Data) : nullptr),
              EFI_SUCCESS)
        << C.What;
    EXPECT_EQ(Machine.SerialOutput(), C.Expected) << C.What;
    // Reported, never stopped at.
    EXPECT_TRUE(Machine.Breakpoints.empty()) << C.What;
    // The serial handler must leave port 0x80 alone, even for 0x00060000 with type 1, which has a
    // POST code of its own.
    EXPECT_TRUE(Machine.PortWrites(0x80).empty()) << C.What;
  }
}

}  // namespace
