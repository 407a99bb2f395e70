// QEMU's human monitor on the socket a QemuSetup with Monitor asks for: a command
// sent as a person types it, and what QEMU printed in answer, up to its next
// prompt.
//
//   QemuMonitor Monitor(Qemu.MonitorPath());
//   Monitor.Run("nmi");  // the guest takes a non-maskable interrupt
#pragma once

#include <memory>
#include <string>

#include "tools/line/Transport.h"

namespace peihost {

class QemuMonitor {
 public:
  // Connects and waits for QEMU's first prompt; ToolError when none comes.
  explicit QemuMonitor(const std::string &Path);
  // QEMU's answer, without the echo of the command and the prompt after it.
  std::string Run(const std::string &Command);

 private:
  std::string Prompt();

  std::unique_ptr<Transport> Line_;
};

}  // namespace peihost
