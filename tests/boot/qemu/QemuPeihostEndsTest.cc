// Every end of a QEMU run that peihost run and peihost debug --image start, on the
// real image, with the words and the exit status each gives for it: the hand-off, a
// failure value, a reset, a power-off, QEMU's monitor quit, Ctrl-] q, a signal to
// peihost, and QEMU killed under it. Scripts tell these ends apart by the status.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "ImageEdit.h"
#include "boards/q35/Q35Board.h"
#include "platform/chipset/ChipsetPower.h"
#include "tests/helpers/PeihostProcess.h"
#include "tools/base/FileIo.h"

namespace {

using peihost::PeihostProcess;
using std::chrono::seconds;

const std::string HAND_OFF = "the firmware reached the DXE IPL hand-off";
const std::string RESET_OR_OFF = "the machine reset or powered off, or QEMU was quit";
const std::string PEIMS_NOT_RUN =
    std::string("the firmware ended the run with failure value 0x16: ") +
    BoardDebugExitText(DXE_IPL_EXIT_PEIMS_NOT_RUN);
// A status of 137 is also what the debug-exit value 0x44 gives.
const std::string KILLED = "QEMU was killed by signal 9 (Killed)";

// The image without DemoProducer: the boot reaches the hand-off with its consumer
// left behind, and the DXE IPL stand-in ends the run with 0x16.
const std::string &ImageLeavingAPeimBehind() {
  static const std::string Path = [] {
    const std::string Made =
        testing::TempDir() + "/q35-no-producer-ends-" + std::to_string(getpid()) + ".fd";
    peihost::FileWrite(Made, ImageWithout("DemoProducer"));
    return Made;
  }();
  return Path;
}

// The QEMU that Parent started.
pid_t QemuUnder(pid_t Parent) {
  DIR *Processes = opendir("/proc");
  pid_t Found = -1;
  while (dirent *Entry = Processes ? readdir(Processes) : nullptr) {
    if (std::string(Entry->d_name).find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream Stat(std::string("/proc/") + Entry->d_name + "/stat");
    std::string Text((std::istreambuf_iterator<char>(Stat)), std::istreambuf_iterator<char>());
    const size_t Name = Text.find(" ("), NameEnd = Text.rfind(") ");
    if (Name == std::string::npos || NameEnd == std::string::npos) continue;
    std::istringstream Rest(Text.substr(NameEnd + 2));
    std::string State;
    pid_t ParentOf = 0;
    Rest >> State >> ParentOf;
    if (ParentOf == Parent && Text.compare(Name + 2, 4, "qemu") == 0)
      Found = (pid_t)std::stol(Entry->d_name);
  }
  if (Processes) closedir(Processes);
  return Found;
}

// Types go at every prompt until the run ends.
void GoAtEveryPrompt(PeihostProcess &Run) {
  const auto Deadline = std::chrono::steady_clock::now() + seconds(120);
  while (!Run.Wait(std::chrono::milliseconds(0)) && std::chrono::steady_clock::now() < Deadline)
    if (Run.WaitForScreen("\r> ", std::chrono::milliseconds(200))) Run.Type("go\r");
}

bool AtTheFirstPrompt(PeihostProcess &Run) { return Run.WaitForScreen("\r> ", seconds(60)); }

// Text says Line, a whole line of its own.
bool SaysLine(const std::string &Text, const std::string &Line) {
  for (size_t At = Text.find(Line); At != std::string::npos; At = Text.find(Line, At + 1)) {
    const size_t End = At + Line.size();
    if ((At == 0 || Text[At - 1] == '\n') &&
        (End == Text.size() || Text[End] == '\r' || Text[End] == '\n'))
      return true;
  }
  return false;
}

struct RunEnd {
  const char *Name;
  std::function<const std::string &()> Image;
  std::function<void(PeihostProcess &)> Drive;
  int Status;
  std::string Words;  // after "peihost run: "
};

const std::string &TheImage() {
  static const std::string Path = Q35_IMAGE_PATH;
  return Path;
}

TEST(QemuRunEnds, EachEndOfTheRunHasItsWordsAndStatus) {
  const RunEnd Cases[] = {
      {"hand-off", TheImage, GoAtEveryPrompt, 0, HAND_OFF},
      {"failure value", ImageLeavingAPeimBehind, GoAtEveryPrompt, 1, PEIMS_NOT_RUN},
      {"reset", TheImage,
       [](PeihostProcess &Run) {
         if (AtTheFirstPrompt(Run)) Run.Type("reset\r");
       },
       0, RESET_OR_OFF},
      {"power-off", TheImage,
       [](PeihostProcess &Run) {
         if (AtTheFirstPrompt(Run)) Run.Type("shutdown\r");
       },
       0, RESET_OR_OFF},
      {"QEMU's monitor quit", TheImage,
       [](PeihostProcess &Run) {
         if (!AtTheFirstPrompt(Run)) return;
         Run.Type("\x1dm");
         if (Run.WaitForScreen("(qemu)", seconds(20))) Run.Type("quit\r");
       },
       0, RESET_OR_OFF},
      {"Ctrl-] q", TheImage,
       [](PeihostProcess &Run) {
         if (AtTheFirstPrompt(Run)) Run.Type("\x1dq");
       },
       0, "quit; QEMU stopped"},
      {"a signal", TheImage,
       [](PeihostProcess &Run) {
         if (AtTheFirstPrompt(Run)) Run.Signal(SIGTERM);
       },
       1, "stopped by a signal; QEMU stopped"},
      {"QEMU killed", TheImage,
       [](PeihostProcess &Run) {
         if (AtTheFirstPrompt(Run)) kill(QemuUnder(Run.Pid()), SIGKILL);
       },
       1, KILLED},
  };
  for (const RunEnd &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    PeihostProcess Run = PeihostProcess::OnTerminal({"run", "--no-build", "--image", Case.Image()});
    Case.Drive(Run);
    EXPECT_EQ(Run.Wait(seconds(60)), std::optional<int>(Case.Status)) << Run.Screen();
    EXPECT_TRUE(SaysLine(Run.Screen(), "peihost run: " + Case.Words)) << Run.Screen();
  }
}

struct DebugEnd {
  const char *Name;
  std::function<const std::string &()> Image;
  std::vector<std::string> Script;
  int Signal;  // sent to peihost once it has attached, 0 for none
  bool KillQemu;
  int Status;
  std::string Words;  // after "peihost debug: "
};

// The ends of the QEMU run a debug session on --image waited on: its continue to
// the hand-off or to a failure value, a reset request, a port write that powers
// the machine off, QEMU killed while continue waits, and a signal to peihost.
TEST(QemuDebugImageEnds, EachEndOfTheRunHasItsWordsAndStatus) {
  char PowerOff[16];
  std::snprintf(PowerOff, sizeof PowerOff, "0x%x", PM1_CONTROL_SLEEP_MASK);
  char Pm1Control[16];
  std::snprintf(Pm1Control, sizeof Pm1Control, "0x%x", ACPI_PM1_CONTROL_PORT);
  const DebugEnd Cases[] = {
      {"hand-off", TheImage, {"attach", ";", "continue"}, 0, false, 0, HAND_OFF},
      {"failure value",
       ImageLeavingAPeimBehind,
       {"attach", ";", "continue"},
       0,
       false,
       1,
       PEIMS_NOT_RUN},
      {"reset", TheImage, {"reset"}, 0, false, 0, RESET_OR_OFF},
      {"power-off", TheImage, {"outw", Pm1Control, PowerOff}, 0, false, 0, RESET_OR_OFF},
      {"QEMU killed", TheImage, {"attach", ";", "wait", "600"}, 0, true, 1, KILLED},
      {"a signal",
       TheImage,
       {"attach", ";", "wait", "600"},
       SIGTERM,
       false,
       1,
       "stopped by signal 15"},
  };
  for (const DebugEnd &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::vector<std::string> Words = {"debug", "--image", Case.Image()};
    Words.insert(Words.end(), Case.Script.begin(), Case.Script.end());
    PeihostProcess Debug = PeihostProcess::WithFiles(Words);
    if (Case.Signal || Case.KillQemu) {
      const auto Deadline = std::chrono::steady_clock::now() + seconds(60);
      while (Debug.Output().find("attached\n") == std::string::npos &&
             std::chrono::steady_clock::now() < Deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ASSERT_NE(Debug.Output().find("attached\n"), std::string::npos) << Debug.Errors();
      if (Case.Signal) Debug.Signal(Case.Signal);
      if (Case.KillQemu) kill(QemuUnder(Debug.Pid()), SIGKILL);
    }
    EXPECT_EQ(Debug.Wait(seconds(120)), std::optional<int>(Case.Status)) << Debug.Errors();
    EXPECT_TRUE(SaysLine(Debug.Errors(), "peihost debug: " + Case.Words)) << Debug.Errors();
  }
}

}  // namespace
