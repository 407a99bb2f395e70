// The memory test in QEMU: the boot stops in the console at the bus-ratio
// assertion (QEMU's ratio MSR reads 0), where nothing yet lives above 16 MiB. The
// test attaches as a person's terminal, runs all seven tests over the 2 MiB chunk
// at 256 MiB (where the chunk tests print their progress line; the guest gets
// 512 MiB for it), then the pattern and the address test alone with what they
// left read back, and lets the boot go on to its hand-off. On the processor
// models without CLFLUSH or MFENCE the test says so and runs nothing; a range
// without a whole chunk says so too.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "tools/line/QemuRunner.h"
#include "tools/line/TerminalIdentify.h"

namespace {

constexpr int SoundHandOffExitStatus = 33;
// All seven tests over one chunk take about 10 s under TCG.
constexpr auto CommandTimeout = std::chrono::seconds(120);
const std::string Prompt = "\r> ";
constexpr uint32_t Chunk = 0x10000000;
constexpr uint32_t ChunkEnd = Chunk + 0x200000;

std::string Progress(uint32_t Address) {
  char Line[64];
  std::snprintf(Line, sizeof(Line), "testing location 0x%x // 0x%x \n", Address, ChunkEnd);
  return Line;
}

// The progress lines of a pass over the chunk one location at a time.
std::string LocationPass(bool Descending = false) {
  std::string Text;
  for (uint32_t Step = 0; Step < 0x20; Step++) {
    Text += Progress(Descending ? ChunkEnd - 0x10000 * (Step + 1) : Chunk + 0x10000 * Step);
  }
  return Text;
}

// A terminal on the QEMU serial line: identify queries get a person's
// terminal's answer, and a command's output is what came before the next prompt.
class ConsoleTerminal {
 public:
  explicit ConsoleTerminal(peihost::QemuMachine &Qemu) : Serial_(Qemu.Serial()) {}

  // Text up to the next prompt, the prompt not included; false on timeout.
  bool UntilPrompt(std::string *Text) {
    const auto Deadline = std::chrono::steady_clock::now() + CommandTimeout;
    while (std::chrono::steady_clock::now() < Deadline) {
      const std::string &All = Serial_.Received();
      for (size_t At = All.find(peihost::IDENTIFY_QUERY, Answered_); At != std::string::npos;
           At = All.find(peihost::IDENTIFY_QUERY, Answered_)) {
        Answered_ = At + peihost::IDENTIFY_QUERY.size();
        Serial_.Send(std::string(peihost::IDENTIFY_ANSWER_TERMINAL));
      }
      const size_t End = All.find(Prompt, Cursor_);
      if (End != std::string::npos) {
        *Text = All.substr(Cursor_, End - Cursor_);
        Cursor_ = End + Prompt.size();
        return true;
      }
      if (!Serial_.Poll(std::chrono::milliseconds(100)) && Serial_.Closed()) {
        return false;
      }
    }
    return false;
  }

  // The command's echo and output.
  bool Run(const std::string &Command, std::string *Output) {
    Serial_.Send(Command + "\r");
    return UntilPrompt(Output);
  }

 private:
  peihost::SerialClient &Serial_;
  size_t Answered_ = 0;
  size_t Cursor_ = 0;
};

TEST(QemuMemoryTest, AllSevenOverOneChunk) {
  peihost::QemuMachine Qemu(PEI_QEMU, Q35_IMAGE_PATH, {"-m", "512M"});
  ConsoleTerminal Console(Qemu);
  std::string Text;
  ASSERT_TRUE(Console.UntilPrompt(&Text)) << Qemu.Serial().Received();

  // Sound memory: the start messages and progress lines alone.
  ASSERT_TRUE(Console.Run("peimemtest(0x10000000, 0x10200000)", &Text)) << Text;
  const std::string AllSeven =
      "starting pattern test\n" + Progress(Chunk) + "starting address test\n" + Progress(Chunk) +
      "starting random test\n" + Progress(Chunk) + "finished a loop\n" +
      "starting Modulo20 test\n" + LocationPass() + LocationPass() +
      "starting Moving Inversions test\n" + LocationPass() + LocationPass(true) +
      "starting walking zero test\ninitializing memory to one...\n" + LocationPass() +
      "starting walking one test\ninitializing memory to zero...\n" + LocationPass();
  const size_t Output = Text.find("starting pattern test");
  ASSERT_NE(Output, std::string::npos) << Text;
  EXPECT_EQ(Text.substr(Output), AllSeven);

  ASSERT_TRUE(Console.Run("peimemtest(0x10000000, 0x10200000, 0)", &Text)) << Text;
  EXPECT_NE(Text.find("starting pattern test\n" + Progress(Chunk)), std::string::npos) << Text;
  EXPECT_EQ(Text.find("failure at"), std::string::npos) << Text;
  ASSERT_TRUE(Console.Run("dword(0x101FFFFC)", &Text)) << Text;
  EXPECT_NE(Text.find("0x101ffffc: 5a5a5a5a"), std::string::npos) << Text;  // the last pattern

  ASSERT_TRUE(Console.Run("peimemtest(0x10000000, 0x10200000, 1)", &Text)) << Text;
  EXPECT_NE(Text.find("starting address test\n" + Progress(Chunk)), std::string::npos) << Text;
  EXPECT_EQ(Text.find("failure at"), std::string::npos) << Text;
  ASSERT_TRUE(Console.Run("dword(0x10123454)", &Text)) << Text;
  EXPECT_NE(Text.find("0x10123454: 10123454"), std::string::npos) << Text;

  // The memory the test wrote was free: the boot goes on to a sound hand-off.
  Qemu.Serial().Send("go\r");
  const std::optional<int> Status = Qemu.Wait(CommandTimeout);
  EXPECT_EQ(Status.value_or(-1), SoundHandOffExitStatus) << Qemu.Serial().Received();
}

// qemu32 has no CLFLUSH, pentium3 no MFENCE either: both raise #UD under QEMU. The
// test says so and runs nothing, so no fault comes and the MTRR pair the window
// would take (0x200/0x201) keeps what the boot left in it.
TEST(QemuMemoryTest, ProcessorsWithoutClflushOrMfenceRunNothingAndKeepTheMtrrs) {
  for (const char *Cpu : {"qemu32", "pentium3"}) {
    SCOPED_TRACE(Cpu);
    peihost::QemuMachine Qemu(PEI_QEMU, Q35_IMAGE_PATH, {"-cpu", Cpu});
    ConsoleTerminal Console(Qemu);
    std::string Text;
    ASSERT_TRUE(Console.UntilPrompt(&Text)) << Qemu.Serial().Received();
    std::string Before;
    ASSERT_TRUE(Console.Run("msr(200) 2", &Before)) << Before;
    ASSERT_NE(Before.find("0x00000200: "), std::string::npos) << Before;

    ASSERT_TRUE(Console.Run("peimemtest(8000000, 8200000, 0)", &Text)) << Text;
    EXPECT_NE(Text.find("quitting, clflush or mfence not supported\n"), std::string::npos) << Text;
    EXPECT_EQ(Text.find("starting"), std::string::npos) << Text;
    EXPECT_EQ(Text.find("Exception"), std::string::npos) << Text;
    std::string After;
    ASSERT_TRUE(Console.Run("msr(200) 2", &After)) << After;
    EXPECT_EQ(After, Before);

    Qemu.Serial().Send("go\r");
    EXPECT_EQ(Qemu.Wait(CommandTimeout).value_or(-1), SoundHandOffExitStatus)
        << Qemu.Serial().Received();
  }
}

// 1 MiB to 3 MiB holds no whole 2 MiB chunk: one line says nothing was tested,
// where the address test's start message stood over nothing.
TEST(QemuMemoryTest, ARangeWithoutAWholeChunkSaysSo) {
  peihost::QemuMachine Qemu(PEI_QEMU, Q35_IMAGE_PATH);
  ConsoleTerminal Console(Qemu);
  std::string Text;
  ASSERT_TRUE(Console.UntilPrompt(&Text)) << Qemu.Serial().Received();
  ASSERT_TRUE(Console.Run("peimemtest(100000, 300000, 1)", &Text)) << Text;
  EXPECT_EQ(Text,
            "peimemtest(100000, 300000, 1)\n"
            "no whole 2 MiB chunk below 4 GiB in the range, nothing tested\n");
  Qemu.Serial().Send("go\r");
  EXPECT_EQ(Qemu.Wait(CommandTimeout).value_or(-1), SoundHandOffExitStatus)
      << Qemu.Serial().Received();
}

}  // namespace
