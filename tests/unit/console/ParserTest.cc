// The argument syntax: numbers, and a table of lines for each of the eleven
// parsers with what each leaves in the parsed-argument record.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/commands/ConsoleParse.h"

namespace {

// The record, written out: argument count, the four arguments, the repeat count,
// then the text, the assignment and the index when there is one.
std::string Summary(const CONSOLE_LINE &Line, bool WithPosition) {
  // Large enough that nothing is cut off: five 64-bit values take at most 16 hex digits each. Used
  // is therefore the true length and can size the string below.
  char Text[256];
  int Used =
      std::snprintf(Text, sizeof(Text), "n=%u a=%llx,%llx,%llx,%llx r=%llx", Line.ArgumentCount,
                    (unsigned long long)Line.Arguments[0], (unsigned long long)Line.Arguments[1],
                    (unsigned long long)Line.Arguments[2], (unsigned long long)Line.Arguments[3],
                    (unsigned long long)Line.RepeatCount);
  std::string Result(Text, Used);
  // An empty text argument looks the same as none in the summary.
  if (Line.StringArgument[0] != '\0') {
    Result += std::string(" s=") + Line.StringArgument;
  }
  // The flag decides, not the value, so an assignment of 0 still shows as " =0".
  if (Line.HasAssignment != 0) {
    std::snprintf(Text, sizeof(Text), " =%llx", (unsigned long long)Line.AssignedValue);
    Result += Text;
  }
  // The index is written in decimal although the console reads it as hex: br[100] appears as
  // "[256".
  if (Line.HasIndex != 0) {
    Result += " [" + std::to_string(Line.SlotIndex);
  }
  if (WithPosition) {
    Result += " p=" + std::to_string(Line.ParsePosition);
  }
  return Result;
}

struct LineCase {
  const char *Line;
  const char *Parsed;  // null: the parser rejects the line
};

struct ParserTable {
  const char *Name;  // the command, whose length the dispatcher leaves for the parser
  BOOLEAN (*Parser)(CONSOLE_LINE *Line);
  std::vector<LineCase> Cases;
  // Set where the position is itself a result of the parser; the other tables leave it out of
  // their expected text.
  bool WithPosition = false;
};

void RunTable(const ParserTable &Table) {
  for (const LineCase &Case : Table.Cases) {
    // The record starts out zeroed, so a field the parser leaves alone reads as 0. That is why r=0
    // appears in the tables of parsers that take no repeat count, while ParseGeneric gives r=1
    // when none is typed.
    CONSOLE_LINE Line{};
    // Copying one byte less than the array holds keeps the final NUL of the zeroed record.
    std::strncpy(Line.CommandLine, Case.Line, sizeof(Line.CommandLine) - 1);
    // The length comes from the table's name, not from the line. Tables that mix commands, such as
    // "msr(1B) 2" under "dword" or "smckey(ABCD)" under "smckeyinfo", therefore also show that the
    // parser finds the parenthesis without relying on this length.
    Line.NameLength = (UINT8)std::strlen(Table.Name);
    BOOLEAN Accepted = Table.Parser(&Line);
    if (Case.Parsed == nullptr) {
      // For a rejected line only the return value counts; the record may be half filled and is
      // printed just to help with a failure.
      EXPECT_FALSE(Accepted) << Case.Line << " -> " << Summary(Line, Table.WithPosition);
    } else {
      EXPECT_TRUE(Accepted) << Case.Line;
      EXPECT_EQ(Summary(Line, Table.WithPosition), Case.Parsed) << Case.Line;
    }
  }
}

// Prefixes are lower case only: in "0X10" the 0 is read as a digit and the X ends the number, so
// one character is consumed. A prefix without digits still counts, so "0x" consumes two and gives
// 0. The last case is 2^64 + 1, which wraps to 1.
TEST(ParseNumberTest, PrefixesDigitsAndWhatIsConsumed) {
  struct Case {
    const char *Text;
    uint8_t DefaultBase;
    uint8_t Consumed;
    uint64_t Value;
  } Cases[] = {
      {"1f)", 16, 2, 0x1F},
      {"1F", 16, 2, 0x1F},
      {"0x1f", 16, 4, 0x1F},
      {"0n10 ", 16, 4, 10},
      {"10", 16, 2, 0x10},
      {"1f", 10, 1, 1},
      {"0x", 16, 2, 0},
      {"0n", 16, 2, 0},
      {"0X10", 16, 1, 0},
      {"0n1F", 16, 3, 1},
      {"0N10", 16, 1, 0},
      {"0x0n5", 16, 3, 0},
      {"ffffffffffffffffff", 16, 18, ~0ull},  // wraps silently at 64 bits
      {"0n18446744073709551617", 16, 22, 1},
  };
  for (const Case &C : Cases) {
    // A value that no case expects, so a result that was never stored cannot pass for a parsed
    // one.
    UINT64 Value = 0x5555;
    EXPECT_EQ(ParseNumber(C.Text, C.DefaultBase, &Value), C.Consumed) << C.Text;
    EXPECT_EQ(Value, C.Value) << C.Text;
  }
  for (const char *Nothing : {"", "z", " 1", "(", "-1"}) {
    UINT64 Value = 0x5555;
    EXPECT_EQ(ParseNumber(Nothing, 16, &Value), 0) << Nothing;
    EXPECT_EQ(Value, 0x5555u) << Nothing;  // left as it was
  }
}

// A number must be followed by a comma or the closing parenthesis, which is why 0X10 and 0n1F
// fail: the X and the F are left over. With five arguments the list stops at 4 and the remaining
// "5)" is read as the repeat count. A text argument is counted too, with 0 as its number, so (5,
// "x') gives n=2.
TEST(ParserTest, Generic) {
  RunTable({"dword",
            ParseGeneric,
            {
                {"dword(1000) 10", "n=1 a=1000,0,0,0 r=10"},
                {"dword(0n4096) 0n16", "n=1 a=1000,0,0,0 r=10"},
                {"dword(0x1000) 0x10", "n=1 a=1000,0,0,0 r=10"},
                {"dword(1000) 10 ", "n=1 a=1000,0,0,0 r=1"},  // the count is the last word: empty
                {"dword(1000) 0x", "n=1 a=1000,0,0,0 r=0"},
                {"dword(1000) zz", "n=1 a=1000,0,0,0 r=1"},
                {"dword", "n=0 a=0,0,0,0 r=1"},
                {"dword()", nullptr},
                {"dword(1000", nullptr},
                {"dword(1000,)", nullptr},
                {"dword(1000 2)", nullptr},
                {"dword(1, 2, 3, 4, 5)", "n=4 a=1,2,3,4 r=5"},  // the list ends after four
                {"dword( 1 ,\t2 , 3 )", "n=3 a=1,2,3,0 r=1"},
                {"dword(0X10)", nullptr},
                {"dword(0n1F)", nullptr},
                {"dword(0x)", "n=1 a=0,0,0,0 r=1"},
                {"dword('dword(80) 4')", "n=1 a=0,0,0,0 r=1 s=dword(80) 4"},
                {"dword(5, \"x')", "n=2 a=5,0,0,0 r=1 s=x"},  // either quote closes the text
                {"dword('open", nullptr},
                {"hexdump(1000) = 5", "n=1 a=1000,0,0,0 r=1 =5"},
                {"byte(1000) = 5A 10", "n=1 a=1000,0,0,0 r=10 =5a"},
                {"byte(1000)=5A", "n=1 a=1000,0,0,0 r=1 =5a"},
                {"byte(1000) = zz", nullptr},
                {"byte(1000) =", nullptr},
                {"msr(1B) 2", "n=1 a=1b,0,0,0 r=2"},
                {"pci(0, 1f, 0, 4) = 0n12", "n=4 a=0,1f,0,4 r=1 =c"},
            }});
}

// The access word becomes the second argument (exe 0, wr 1, io 2, rd and acc 3) and en or dis the
// third, 1 or 0. The first argument keeps the low 32 bits of the address, while the assigned value
// keeps them all: 123456789 becomes 23456789 beside =123456789. The slot is not range-checked
// here, as br[100] shows.
TEST(ParserTest, Breakpoint) {
  RunTable({"br",
            ParseBreakpoint,
            {
                {"br", "n=0 a=0,0,0,0 r=0"},
                {"br[2]", "n=0 a=0,0,0,0 r=0 [2"},
                {"br[2", "n=0 a=0,0,0,0 r=0 [2"},  // no closing bracket needed
                {"br[2] = 0x1000 exe en", "n=4 a=1000,0,1,0 r=0 =1000 [2"},
                {"br[1] = 0x12345678 wr en", "n=4 a=12345678,1,1,0 r=0 =12345678 [1"},
                {"br[1] = 12345678 acc dis", "n=4 a=12345678,3,0,0 r=0 =12345678 [1"},
                {"br[0] = 80 io en", "n=4 a=80,2,1,0 r=0 =80 [0"},
                {"br[3] = 80 rd dis", "n=4 a=80,3,0,0 r=0 =80 [3"},
                {"br[100] = 1000 exe en", "n=4 a=1000,0,1,0 r=0 =1000 [256"},
                {"br = 123456789 exe en", "n=4 a=23456789,0,1,0 r=0 =123456789"},
                {"br[2] = 0x1000 xyz en", nullptr},
                {"br[2] = 0x1000 exe", nullptr},
                {"br[2] = 0x1000 exe on", nullptr},
                {"br[2] =", nullptr},
                {"br[x]", nullptr},
                {"br[", nullptr},
            }});
}

// The opening bracket is what this parser insists on. Slot 7 passes, so the range is left to the
// code that uses the index.
TEST(ParserTest, Slot) {
  RunTable({"enable",
            ParseSlot,
            {
                {"enable[2]", "n=0 a=0,0,0,0 r=0 [2"},
                {"enable[7]", "n=0 a=0,0,0,0 r=0 [7"},
                {"enable[", "n=0 a=0,0,0,0 r=0 [0"},  // the index's result is not looked at
                {"enable", nullptr},
                {"enable 2", nullptr},
            }});
}

// The word sets the second argument, 1 for en and 0 for dis, without raising the count: "(2) en"
// gives n=1. With two numbers no word is needed, and the second number takes that same place with
// n=2.
TEST(ParserTest, MemChannel) {
  RunTable({"memchannel",
            ParseMemChannel,
            {
                {"memchannel", "n=0 a=0,0,0,0 r=0"},
                {"memchannel(2) dis", "n=1 a=2,0,0,0 r=0"},
                {"memchannel(2) en", "n=1 a=2,1,0,0 r=0"},
                {"memchannel(2)enable", "n=1 a=2,1,0,0 r=0"},
                {"memchannel(2)", nullptr},
                {"memchannel(2) on", nullptr},
                {"memchannel(2, 3)", "n=2 a=2,3,0,0 r=0"},
                {"memchannel(", nullptr},
            }});
}

// The words en and dis are accepted without being recorded, so the position is what tells where to
// look for them. In "  peimemtest dis" it is 2 spaces + 10 letters + 1 space = 13. After a list it
// stands behind the parenthesis and any blank: 30 is the x in the fifth line.
TEST(ParserTest, MemTest) {
  RunTable({"peimemtest",
            ParseMemTest,
            {
                {"peimemtest", "n=0 a=0,0,0,0 r=0 p=10"},
                {"peimemtest en", "n=0 a=0,0,0,0 r=0 p=11"},  // on the word after the command
                {"  peimemtest dis", "n=0 a=0,0,0,0 r=0 p=13"},
                {"peimemtest(100000, 300000)", "n=2 a=100000,300000,0,0 r=0 p=26"},
                {"peimemtest(100000, 300000, 2) x", "n=3 a=100000,300000,2,0 r=0 p=30"},
                {"peimemtest(100000)", "n=1 a=100000,0,0,0 r=0 p=18"},
                {"peimemtest(", nullptr},
            },
            true});
}

// The word may be cut short, but not as far as "enab" or "disab". In "nmienable" the first e is
// the character passed over, which leaves "nable" and a rejection.
TEST(ParserTest, Nmi) {
  RunTable(
      {"nmi",
       ParseNmi,
       {
           {"nmi enable", "n=1 a=11,0,0,0 r=0"},
           {"nmi disable", "n=1 a=10,0,0,0 r=0"},
           {"nmi enabl", "n=1 a=11,0,0,0 r=0"},
           {"nmi   disable now", "n=1 a=10,0,0,0 r=0"},
           {"nmixenable", "n=1 a=11,0,0,0 r=0"},  // the character after the name is passed over
           {"nmi disab", nullptr},
           {"nmi enab", nullptr},
           {"nmi", nullptr},
           {"nmienable", nullptr},
       }});
}

// Unlike the words of nmi, "clear" has to match to the end of the line, so even a trailing space
// is refused.
TEST(ParserTest, Nvram) {
  RunTable({"nvram",
            ParseNvram,
            {
                {"nvram clear", "n=1 a=0,0,0,0 r=0"},
                {"nvram   clear", "n=1 a=0,0,0,0 r=0"},
                {"nvramxclear", "n=1 a=0,0,0,0 r=0"},
                {"nvram clear ", nullptr},
                {"nvram clearer", nullptr},
                {"nvram clea", nullptr},
                {"nvram", nullptr},
            }});
}

// The word adds a second argument: p 1, np 2, r 3, w 4. Its beginning is enough, so "present"
// counts as p. Nothing at all after the parenthesis is fine, but a lone space is rejected because
// a word is then expected.
TEST(ParserTest, PageInfo) {
  RunTable({"pageinfo",
            ParsePageInfo,
            {
                {"pageinfo(1000)", "n=1 a=1000,0,0,0 r=0"},
                {"pageinfo( 0x1000 )", "n=1 a=1000,0,0,0 r=0"},
                {"pageinfo(1000) p", "n=2 a=1000,1,0,0 r=0"},
                {"pageinfo(1000) np", "n=2 a=1000,2,0,0 r=0"},
                {"pageinfo(1000)np", "n=2 a=1000,2,0,0 r=0"},
                {"pageinfo(1000) r", "n=2 a=1000,3,0,0 r=0"},
                {"pageinfo(1000) w", "n=2 a=1000,4,0,0 r=0"},
                {"pageinfo(1000) present", "n=2 a=1000,1,0,0 r=0"},
                {"pageinfo(1000) x", nullptr},
                {"pageinfo(1000) ", nullptr},
                {"pageinfo(1000 2)", nullptr},
                {"pageinfo()", nullptr},
                {"pageinfo", nullptr},
            }});
}

// The letter after p80 goes into the second argument (b 1, s 2, t 4) and en or dis into the third.
// The count covers only what stands in parentheses, so "p80b en" has n=0 although two arguments
// are filled in; n tells a given 0 from no value.
TEST(ParserTest, Port80) {
  RunTable({"p80b",
            ParsePort80,
            {
                {"p80b(5A) en", "n=1 a=5a,1,1,0 r=0"},
                {"p80b en", "n=0 a=0,1,1,0 r=0"},
                {"p80s en", "n=0 a=0,2,1,0 r=0"},
                {"p80s dis", "n=0 a=0,2,0,0 r=0"},
                {"p80s(1) en", "n=1 a=1,2,1,0 r=0"},
                {"p80t('dword(80) 4') en", "n=1 a=0,4,1,0 r=0 s=dword(80) 4"},
                {"p80t('hexdump(1000) 10') dis", "n=1 a=0,4,0,0 r=0 s=hexdump(1000) 10"},
                {"p80t('dword(80) 4 en", nullptr},
                {"p80b(5A)", nullptr},
                {"p80b(5A) enable", "n=1 a=5a,1,1,0 r=0"},
                {"p80x en", nullptr},
            }});
}

// The first letter decides, so "cold" equals c, and no letter equals w. For r the argument is the
// letter itself, 0x72. In "resetc" the c is the character passed over, which leaves the default of
// 6.
TEST(ParserTest, Reset) {
  RunTable({"reset",
            ParseReset,
            {
                {"reset", "n=1 a=6,0,0,0 r=0"},
                {"reset w", "n=1 a=6,0,0,0 r=0"},
                {"reset c", "n=1 a=e,0,0,0 r=0"},
                {"reset cold", "n=1 a=e,0,0,0 r=0"},
                {"reset   r", "n=1 a=72,0,0,0 r=0"},
                {"resetc", "n=1 a=6,0,0,0 r=0"},  // the character after the name is passed over
                {"reset x", nullptr},
                {"reset 1", nullptr},
            }});
}

// The four characters are packed with the first in the highest byte: A, B, C, D are 41, 42, 43, 44
// and give 41424344. The closing parenthesis is not required, but an equals sign must be followed
// by a number.
TEST(ParserTest, SmcKey) {
  RunTable(
      {"smckeyinfo",
       ParseSmcKey,
       {
           {"smckeyinfo(ABCD)", "n=1 a=41424344,0,0,0 r=0"},
           {"smckey(ABCD) = 5", "n=1 a=41424344,0,0,0 r=0 =5"},
           {"smckey(STDK)=0x10", "n=1 a=5354444b,0,0,0 r=0 =10"},
           {"smckey(ABCD", "n=1 a=41424344,0,0,0 r=0"},
           {"smckey(A)B)", "n=1 a=41294229,0,0,0 r=0"},  // the four characters, whatever they are
           {"smckey(ABCD) =", nullptr},
           {"smckey(ABCD) = x", nullptr},
           {"smckey", nullptr},
       }});
}

}  // namespace
