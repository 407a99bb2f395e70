#include "tools/line/QemuMonitor.h"

#include <chrono>

#include "tools/base/ToolError.h"

namespace peihost {

namespace {

constexpr std::string_view MONITOR_PROMPT = "(qemu) ";
// QEMU answers at once, however loaded the host; this only ends a wait that
// would otherwise never end.
constexpr Milliseconds MONITOR_LIMIT = std::chrono::seconds(10);

}  // namespace

QemuMonitor::QemuMonitor(const std::string &Path)
    : Line_(TransportConnectUnix(Path, std::chrono::seconds(2))) {
  Prompt();
}

std::string QemuMonitor::Prompt() {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point Deadline = Clock::now() + MONITOR_LIMIT;
  std::string Got;
  while (Got.find(MONITOR_PROMPT) == std::string::npos) {
    const auto Left = std::chrono::duration_cast<Milliseconds>(Deadline - Clock::now());
    if (Left.count() <= 0 || !Line_->Read(Got, Left))
      throw ToolError("QEMU's monitor on " + Line_->Name() + " gave no prompt");
  }
  return Got.substr(0, Got.find(MONITOR_PROMPT));
}

std::string QemuMonitor::Run(const std::string &Command) {
  Line_->Write(Command + "\n");
  std::string Answer = Prompt();
  // The monitor echoes the line as its editor takes it, up to the line end.
  const size_t Echo = Answer.find('\n');
  return Echo == std::string::npos ? std::string() : Answer.substr(Echo + 1);
}

}  // namespace peihost
