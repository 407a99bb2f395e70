#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "EfiTime.h"
#include "support/Format.h"

namespace {

// The slots as the image's variable argument lists hold them.
using Slots = std::vector<UINT32>;

UINT32 Slot(const void *Pointer) {
  return static_cast<UINT32>(reinterpret_cast<uintptr_t>(Pointer));
}

struct Formatted {
  std::string Text;  // the bytes stored before the NUL
  UINT32 Stored;     // what the engine returned
};

// Formats into a buffer of Size bytes with guard bytes on both sides, which must
// stay untouched, and checks the NUL sits where the count says.
Formatted FormatInto(UINT32 Size, const char *Format, const Slots &Arguments) {
  constexpr UINT32 GUARD = 16;
  std::vector<CHAR8> Area(Size + 2 * GUARD, '#');
  Slots Padded = Arguments;
  Padded.resize(Arguments.size() + 4, 0xDEADBEEF);
  const UINT32 Stored = FormatStringV(Area.data() + GUARD, Size, Format, Padded.data());
  for (UINT32 Index = 0; Index < GUARD; Index++) {
    EXPECT_EQ(Area[Index], '#') << "written before the buffer: " << Format;
    EXPECT_EQ(Area[GUARD + Size + Index], '#') << "written past the buffer: " << Format;
  }
  EXPECT_GE(Stored, 1u);
  EXPECT_LE(Stored, Size);
  EXPECT_EQ(Area[GUARD + Stored - 1], '\0') << Format;
  return {std::string(Area.data() + GUARD, Stored - 1), Stored};
}

std::string Format(const char *Text, const Slots &Arguments = {}) {
  return FormatInto(200, Text, Arguments).Text;
}

TEST(FormatStringV, Numbers) {
  struct Case {
    const char *Format;
    Slots Arguments;
    const char *Expected;
  };
  const Case Cases[] = {
      {"%08x", {0x1F}, "0000001F"},
      {"%x", {0xAB}, "AB"},
      {"%X", {0x1F}, "000000000000001F"},
      {"%4X", {0x1F}, "000000000000001F"},  // %X overrides a given width
      {"%x", {0}, "0"},
      {"%x", {0xFFFFFFFF}, "FFFFFFFF"},
      {"%5d", {42}, "   42"},
      {"%-5d", {42}, "42"},
      {"%-4x", {0x1F}, "1F"},
      {"%05d", {42}, "00042"},
      {"%-04x", {0x1F}, "001F"},  // zero fill wins over the left flag for hex
      {"%-05d", {42}, "42"},      // but not for decimal
      {"%,d", {1234567}, "1,234,567"},
      {"%,d", {999}, "999"},
      {"%,d", {1000}, "1,000"},
      {"%,u", {4294967295u}, "4,294,967,295"},
      {"%d", {0xFFFFFFFF}, "-1"},
      {"%u", {0xFFFFFFFF}, "4294967295"},
      {"%d", {0x80000000}, "-2147483648"},
      {"%05d", {static_cast<UINT32>(-42)}, "-  42"},  // negative: spaces after the sign
      {"%5ld", {static_cast<UINT32>(-5), 0xFFFFFFFF}, "-   5"},
      {"%lx", {0x3456789A, 0x12}, "123456789A"},
      {"%lX", {0x3456789A, 0x12}, "000000123456789A"},
      {"%lu", {0xFFFFFFFF, 0xFFFFFFFF}, "18446744073709551615"},
      {"%,lu", {0xFFFFFFFF, 0xFFFFFFFF}, "18,446,744,073,709,551,615"},
      {"%ld", {0, 0x80000000}, "-9223372036854775808"},
      {"%,ld", {0, 0x80000000}, "-9,223,372,036,854,775,808"},
      {"%Lx%x", {1, 2, 3}, "2000000013"},  // 'L' takes two slots, low half first
      {"%*d", {6, 42}, "    42"},          // '*' takes the width from a slot
      {"%3*d", {6, 42}, "    42"},         // a later width replaces an earlier one
      {"%*3d", {6, 42}, " 42"},
      {"%l08x", {0xAB, 0}, "000000AB"},  // flags, width and 'l' in any order
      {"%+ d", {7}, "7"},                // accepted, no effect
      {"%c", {0x141}, "A"},
      {"%5c|", {'z'}, "z|"},  // width ignored
      {"%%", {}, "%"},
      {"%p", {}, "p"},
      {"%.2x", {5}, ".2x"},  // no precision: '.' is taken as the conversion
      {"%-,5%", {}, "%"},    // flags before an unknown conversion are dropped
      {"%d %d %d", {1, 2, 3}, "1 2 3"},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(Format(C.Format, C.Arguments), C.Expected) << C.Format;
  }
}

TEST(FormatStringV, WidthsBeyondTheWorkAreaAreBounded) {
  // Up to 29 the width is exact; beyond it the result is that of 29.
  EXPECT_EQ(Format("%29d", {1}), std::string(28, ' ') + "1");
  EXPECT_EQ(Format("%30d", {1}), std::string(28, ' ') + "1");
  EXPECT_EQ(Format("%029x", {1}), std::string(28, '0') + "1");
  EXPECT_EQ(Format("%4294967295x", {1}), std::string(28, ' ') + "1");
  EXPECT_EQ(Format("%99999999999999999999u", {1}), std::string(28, ' ') + "1");
  EXPECT_EQ(Format("%*d", {0xFFFFFFFF, 1}), std::string(28, ' ') + "1");
  // Digits beyond the width are never cut.
  EXPECT_EQ(Format("%2x", {0x12345}), "12345");
  // Strings pad to any width, as far as the buffer goes.
  EXPECT_EQ(FormatInto(40, "%100a", {Slot("ab")}).Text, "ab" + std::string(37, ' '));
}

TEST(FormatStringV, Strings) {
  const CHAR16 Wide[] = {'W', 'i', 0x141, 'e', 0};  // a unit keeps only its low byte
  struct Case {
    const char *Format;
    Slots Arguments;
    const char *Expected;
  };
  const Case Cases[] = {
      {"%a|", {0}, "<null string>|"},
      {"%6a|", {Slot("ab")}, "ab    |"},
      {"%-6a|", {Slot("ab")}, "ab    |"},  // padding is always on the right
      {"%06a|", {Slot("ab")}, "ab    |"},
      {"%1a|", {Slot("abc")}, "abc|"},
      {"%a", {Slot("line\nfeed")}, "line\nfeed"},  // no CR for a LF in an argument
      {"%s|", {Slot(Wide)}, "WiAe|"},
      {"%S|", {Slot(Wide)}, "WiAe|"},
      {"%6s|", {Slot(Wide)}, "WiAe  |"},
      {"%s|", {0}, "<null string>|"},
      {"%15S|", {0}, "<null string>  |"},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(Format(C.Format, C.Arguments), C.Expected) << C.Format;
  }
}

TEST(FormatStringV, GuidTimeAndStatus) {
  const EFI_GUID Guid = {
      0x04030201, 0x0605, 0x0807, {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}};
  const EFI_TIME Time = {2021, 3, 5, 9, 7, 59, 0, 0, 0, 0, 0};
  struct Case {
    const char *Format;
    Slots Arguments;
    const char *Expected;
  };
  const Case Cases[] = {
      {"[%g]", {Slot(&Guid)}, "[04030201-0605-0807-090A-0B0C0D0E0F10]"},
      {"[%g]", {0}, "[]"},
      {"%40g|", {Slot(&Guid)}, "04030201-0605-0807-090A-0B0C0D0E0F10|"},  // width ignored
      {"[%t]", {Slot(&Time)}, "[03/05/2021  09:07]"},
      {"[%t]", {0}, "[]"},
      {"%r", {0x8000000E}, "Not Found"},
      {"%r", {0x80000019}, "0000000080000019"},
      {"%r", {5}, "0000000000000005"},
      {"%r|%r", {0, 0x80000018}, "Success|Protocol Error"},
      {"%r", {0x80000000}, "0000000080000000"},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(Format(C.Format, C.Arguments), C.Expected) << C.Format;
  }
}

TEST(FormatStringV, LineFeedsOfTheFormatGetACarriageReturnWhileItFits) {
  struct Case {
    UINT32 Size;
    const char *Format;
    const char *Expected;
    UINT32 Stored;
  };
  const Case Cases[] = {
      {16, "a\nb", "a\r\nb", 5}, {3, "a\nb", "a\n", 3},  // CR and LF do not both fit: the LF alone
      {4, "a\nb", "a\r\n", 4},   {2, "\n", "\n", 2},    {16, "\n\n", "\r\n\r\n", 5},
      {16, "%\n", "\n", 2},  // a LF taken as the conversion character is stored as it is
  };
  for (const Case &C : Cases) {
    const Formatted Result = FormatInto(C.Size, C.Format, {});
    EXPECT_EQ(Result.Text, C.Expected) << C.Size << " " << C.Format;
    EXPECT_EQ(Result.Stored, C.Stored) << C.Size << " " << C.Format;
  }
}

TEST(FormatStringV, CutsAtTheBufferEndAndAlwaysTerminates) {
  const EFI_GUID Guid = {
      0x04030201, 0x0605, 0x0807, {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}};
  const EFI_TIME Time = {2021, 3, 5, 9, 7, 0, 0, 0, 0, 0, 0};
  const std::string Forty(40, 'x');
  struct Case {
    UINT32 Size;
    const char *Format;
    Slots Arguments;
    const char *Expected;
    UINT32 Stored;
  };
  const Case Cases[] = {
      {1, "abc", {}, "", 1},
      {1, "%d", {5}, "", 1},
      {16, "", {}, "", 1},
      {16, "%a", {Slot(Forty.c_str())}, "xxxxxxxxxxxxxxx", 16},
      {8, "%a", {0}, "<null s", 8},
      {6, "%08x", {0x1F}, "00000", 6},
      {5, "%,d", {1234567}, "1,23", 5},
      {10, "%d%d", {1234, 56789}, "123456789", 10},
      {10, "%6a|", {Slot("ab")}, "ab    |", 8},
      {5, "%6a|", {Slot("ab")}, "ab  ", 5},
      // Nested conversions get the room that is left and are cut inside it.
      {12, "id %g", {Slot(&Guid)}, "id 04030201", 12},
      {10, "at %t", {Slot(&Time)}, "at 03/05/", 10},
      {8, "= %r", {0x80000002}, "= Inval", 8},
      {8, "= %r", {0x80000019}, "= 00000", 8},
      // A lone '%' at the end stops at the format's NUL.
      {16, "ab%", {}, "ab", 3},
      {16, "ab%-08l", {}, "ab", 3},
      {16, "%", {}, "", 1},
  };
  for (const Case &C : Cases) {
    const Formatted Result = FormatInto(C.Size, C.Format, C.Arguments);
    EXPECT_EQ(Result.Text, C.Expected) << C.Size << " " << C.Format;
    EXPECT_EQ(Result.Stored, C.Stored) << C.Size << " " << C.Format;
  }
}

TEST(FormatStringV, NothingIsWrittenIntoAnEmptyBuffer) {
  CHAR8 Byte = '#';
  EXPECT_EQ(FormatStringV(&Byte, 0, "abc", nullptr), 0u);
  EXPECT_EQ(Byte, '#');
}

// An argument area of a known number of slots, each test's in a heap block of
// exactly that size: a slot read past it is a sanitizer report. Conversions past
// the area take 0; a format that fits gets FormatStringV's text.
TEST(FormatStringBoundedV, ConversionsPastTheAreaTakeZero) {
  const EFI_GUID Guid = {0x04030201, 0x0605, 0x0807, {9, 10, 11, 12, 13, 14, 15, 16}};
  struct Case {
    const char *Format;
    Slots Arguments;
    const char *Expected;
    bool Fits;  // the area holds every slot the format asks for
  };
  const Case Cases[] = {
      {"%x %x %x|%x", {1, 2}, "1 2 0|0", false},
      {"%a %a|", {Slot("ab")}, "ab <null string>|", false},
      {"%g|%t|%r|", {}, "||Success|", false},
      {"%lx", {0x89ABCDEF}, "89ABCDEF", false},  // the high half lies past the area
      {"%*d|%*d|", {5}, "    0|0|", false},      // a width is a slot too
      {"%a-%lx-%08x-%g-%-4d|",
       {Slot("v"), 0x90, 0x12, 0x1F, Slot(&Guid), 7},
       "v-1200000090-0000001F-04030201-0605-0807-090A-0B0C0D0E0F10-7|",
       true},
      {"%%|%5u|%c", {42, 'q'}, "%|   42|q", true},
  };
  for (const Case &C : Cases) {
    const size_t Count = C.Arguments.size();
    std::unique_ptr<UINT32[]> Area(new UINT32[Count == 0 ? 1 : Count]);
    std::copy(C.Arguments.begin(), C.Arguments.end(), Area.get());
    CHAR8 Buffer[120];
    const UINT32 Stored =
        FormatStringBoundedV(Buffer, sizeof(Buffer), C.Format, Area.get(), (UINT32)Count);
    EXPECT_STREQ(Buffer, C.Expected) << C.Format;
    EXPECT_EQ(Stored, std::strlen(C.Expected) + 1) << C.Format;
    if (C.Fits) {
      EXPECT_EQ(Format(C.Format, C.Arguments), C.Expected) << C.Format;
    }
  }
}

TEST(FormatString, TakesItsArgumentsAsTheImageLaysThemOut) {
  CHAR8 Buffer[80];
  const UINT64 Wide = 0x0000001234567890ull;
  EXPECT_EQ(FormatString(Buffer, sizeof(Buffer), "%a=%lx,%d,%c\n", "v", Wide, -3, 'q'), 20u);
  EXPECT_STREQ(Buffer, "v=1234567890,-3,q\r\n");
  EXPECT_EQ(FormatString(Buffer, sizeof(Buffer), "%*d|%ld", 4, 7, static_cast<INT64>(-2)), 8u);
  EXPECT_STREQ(Buffer, "   7|-2");
}

TEST(FormatNumbers, ResultsFitTheWorkArea) {
  struct Case {
    bool Hex;
    UINT64 Value;
    UINT32 Flags;
    UINT32 Width;
    const char *Expected;
  };
  const Case Cases[] = {
      {true, 0xFFFFFFFFFFFFFFFFull, 0, 0, "FFFFFFFFFFFFFFFF"},
      {true, 0xFFFFFFFFFFFFFFFFull, FORMAT_ZERO, 100, "0000000000000FFFFFFFFFFFFFFFF"},
      {true, 0x1F, FORMAT_LEFT, 8, "1F"},
      {false, 0x8000000000000000ull, FORMAT_SIGNED | FORMAT_COMMA, 29,
       "-   9,223,372,036,854,775,808"},
      {false, 0xFFFFFFFFFFFFFFFFull, FORMAT_COMMA | FORMAT_ZERO, 0xFFFFFFFF,
       "00018,446,744,073,709,551,615"},
      {false, 0xFFFFFFFFFFFFFFFFull, FORMAT_SIGNED, 0, "-1"},
      {false, 0, FORMAT_SIGNED | FORMAT_ZERO, 3, "000"},
  };
  for (const Case &C : Cases) {
    CHAR8 Area[FORMAT_NUMBER_AREA_SIZE + 8];
    std::memset(Area, '#', sizeof(Area));
    if (C.Hex) {
      FormatHexValue(Area, C.Value, C.Flags, C.Width);
    } else {
      FormatDecimalValue(Area, C.Value, C.Flags, C.Width);
    }
    EXPECT_STREQ(Area, C.Expected) << std::hex << C.Value;
    for (UINT32 Index = FORMAT_NUMBER_AREA_SIZE; Index < sizeof(Area); Index++) {
      EXPECT_EQ(Area[Index], '#') << std::hex << C.Value;
    }
  }
}

TEST(FormatStatus, NamesListedCodesAndPrintsOthersAsSixteenDigits) {
  struct Case {
    EFI_STATUS Status;
    const char *Expected;
  };
  const Case Cases[] = {
      {0x00000000, "Success"},          {0x00000004, "Warning Buffer Too Small"},
      {0x00000005, "0000000000000005"}, {0x80000000, "0000000080000000"},
      {0x80000001, "Load Error"},       {0x8000000A, "Volume Corrupt"},
      {0x8000000D, "Media changed"},    {0x80000018, "Protocol Error"},
      {0x80000019, "0000000080000019"}, {0xFFFFFFFF, "00000000FFFFFFFF"},
  };
  for (const Case &C : Cases) {
    CHAR8 Buffer[40];
    EXPECT_EQ(FormatStatus(C.Status, Buffer, sizeof(Buffer)), std::strlen(C.Expected))
        << std::hex << C.Status;
    EXPECT_STREQ(Buffer, C.Expected) << std::hex << C.Status;
  }
}

TEST(FormatGuid, ThirtySixUpperCaseCharacters) {
  const EFI_GUID Guid = {
      0x9A4E9246, 0xD553, 0x11D5, {0x87, 0xE2, 0x00, 0x06, 0x29, 0x45, 0xC3, 0xB9}};
  CHAR8 Buffer[40];
  EXPECT_EQ(FormatGuid(&Guid, Buffer, sizeof(Buffer)), 36u);
  EXPECT_STREQ(Buffer, "9A4E9246-D553-11D5-87E2-00062945C3B9");
  EXPECT_EQ(FormatGuid(&Guid, Buffer, 9), 8u);
  EXPECT_STREQ(Buffer, "9A4E9246");
}

}  // namespace
