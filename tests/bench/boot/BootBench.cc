// How long QEMU takes from its start to the console's first prompt with the q35
// image, against the whole QEMU run of a null image (a reset vector that ends the
// run at once through the debug-exit port): what QEMU itself costs. The runs of
// the two alternate, so that a change in the host's load falls on both. Each is
// measured as a person's session meets it: QEMU started and its serial line
// connected by the host library that peihost run uses, the identify query
// answered as a terminal does.
//
// Usage: boot_bench IMAGE [RUNS]   (tests/bench/boot/run-boot-bench runs it)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "DebugExitPort.h"
#include "TerminalAnswers.h"
#include "tools/base/FileIo.h"
#include "tools/line/QemuRunner.h"

namespace {

using Clock = std::chrono::steady_clock;
using peihost::Milliseconds;

constexpr double HANDSHAKE_WINDOW_MS = 300;
constexpr double GOAL_RATIO = 3;
constexpr int DEFAULT_RUNS = 7;
constexpr Milliseconds RUN_LIMIT = std::chrono::seconds(60);

// The null image's exit value, and the status QEMU gives for it.
constexpr uint8_t NULL_EXIT_VALUE = 0x10;

double MillisecondsSince(Clock::time_point Start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - Start).count();
}

// 64 KiB of flash whose reset vector (16 bytes below its end) writes the exit
// value to the debug-exit port: mov al, value; out port, al; hlt.
peihost::Bytes NullImage() {
  peihost::Bytes Image(0x10000, 0xFF);
  const uint8_t ResetVector[] = {0xB0, NULL_EXIT_VALUE, 0xE6, (uint8_t)DEBUG_EXIT_PORT, 0xF4};
  std::copy(std::begin(ResetVector), std::end(ResetVector), Image.end() - 16);
  return Image;
}

double NullRun(const std::string &Path) {
  const Clock::time_point Start = Clock::now();
  peihost::QemuMachine Qemu(PEI_QEMU, Path);
  std::optional<int> Status;
  while (!(Status = Qemu.Wait(Milliseconds(0)))) {
    if (MillisecondsSince(Start) > RUN_LIMIT.count()) {
      throw std::runtime_error("the null image's QEMU run did not end");
    }
    usleep(200);
  }
  const double Elapsed = MillisecondsSince(Start);
  if (*Status != peihost::QemuDebugExitStatus(NULL_EXIT_VALUE)) {
    throw std::runtime_error("the null image's QEMU run ended with " + std::to_string(*Status));
  }
  return Elapsed;
}

struct ImageRun {
  double Query = 0;   // to the agent's first identify query
  double Prompt = 0;  // to the console's first prompt
};

ImageRun PromptRun(const std::string &Image) {
  ImageRun Run;
  const Clock::time_point Start = Clock::now();
  peihost::QemuMachine Qemu(PEI_QEMU, Image);
  peihost::SerialClient &Line = Qemu.Serial();
  TerminalAnswers Terminal;
  while (Terminal.Prompts == 0) {
    if (!Line.Poll(Milliseconds(5)) || MillisecondsSince(Start) > RUN_LIMIT.count()) {
      throw std::runtime_error("no console prompt; the line:\n" + Line.Received());
    }
    Terminal.Answer(Line);
    if (Run.Query == 0 && Terminal.Queries > 0) {
      Run.Query = MillisecondsSince(Start);
    }
  }
  Run.Prompt = MillisecondsSince(Start);
  Qemu.Stop();
  return Run;
}

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  const size_t Middle = Values.size() / 2;
  return Values.size() % 2 ? Values[Middle] : (Values[Middle - 1] + Values[Middle]) / 2;
}

void PrintFigure(const char *What, const std::vector<double> &Values) {
  std::printf("%-52s median %7.1f ms  (", What, Median(Values));
  for (size_t Index = 0; Index < Values.size(); Index++) {
    std::printf("%s%.1f", Index ? " " : "", Values[Index]);
  }
  std::printf(")\n");
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s IMAGE [RUNS]\n", argv[0]);
    return 2;
  }
  const std::string Image = argv[1];
  const int Runs = argc == 3 ? std::atoi(argv[2]) : DEFAULT_RUNS;
  if (Runs < 1) {
    std::fprintf(stderr, "%s: RUNS must be at least 1\n", argv[0]);
    return 2;
  }
  char Directory[] = "/tmp/boot-bench-XXXXXX";
  if (!mkdtemp(Directory)) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string NullPath = std::string(Directory) + "/null.fd";
  int Result = 0;
  try {
    peihost::FileWrite(NullPath, NullImage());
    std::vector<double> Null, Query, Prompt;
    for (int Run = 0; Run < Runs; Run++) {
      Null.push_back(NullRun(NullPath));
      const ImageRun Boot = PromptRun(Image);
      Query.push_back(Boot.Query);
      Prompt.push_back(Boot.Prompt);
    }
    PrintFigure("null image, the whole QEMU run:", Null);
    PrintFigure("image, QEMU start to the agent's identify query:", Query);
    PrintFigure("image, QEMU start to the first console prompt:", Prompt);
    const double Beyond = Median(Prompt) - HANDSHAKE_WINDOW_MS;
    const double Ratio = Beyond / Median(Null);
    std::printf(
        "(first prompt - %.0f ms handshake window) / null run = %.1f / %.1f = %.2f"
        " (goal: at most %.0f)\n",
        HANDSHAKE_WINDOW_MS, Beyond, Median(Null), Ratio, GOAL_RATIO);
  } catch (const std::exception &Error) {
    std::fprintf(stderr, "boot_bench: %s\n", Error.what());
    Result = 1;
  }
  unlink(NullPath.c_str());
  rmdir(Directory);
  return Result;
}
