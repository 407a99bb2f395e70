// QEMU booting a flash image on its board's machine (BoardOfBuild), with the
// serial line on a Unix socket that QEMU serves with wait=on: the guest starts
// only once the client is connected, so no byte of the firmware's output is lost.
//
//   peihost::QemuMachine Qemu(PEI_QEMU, "build/q35.fd");
//   ASSERT_TRUE(Qemu.Serial().WaitFor("end of hand-off report", std::chrono::seconds(30)));
//   EXPECT_EQ(Qemu.Wait(std::chrono::seconds(10)), 33);  // the DXE IPL wrote 0x10
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "tools/board/BoardDescription.h"
#include "tools/line/SerialClient.h"

namespace peihost {

// The reference command line for the board's machine; Serial is the -serial
// argument.
std::vector<std::string> QemuCommandLine(const std::string &Binary, const std::string &Image,
                                         const std::string &Serial,
                                         const BoardDescription &Board = BoardOfBuild());

// The exit status QEMU gives for a value written to the isa-debug-exit port.
constexpr int QemuDebugExitStatus(uint32_t Value) { return (int)((Value << 1) | 1); }

struct QemuSetup {
  std::vector<std::string> ExtraArguments;
  // QEMU's monitor on a Unix socket of its own (MonitorPath), served without
  // waiting: a client connects when a person asks for it.
  bool Monitor = false;
  // The serial line no faster than a board's at this baud rate (PacedLine); 0 for
  // as fast as QEMU carries it.
  unsigned Baud = 0;
};

class QemuMachine {
 public:
  // Starts QEMU and connects to its serial line; throws ToolError (with QEMU's own
  // messages) when it cannot be started or does not listen.
  QemuMachine(const std::string &Binary, const std::string &Image, const QemuSetup &Setup);
  QemuMachine(const std::string &Binary, const std::string &Image,
              const std::vector<std::string> &ExtraArguments = {})
      : QemuMachine(Binary, Image, QemuSetup{ExtraArguments, false, 0}) {}
  ~QemuMachine();  // stops QEMU if it still runs and removes the private directory
  QemuMachine(const QemuMachine &) = delete;
  QemuMachine &operator=(const QemuMachine &) = delete;

  SerialClient &Serial() { return Serial_; }
  // QEMU's exit status once it has exited within Timeout (128 + signal when killed).
  std::optional<int> Wait(Milliseconds Timeout);
  // The signal that ended QEMU; 0 while it runs or when it exited by itself. (A
  // status of 128 + signal is also what a debug-exit value gives.)
  int KilledBy() const { return KilledBy_; }
  // Ends QEMU (SIGTERM, then SIGKILL) and returns its status.
  int Stop();
  bool Running() const { return !Status_; }
  // What QEMU wrote on its standard output and error.
  std::string Messages() const;
  // QEMU's own errors among them (it could not load the image, an option it does
  // not take): every line but its notes ("info:") and warnings; empty for none.
  std::string Errors() const;
  pid_t Pid() const { return Pid_; }
  // The monitor's socket; empty unless the setup asked for it.
  const std::string &MonitorPath() const { return MonitorPath_; }

 private:
  bool Reap(bool Block);

  std::string Directory_;
  std::string MonitorPath_;
  pid_t Pid_ = -1;
  std::optional<int> Status_;
  int KilledBy_ = 0;
  SerialClient Serial_;
};

// Runs a command with inherited standard streams and returns its exit status.
int ProcessRun(const std::vector<std::string> &Command);

}  // namespace peihost
