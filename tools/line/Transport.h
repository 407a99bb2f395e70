// The host's end of the firmware's serial line, as one byte stream whatever
// carries it: QEMU's socket chardev (a Unix socket or TCP), the pty QEMU makes for
// `-serial pty`, or a real serial device. The terminal, the log reader and the
// remote-protocol client all read and write the line through this interface.
//
//   std::unique_ptr<Transport> Line = TransportOpen("unix:/tmp/serial", seconds(5));
//   Line->Write("go\r");
//   std::string Got;
//   while (Line->Read(Got, Milliseconds(100))) ...
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace peihost {

using Milliseconds = std::chrono::milliseconds;

class Transport {
 public:
  virtual ~Transport() = default;

  // Waits up to Timeout for bytes and appends what has arrived (possibly nothing)
  // to Into. False once the line has closed: the peer hung up and nothing more
  // will come.
  virtual bool Read(std::string &Into, Milliseconds Timeout) = 0;
  // Sends every byte, waiting while the line is busy; a ToolError when the line
  // refuses them (the peer has gone).
  virtual void Write(std::string_view Bytes) = 0;

  // Polls readable when Read has something to take (data or the hang-up), for
  // loops that also wait on other input; -1 for a line that is no descriptor (a
  // test's in-process peer), which such loops then poll by Read alone.
  virtual int Descriptor() const = 0;
  // Where the line goes, for messages: "unix:/tmp/serial", "/dev/ttyUSB0".
  virtual const std::string &Name() const = 0;
};

// The three real lines are each a file descriptor: a socket or a terminal.
class DescriptorTransport final : public Transport {
 public:
  DescriptorTransport(int Descriptor, std::string Name, bool Socket)
      : Descriptor_(Descriptor), Name_(std::move(Name)), Socket_(Socket) {}
  ~DescriptorTransport() override;
  DescriptorTransport(const DescriptorTransport &) = delete;
  DescriptorTransport &operator=(const DescriptorTransport &) = delete;

  bool Read(std::string &Into, Milliseconds Timeout) override;
  void Write(std::string_view Bytes) override;
  int Descriptor() const override { return Descriptor_; }
  const std::string &Name() const override { return Name_; }

 private:
  int Descriptor_;
  std::string Name_;
  bool Socket_;  // sockets are written with MSG_NOSIGNAL: a gone peer is an error, not SIGPIPE
  bool Closed_ = false;
};

// A Unix socket, retried until it accepts or Timeout passes (QEMU may not be
// listening yet).
std::unique_ptr<Transport> TransportConnectUnix(const std::string &Path, Milliseconds Timeout);
// A TCP server such as QEMU's `-serial tcp::PORT,server=on`, retried the same way.
std::unique_ptr<Transport> TransportConnectTcp(const std::string &Host, const std::string &Port,
                                               Milliseconds Timeout);
// A terminal device: a serial port, or the pty that QEMU's `-serial pty` names.
// The line is put in raw mode, Baud baud (115200 unless given), 8 data bits, no
// parity, one stop bit, no flow control; a pty takes the same settings and ignores
// the speed.
std::unique_ptr<Transport> TransportOpenTerminal(const std::string &Path, unsigned Baud = 0);

// An address as a person writes it: "unix:PATH", "tcp:HOST:PORT", or a path to a
// Unix socket or a terminal device (told apart by what the path is). With a Baud
// rate a terminal device is set to it and a socket paced to it (PacedLine).
std::unique_ptr<Transport> TransportOpen(const std::string &Address, Milliseconds Timeout,
                                         unsigned Baud = 0);
// The words that explain TransportOpen's addresses in a usage text.
extern const char TRANSPORT_ADDRESS_HELP[];

}  // namespace peihost
