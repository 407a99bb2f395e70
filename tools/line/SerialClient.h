// A test's or a tool's view of the firmware's serial line as one growing text:
// reads keep everything received, in order, so that a caller can wait for a text
// and then look at what came before it. The line itself is any Transport.
#pragma once

#include <memory>
#include <string>

#include "tools/line/Transport.h"

namespace peihost {

class SerialClient {
 public:
  SerialClient() = default;
  explicit SerialClient(std::unique_ptr<Transport> Line) : Line_(std::move(Line)) {}

  // Connects to a Unix socket, retrying until it accepts or Timeout passes (the
  // server may not be listening yet). Throws ToolError on timeout.
  static SerialClient ConnectUnix(const std::string &Path, Milliseconds Timeout);

  // Waits up to Timeout for bytes and takes whatever has arrived; false when the
  // line is closed and nothing more can come.
  bool Poll(Milliseconds Timeout);
  // Reads until Text appears after the cursor; moves the cursor past it. False on
  // timeout or when the line closes first.
  bool WaitFor(const std::string &Text, Milliseconds Timeout);
  // Reads until the line closes (QEMU exited) or Timeout passes.
  void ReadUntilClosed(Milliseconds Timeout);
  void Send(const std::string &Bytes);

  const std::string &Received() const { return Received_; }
  // Received bytes from the cursor on; and moves the cursor to the end.
  std::string Take();
  bool Closed() const { return Closed_; }
  bool Connected() const { return Line_ != nullptr; }
  // The line itself, for a caller that takes over reading it (the terminal).
  Transport &Line();

 private:
  std::unique_ptr<Transport> Line_;
  bool Closed_ = false;
  std::string Received_;
  size_t Cursor_ = 0;
};

}  // namespace peihost
