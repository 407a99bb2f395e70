// One boot through the host library's QEMU runner: the serial line on a socket
// that QEMU serves with wait=on, so the firmware starts only once we listen. The
// test is the terminal on that line: it answers each identify query as a
// person's terminal does and types a line at each console prompt.
#include <chrono>
#include <exception>
#include <sstream>

#include "QemuBoot.h"
#include "tools/line/QemuRunner.h"
#include "tools/line/TerminalIdentify.h"

namespace {

// Under TCG a boot takes well under a second; the margin is for loaded machines.
constexpr peihost::Milliseconds RunTimeout = std::chrono::seconds(60);
constexpr peihost::Milliseconds PollInterval{5};
const std::string ConsolePrompt = "\r> ";

size_t Count(const std::string &Text, const std::string_view Part) {
  size_t Found = 0;
  for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) {
    Found++;
  }
  return Found;
}

// Answers what has arrived: each new identify query, each new prompt.
void Converse(peihost::SerialClient &Line, const std::vector<std::string> &ConsoleLines,
              BootCapture &Capture) {
  const std::string &Received = Line.Received();
  for (size_t Queries = Count(Received, peihost::IDENTIFY_QUERY); Capture.Queries < Queries;
       Capture.Queries++) {
    Line.Send(std::string(peihost::IDENTIFY_ANSWER_TERMINAL));
  }
  for (size_t Prompts = Count(Received, ConsolePrompt); Capture.Prompts < Prompts;
       Capture.Prompts++) {
    const size_t Next = Capture.Prompts;
    Line.Send((Next < ConsoleLines.size() ? ConsoleLines[Next] : std::string("go")) + "\r");
  }
}

}  // namespace

BootCapture QemuBootImage(const std::string &Image, const std::vector<std::string> &Extra,
                          const std::vector<std::string> &ConsoleLines) {
  BootCapture Capture;
  Capture.Ran = true;
  try {
    peihost::QemuMachine Qemu(PEI_QEMU, Image, Extra);
    const auto Deadline = std::chrono::steady_clock::now() + RunTimeout;
    std::optional<int> Status;
    while (!(Status = Qemu.Wait(peihost::Milliseconds(0))) &&
           std::chrono::steady_clock::now() < Deadline) {
      Qemu.Serial().Poll(PollInterval);
      Converse(Qemu.Serial(), ConsoleLines, Capture);
    }
    Capture.ExitStatus = Status ? *Status : Qemu.Stop();
    Capture.Serial = Qemu.Serial().Received();
    if (!Status) {
      Capture.Serial += "\n[QEMU did not exit; stopped]\n" + Qemu.Messages();
    }
  } catch (const std::exception &Error) {
    Capture.Serial = std::string("[QEMU could not be run: ") + Error.what() + "]";
  }
  Capture.Report = HandOffReportParse(Capture.Serial);
  return Capture;
}

std::vector<std::string> SerialLines(const std::string &Serial) {
  std::vector<std::string> Lines;
  std::istringstream Stream(Serial);
  for (std::string Line; std::getline(Stream, Line);) {
    if (!Line.empty() && Line.back() == '\r') {
      Line.pop_back();
    }
    Lines.push_back(Line);
  }
  return Lines;
}
