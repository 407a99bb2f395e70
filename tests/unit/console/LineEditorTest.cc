// The line editor as a person's terminal sees it: keys typed, the bytes echoed,
// the line left in the context.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/prompt/Console.h"
#include "tests/unit/console/ConsoleTestBed.h"
#include "tests/unit/remote/RemoteWire.h"

namespace {

using console_test::ConsoleBed;
using console_test::Visible;

const std::string BEL = "\x07";
// BS serves twice: typed, it is the backspace key; echoed, it moves the terminal's cursor one
// column left and erases nothing.
const std::string BS = "\x08";
const std::string ESC = "\x1B";
// These are built from ESC at start-up, and the strings of one file are constructed in order of
// definition, so ESC has to stay above this line.
const std::string Up = ESC + "[A", Down = ESC + "[B", Right = ESC + "[C", Left = ESC + "[D";
const std::string CtrlA = "\x01", CtrlE = "\x05";

std::string Times(const std::string &Text, int Count) {
  std::string Result;
  for (int Index = 0; Index < Count; Index++) {
    Result += Text;
  }
  return Result;
}

// The conversion to a string stops at the first NUL, so what lies behind the text is not compared
// here.
std::string LineOf(ConsoleBed &Bed) { return Bed.Line().CommandLine; }

struct EditCase {
  const char *Name;
  std::string Typed;
  std::string Echoed;
  std::string Line;  // what the line holds when the keys are used up
};

TEST(LineEditorTest, KeysAndWhatTheTerminalReceives) {
  // 79 characters are the most the line takes; the cases below try one more at the end and one at
  // the start.
  const std::string Full(79, 'k');
  // An echo can be checked by following the cursor, columns counted from 0. In "backspace in the
  // middle", "abcd" and two left arrows leave it at 2; BS, space, BS blank the b and leave it at
  // 1; "cd" and a space redraw the tail and cover the old d, ending at 4; three BS return it to 1.
  // The NUL case gives its length because a string made from a plain literal would end at the NUL.
  const EditCase Cases[] = {
      {"plain text", "dword(1000)", "dword(1000)", "dword(1000)"},
      {"the 80th character rings", Full + "z", Full + BEL, Full},
      {"a full line takes nothing at its start either", Full + CtrlA + "z",
       Full + Times(BS, 79) + BEL, Full},
      {"insert at the start", "ab" + CtrlA + "x", "ab" + BS + BS + "xab" + BS + BS, "xab"},
      {"insert after the inserted character", "ab" + CtrlA + "xy",
       "ab" + BS + BS + "xab" + BS + BS + "yab" + BS + BS, "xyab"},
      {"ESC ESC blanks the line", "abc" + ESC + ESC, "abc" + Times(BS, 3) + "   " + Times(BS, 3),
       ""},
      {"ESC ESC from the middle", "abc" + Left + ESC + ESC,
       "abc" + BS + Times(BS, 2) + "   " + Times(BS, 3), ""},
      {"backspace at the end", "abc" + BS, "abc" + BS + " " + BS + " " + BS, "ab"},
      {"backspace in the middle", "abcd" + Left + Left + BS,
       "abcd" + BS + BS + BS + " " + BS + "cd" + " " + BS + BS + BS, "acd"},
      {"backspace at the start rings", "ab" + CtrlA + BS, "ab" + BS + BS + BEL, "ab"},
      {"Ctrl-E echoes the rest", "abc" + CtrlA + CtrlE, "abc" + Times(BS, 3) + "abc", "abc"},
      {"right arrow moves over a character", "ab" + CtrlA + Right, "ab" + BS + BS + "a", "ab"},
      {"right arrow at the end rings", "ab" + Right, "ab" + BEL, "ab"},
      {"left arrow at the start rings", Left, BEL, ""},
      {"up with no history rings", Up, BEL, ""},
      {"down when not browsing rings", Down, BEL, ""},
      {"unknown escapes are swallowed", ESC + "x" + ESC + "[Z" + ESC + "[" + ESC + "q", "q", "q"},
      {"DEL, TAB and high bytes are characters", "a\x7F\t\x80\xFF", "a\x7F\t\x80\xFF",
       "a\x7F\t\x80\xFF"},
      {"a NUL is refused like a character that does not fit", std::string("a\0b", 3),
       "a" + BEL + "b", "ab"},
  };
  for (const EditCase &C : Cases) {
    ConsoleBed Bed;
    auto Result = Bed.ReadLine(C.Typed);
    // No case types Enter, so the editor still wants keys when they run out, and the line can be
    // examined half-edited.
    EXPECT_TRUE(Result.OutOfInput()) << C.Name;
    EXPECT_EQ(Visible(Result.Line), Visible(C.Echoed)) << C.Name;
    EXPECT_EQ(Visible(LineOf(Bed)), Visible(C.Line)) << C.Name;
  }
}

TEST(LineEditorTest, EnterEndsTheLineWithALineFeed) {
  for (const char *End : {"\r", "\n"}) {
    ConsoleBed Bed;
    auto Result = Bed.ReadLine(std::string("go") + End + "more");
    EXPECT_TRUE(Result.Resumed());
    // Either key is echoed as a line feed, and neither is stored in the line.
    EXPECT_EQ(Result.Line, "go\n");
    EXPECT_EQ(LineOf(Bed), "go");
    EXPECT_EQ(Bed.Machine.SerialPending(), 4u);  // the rest waits for the next line
  }
}

TEST(LineEditorTest, TheLineAreaIsClearedBeforeEachLine) {
  ConsoleBed Bed;
  // A non-zero fill makes a byte that was not cleared show up in the loop below.
  std::memset(&Bed.Line(), 0x5A, sizeof(CONSOLE_LINE));
  Bed.ReadLine("ab\r");
  EXPECT_EQ(LineOf(Bed), "ab");
  const uint8_t *Bytes = reinterpret_cast<const uint8_t *>(&Bed.Line());
  // The text sits at the start of the structure, so bytes 0 and 1 hold "ab"; the rest, parsed
  // arguments included, must be zero.
  for (size_t Index = 2; Index < sizeof(CONSOLE_LINE); Index++) {
    ASSERT_EQ(Bytes[Index], 0) << Index;
  }
}

// A frame start in the middle of a line: the line is dropped (and blanked on the
// terminal), the request read and answered; the editor goes on unless the request
// resumed the interrupted code.
TEST(LineEditorTest, AFrameStartHandsTheLineToTheRemoteProtocol) {
  remote_test::Request Version;
  Version.Command = REMOTE_GET_VERSION;
  remote_test::Request Continue;
  Continue.Command = REMOTE_CONTINUE;
  Continue.Data = remote_test::Data().U32(0);

  // Both halves of the test share this bed: the history count at the end relies on "c" having been
  // entered in the first half.
  ConsoleBed Bed;
  auto Result = Bed.ReadLine("ab" + remote_test::Framed(Version) + "c\r");
  remote_test::Line Out = remote_test::SplitLine(Result.Line);
  EXPECT_EQ(Visible(Out.Text), Visible("ab" + Times(BS, 2) + "  " + Times(BS, 2) + "c\n"));
  ASSERT_EQ(Out.Packets.size(), 1u);
  EXPECT_EQ(Out.Packets[0].Header.CommandCode, REMOTE_GET_VERSION | REMOTE_REPLY_BIT);
  EXPECT_EQ(LineOf(Bed), "c");
  EXPECT_EQ(Bed.Context().ConsoleExit, 0);

  Result = Bed.ReadLine("xy" + remote_test::Framed(Continue) + "ignored\r");
  EXPECT_TRUE(Result.Resumed());
  Out = remote_test::SplitLine(Result.Line);
  ASSERT_EQ(Out.Packets.size(), 1u);
  EXPECT_EQ(Out.Packets[0].Header.CommandCode, REMOTE_CONTINUE | REMOTE_REPLY_BIT);
  EXPECT_EQ(LineOf(Bed), "");
  EXPECT_EQ(Bed.Context().ConsoleExit, 1);
  EXPECT_EQ(Bed.Context().History.HistoryCount, 1);  // only "c": nothing for the packets
  EXPECT_EQ(Bed.Machine.SerialPending(), 8u);        // "ignored\r" waits for the next line
}

}  // namespace
