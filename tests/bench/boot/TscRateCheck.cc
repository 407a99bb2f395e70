// Boots the image to its hand-off report again and again and prints the
// time-stamp rate each report gives ("tsc ticks-per-ms=N"), with how far the
// figures spread: (largest - smallest) / median. Under QEMU the counter runs at
// the host's fixed rate, so every boot should find the same figure, however
// loaded the host is (tests/bench/boot/run-tsc-rate-check loads it).
//
// Usage: tsc_rate_check IMAGE [BOOTS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "TerminalAnswers.h"
#include "tools/line/QemuRunner.h"

namespace {

using peihost::Milliseconds;

constexpr int DEFAULT_BOOTS = 10;
constexpr Milliseconds BOOT_LIMIT = std::chrono::seconds(120);
const std::string RateField = "tsc ticks-per-ms=";

// One boot, "go" at every prompt, to the end of the QEMU run; the report's figure.
unsigned long BootRate(const std::string &Image) {
  peihost::QemuMachine Qemu(PEI_QEMU, Image);
  peihost::SerialClient &Line = Qemu.Serial();
  TerminalAnswers Terminal{"go"};
  const auto Deadline = std::chrono::steady_clock::now() + BOOT_LIMIT;
  while (Line.Poll(Milliseconds(10)) && std::chrono::steady_clock::now() < Deadline) {
    Terminal.Answer(Line);
  }
  const std::optional<int> Status = Qemu.Wait(std::chrono::seconds(10));
  const std::string &Text = Line.Received();
  const size_t At = Text.find(RateField);
  if (!Status || At == std::string::npos) {
    throw std::runtime_error("no hand-off report with the rate; the line:\n" + Text);
  }
  return std::strtoul(Text.c_str() + At + RateField.size(), nullptr, 10);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s IMAGE [BOOTS]\n", argv[0]);
    return 2;
  }
  const int Boots = argc == 3 ? std::atoi(argv[2]) : DEFAULT_BOOTS;
  if (Boots < 1) {
    std::fprintf(stderr, "%s: BOOTS must be at least 1\n", argv[0]);
    return 2;
  }
  try {
    std::vector<unsigned long> Rates;
    for (int Boot = 0; Boot < Boots; Boot++) {
      Rates.push_back(BootRate(argv[1]));
      std::printf("boot %2d: tsc ticks-per-ms=%lu\n", Boot + 1, Rates.back());
      std::fflush(stdout);
    }
    std::vector<unsigned long> Sorted = Rates;
    std::sort(Sorted.begin(), Sorted.end());
    const double Median = Sorted.size() % 2
                              ? Sorted[Sorted.size() / 2]
                              : (Sorted[Sorted.size() / 2 - 1] + Sorted[Sorted.size() / 2]) / 2.0;
    std::printf("median %.0f, smallest %lu, largest %lu: spread %.3f %% of the median\n", Median,
                Sorted.front(), Sorted.back(), 100.0 * (Sorted.back() - Sorted.front()) / Median);
  } catch (const std::exception &Error) {
    std::fprintf(stderr, "tsc_rate_check: %s\n", Error.what());
    return 1;
  }
  return 0;
}
