// The console on the real image in QEMU: the agent stops at the bus-ratio
// assertion of every boot and the test, as the terminal, types command lines at
// its prompts. What the commands print is what QEMU's machine really holds;
// bootlog replays the ring; a locked image (another unlock value than its
// marker) changes nothing; noise on the line at power-on does not keep the
// terminal from being found. (The execution and port-80 commands are the agent's
// QEMU tests.)
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ImageEdit.h"
#include "Q35FlashMap.h"
#include "QemuBoot.h"
#include "RomVersionBannerText.h"
#include "tools/base/FileIo.h"
#include "tools/line/QemuRunner.h"
#include "tools/line/TerminalIdentify.h"

namespace {

constexpr int SoundHandOffExitStatus = 33;
const std::string Prompt = "\r> ";

// The output of the console line typed as Line, up to the next prompt.
std::string Answer(const BootCapture &Boot, const std::string &Line, size_t Occurrence = 0) {
  size_t At = 0;
  for (size_t Seen = 0;; Seen++) {
    At = Boot.Serial.find(Prompt + Line + "\n", At);
    if (At == std::string::npos) {
      return "[no prompt with " + Line + "]";
    }
    if (Seen == Occurrence) {
      break;
    }
    At++;
  }
  const size_t Start = At + Prompt.size() + Line.size() + 1;
  const size_t End = Boot.Serial.find(Prompt, Start);
  return Boot.Serial.substr(Start, End == std::string::npos ? std::string::npos : End - Start);
}

size_t Count(const std::string &Text, const std::string &Part) {
  size_t Found = 0;
  for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) {
    Found++;
  }
  return Found;
}

std::string Hex8(uint32_t Value) {
  char Text[16];
  std::snprintf(Text, sizeof(Text), "%08x", Value);
  return Text;
}

// The image with its unlock marker changed, so that it no longer matches the
// value the agent compares it with; removed with the object.
struct LockedImage {
  std::string Path = testing::TempDir() + "/q35-console-locked-" + std::to_string(getpid()) + ".fd";
  LockedImage() {
    Bytes Image = BuiltImage();
    At(Image, 0xFFFFFF80u)[0] ^= 0xFF;
    peihost::FileWrite(Path, Image);
  }
  ~LockedImage() { std::remove(Path.c_str()); }
};

std::string Context(const BootCapture &Boot) { return "\nthe line:\n" + Boot.Serial; }

TEST(QemuConsole, ReadsShowWhatTheMachineHolds) {
  const Bytes Image = BuiltImage();
  uint32_t Reset[4];
  std::memcpy(Reset, Image.data() + Image.size() - 16, sizeof(Reset));
  const BootCapture Boot =
      QemuBootImage(Q35_IMAGE_PATH, {},
                    {"dpci(0, 1f, 0, 0)", "pci(0, 1f, 0, 8)", "dword(fffffff0) 4",
                     "hexdump(ffffff80) 8", "msr(1b)", "port(92)", "rtc(32)", "go"});
  EXPECT_EQ(Boot.ExitStatus, SoundHandOffExitStatus) << Context(Boot);
  // The LPC bridge: Intel's vendor number and the ICH9's device, its revision.
  EXPECT_EQ(Answer(Boot, "dpci(0, 1f, 0, 0)"), "0x8000f800: 29188086 \n");
  EXPECT_EQ(Answer(Boot, "pci(0, 1f, 0, 8)"), "0x8000f808: 02 \n");
  // The flash's last 16 bytes are the reset vector's, as the image file holds them.
  EXPECT_EQ(Answer(Boot, "dword(fffffff0) 4"), "0xfffffff0: " + Hex8(Reset[0]) + " " +
                                                   Hex8(Reset[1]) + " " + Hex8(Reset[2]) + " " +
                                                   Hex8(Reset[3]) + " \n");
  EXPECT_EQ(Answer(Boot, "hexdump(ffffff80) 8"),
            "0xffffff80: 44 42 55 4e 4c 4f 43 4b " + std::string(24, ' ') + "|DBUNLOCK        |\n");
  EXPECT_EQ(Answer(Boot, "msr(1b)"), "0x0000001b: 00000000fee00900 \n");  // the APIC base
  EXPECT_EQ(Answer(Boot, "port(92)"), "0x00000092: 02 \n");               // A20 on
  EXPECT_EQ(Answer(Boot, "rtc(32)"), "0x00000032: 20 \n");                // the century, BCD
}

// The 4096-byte ring, oldest first: zeros where nothing was written, then the
// first stop's report and rominfo's banner; the rules and prompts are not in it.
TEST(QemuConsole, BootlogReplaysTheRing) {
  const BootCapture Boot = QemuBootImage(Q35_IMAGE_PATH, {}, {"rominfo", "bootlog", "go"});
  EXPECT_EQ(Boot.ExitStatus, SoundHandOffExitStatus) << Context(Boot);
  const std::string Replay = Answer(Boot, "bootlog");
  ASSERT_EQ(Replay.size(), 4096u + 1) << Context(Boot);
  const std::string Ring = Replay.substr(Replay.find_first_not_of('\0'));
  EXPECT_EQ(Ring.substr(0, 22), "\nException 3 occurred\n") << Ring;
  EXPECT_EQ(Count(Ring, PEI_ROM_VERSION_BANNER_TEXT), 2u);
  EXPECT_EQ(Ring.find("\r> "), std::string::npos);
}

// What the board's PEIMs print through the agent, replayed at a stop on the DXE
// IPL PEIM's entry (after the demo producer ran): the debug message went through
// the console output, so the ring keeps it; the debug code's line went straight
// to the port, so the ring does not, though the line carried both.
TEST(QemuConsole, BootlogKeepsThePeimsConsoleTextNotTheirStatusCodes) {
  Bytes Image = BuiltImage();
  EFI_FFS_FILE_HEADER *DxeIpl = FileIn(Image, Q35_SECOND_FV_BASE, gQ35DxeIplFileGuid);
  ASSERT_NE(DxeIpl, nullptr);
  const uint32_t Entry = TeEntryAddress(Image, DxeIpl);
  const BootCapture Boot = QemuBootImage(
      Q35_IMAGE_PATH, {}, {"br[0] = 0x" + Hex8(Entry) + " exe en", "go", "bootlog", "go"});
  EXPECT_EQ(Boot.ExitStatus, SoundHandOffExitStatus) << Context(Boot);
  const std::string Message = "demo-producer: PPI 1FF037C4-8706-4FBB-8343-B88F462CFA6F built";
  const std::string Record = "demo-producer: the PPI takes 3 pool blocks, 60 bytes\r\n";
  EXPECT_EQ(Count(Boot.Serial, Message), 2u) << "on the line, then in the replay";
  EXPECT_EQ(Count(Boot.Serial, Record), 1u);
  const std::string Replay = Answer(Boot, "bootlog");
  EXPECT_EQ(Count(Replay, Message), 1u) << Context(Boot);
  EXPECT_EQ(Count(Replay, "the PPI takes"), 0u);
  EXPECT_EQ(Count(Replay, "dxe-ipl: "), 0u) << "the hand-off comes after the stop";
}

// State-changing commands and a read that shows their effect, typed unlocked and
// locked: locked, every read shows the state the boot had; go still resumes.
TEST(QemuConsole, ALockedImageRefusesEveryChange) {
  struct Change {
    std::string Command;
    std::string Read;
    bool Prints = false;  // the command shows something even when it changes nothing
  };
  const std::vector<Change> Changes = {
      {"dword(100000) = 5a5a5a5a", "dword(100000)"},
      {"qword(100000) = 1", "qword(100000)"},
      {"word(100000) = 1", "qword(100000)"},
      {"byte(100000) = 1", "qword(100000)"},
      {"peimemtest(8000000, 8200000, 1)", "dword(8000000)"},
      {"msr(277) = 0", "msr(277)"},
      {"rtc(40) = 5a", "rtc(40)"},
      {"br[1] = 1000 exe en", "br[1]"},
      // The port-80 watch holds slot 3.
      {"disable[3]", "br[3]"},
      {"remove[3]", "br[3]"},
      {"p80s dis", "br[3]"},
      {"p80b(1001ffff) dis", "br[3]"},
      {"dff(421)", "dff"},
      {"nmi enable", "dff"},
      {"memchannel(2) dis", "memchannel"},
      {"pageinfo(1000) np", "pageinfo(1000)", true},
      {"istep", "state"},
      {"unroll", "state"},
      {"dxebreak", "state"},
      {"reset", "state"},
      {"shutdown", "state"},
  };
  auto LinesOf = [&](bool WithChanges) {
    std::vector<std::string> Lines;
    for (const Change &C : Changes) {
      if (WithChanges) {
        Lines.push_back(C.Command);
      }
      Lines.push_back(C.Read);
    }
    Lines.push_back("go");
    return Lines;
  };
  const LockedImage Image;
  const BootCapture Untouched = QemuBootImage(Image.Path, {}, LinesOf(false));
  const BootCapture Locked = QemuBootImage(Image.Path, {}, LinesOf(true));
  EXPECT_EQ(Locked.ExitStatus, SoundHandOffExitStatus) << Context(Locked);
  for (size_t Index = 0; Index < Changes.size(); Index++) {
    const Change &C = Changes[Index];
    if (!C.Prints) {
      EXPECT_EQ(Answer(Locked, C.Command), "") << C.Command;
    }
    // The same read in both runs is the Index-th of its kind.
    size_t Occurrence = 0;
    for (size_t Before = 0; Before < Index; Before++) {
      Occurrence += Changes[Before].Read == C.Read;
    }
    // Of a stop only which exception it is: registers may hold time stamps.
    auto Shown = [&](const BootCapture &Boot) {
      const std::string Text = Answer(Boot, C.Read, Occurrence);
      return C.Read == "state" ? Text.substr(0, Text.find("CS ")) : Text;
    };
    EXPECT_EQ(Shown(Locked), Shown(Untouched)) << C.Command;
  }

  EXPECT_NE(Answer(Locked, "dword(100000)"), "0x00100000: 5a5a5a5a \n");

  // Unlocked the same commands do change what the reads show (a few of them).
  const BootCapture Unlocked = QemuBootImage(
      Q35_IMAGE_PATH, {},
      {"dword(100000) = 5a5a5a5a", "dword(100000)", "msr(277) = 0", "msr(277)",
       "peimemtest(8000000, 8200000, 1)", "dword(8000000)", "disable[3]", "br[3]", "go"});
  EXPECT_EQ(Answer(Unlocked, "dword(100000)"), "0x00100000: 5a5a5a5a \n");
  EXPECT_EQ(Answer(Unlocked, "msr(277)"), "0x00000277: 0000000000000000 \n");
  EXPECT_EQ(Answer(Unlocked, "dword(8000000)"), "0x08000000: 08000000 \n") << "the address test";
  EXPECT_EQ(Answer(Unlocked, "br[3]"), "[3]: 0x00000080 io  valid   disabled\n");
}

// What a terminal sends, written from a thread of its own in the order given, so
// that the test reads the line and answers while QEMU has not yet taken what
// went before (a socket holds less than 64 KiB): the answers wait behind it, as a
// real terminal's would. Finish returns once the write in progress is done (or
// has failed because QEMU has gone); what is still queued is dropped.
class LineSender {
 public:
  explicit LineSender(peihost::Transport &Line) : Line_(Line), Thread_([this] { Run(); }) {}
  ~LineSender() { Finish(); }
  void Send(std::string Bytes) {
    std::lock_guard<std::mutex> Hold(Lock_);
    Queue_.push_back(std::move(Bytes));
    Ready_.notify_one();
  }
  void Finish() {
    {
      std::lock_guard<std::mutex> Hold(Lock_);
      Done_ = true;
    }
    Ready_.notify_one();
    if (Thread_.joinable()) {
      Thread_.join();
    }
  }

 private:
  void Run() {
    for (;;) {
      std::string Next;
      {
        std::unique_lock<std::mutex> Hold(Lock_);
        Ready_.wait(Hold, [this] { return Done_ || !Queue_.empty(); });
        if (Done_) {
          return;
        }
        Next = std::move(Queue_.front());
        Queue_.pop_front();
      }
      try {
        Line_.Write(Next);
      } catch (const std::exception &) {
        return;
      }
    }
  }
  peihost::Transport &Line_;
  std::mutex Lock_;
  std::condition_variable Ready_;
  std::deque<std::string> Queue_;
  bool Done_ = false;
  std::thread Thread_;
};

// 64 KiB of noise on the line at power-on, then a terminal that answers each
// identify query as peihost's does. Every probe drops what waits on the line
// before it asks, up to 16 KiB, so the terminal is found in a handful of probes
// (a few more on a host too loaded to hand the noise over within the drain's
// 10 ms) once QEMU has handed the noise over. A probe that dropped only the
// FIFO's worth took the noise some fifteen bytes a probe: thousands of probes,
// each answer queued behind the noise and typed at the console afterwards. The
// time taken is reported, not asserted.
TEST(QemuConsole, NoiseOnTheLineAtPowerOnDoesNotHoldTheTerminalBack) {
  std::string Noise(64 * 1024, '\0');
  std::mt19937 Random(0x5EED);
  for (char &Byte : Noise) {
    do {
      Byte = (char)(Random() & 0xFF);
    } while (Byte == 0x1B);  // no answer can start inside it
  }
  peihost::QemuMachine Qemu(PEI_QEMU, Q35_IMAGE_PATH);
  const auto Start = std::chrono::steady_clock::now();
  LineSender Terminal(Qemu.Serial().Line());
  Terminal.Send(Noise);
  peihost::IdentifyResponder Responder;
  size_t Seen = 0;
  size_t Probes = 0;
  const auto Deadline = Start + std::chrono::seconds(240);
  bool Prompted = false;
  while (!Prompted && std::chrono::steady_clock::now() < Deadline) {
    if (!Qemu.Serial().Poll(std::chrono::milliseconds(20)) && Qemu.Serial().Closed()) {
      break;
    }
    const std::string &All = Qemu.Serial().Received();
    size_t Queries = 0;
    for (size_t At = All.find(peihost::IDENTIFY_QUERY, Seen); At != std::string::npos;
         At = All.find(peihost::IDENTIFY_QUERY, Seen)) {
      Seen = At + peihost::IDENTIFY_QUERY.size();
      Queries++;
    }
    Probes += Queries;
    if (Queries != 0) {
      Terminal.Send(Responder.Respond(Queries, peihost::IDENTIFY_ANSWER_TERMINAL));
    }
    Prompted = All.find(Prompt) != std::string::npos;
  }
  const double Seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  if (!Prompted) {
    Qemu.Stop();  // the noise may still be waiting to go
  }
  Terminal.Finish();
  ASSERT_TRUE(Prompted) << Probes << " probes in " << Seconds << " s";
  std::fprintf(stderr, "note: the first prompt came %.2f s after 64 KiB of noise, %zu probes\n",
               Seconds, Probes);
  EXPECT_LE(Probes, 32u);
  EXPECT_NE(Qemu.Serial().Received().find("Exception 3 occurred"), std::string::npos);
  Qemu.Serial().Send("go\r");
  EXPECT_EQ(Qemu.Wait(std::chrono::seconds(60)).value_or(-1), SoundHandOffExitStatus)
      << Qemu.Serial().Received();
}

}  // namespace
