// The memory test in QEMU: the boot stops in the console at the bus-ratio
// assertion (QEMU's ratio MSR reads 0), where nothing yet lives above 16 MiB. The
// test attaches as a person's terminal, runs the pattern and the address test
// over one 2 MiB chunk there, and lets the boot go on to its hand-off.
//
// Waits for the image's agent to run the console; until then it is disabled.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tools/lib/QemuRunner.h"
#include "tools/lib/TerminalIdentify.h"

namespace {

constexpr int SoundHandOffExitStatus = 33;
constexpr auto CommandTimeout = std::chrono::seconds(60);
const std::string Prompt = "\r> ";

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

TEST(QemuMemoryTest, DISABLED_PatternAndAddressTestsOverOneChunk) {
  peihost::QemuMachine Qemu(PEI_QEMU, Q35_IMAGE_PATH);
  ConsoleTerminal Console(Qemu);
  std::string Text;
  ASSERT_TRUE(Console.UntilPrompt(&Text)) << Qemu.Serial().Received();

  ASSERT_TRUE(Console.Run("peimemtest(0x4000000, 0x4200000, 0)", &Text)) << Text;
  EXPECT_NE(Text.find("starting pattern test\ntesting location 0x4000000 // 0x4200000 \n"),
            std::string::npos)
      << Text;
  EXPECT_EQ(Text.find("failure at"), std::string::npos) << Text;

  ASSERT_TRUE(Console.Run("peimemtest(0x4000000, 0x4200000, 1)", &Text)) << Text;
  EXPECT_NE(Text.find("starting address test\ntesting location 0x4000000 // 0x4200000 \n"),
            std::string::npos)
      << Text;
  EXPECT_EQ(Text.find("failure at"), std::string::npos) << Text;

  // The memory the test wrote was free: the boot goes on to a sound hand-off.
  Qemu.Serial().Send("go\r");
  const std::optional<int> Status = Qemu.Wait(CommandTimeout);
  EXPECT_EQ(Status.value_or(-1), SoundHandOffExitStatus) << Qemu.Serial().Received();
}

}  // namespace
