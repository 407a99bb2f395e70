// A line no faster than a board's serial line: the bytes of another line (QEMU's
// socket, which carries them as fast as the host moves them) delivered in either
// direction no sooner than a UART at Baud baud, 8N1, would have sent them: ten bits
// a byte, one byte after another, and no time saved while the line is quiet. A
// relay thread carries them between that line and a socket pair whose other end
// is this Transport, so that a caller polls its Descriptor as it polls any line.
//
//   PacedLine Line(TransportConnectUnix("/tmp/serial", seconds(5)), 115200);
//   Line.Write("go\r");  // reaches QEMU over the next 260 us
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "tools/line/Transport.h"

namespace peihost {

class PacedLine final : public Transport {
 public:
  // Line must be one with a descriptor; Baud at least 10.
  PacedLine(std::unique_ptr<Transport> Line, unsigned Baud);
  ~PacedLine() override;
  PacedLine(const PacedLine &) = delete;
  PacedLine &operator=(const PacedLine &) = delete;

  bool Read(std::string &Into, Milliseconds Timeout) override { return Near_->Read(Into, Timeout); }
  void Write(std::string_view Bytes) override { Near_->Write(Bytes); }
  int Descriptor() const override { return Near_->Descriptor(); }
  const std::string &Name() const override { return Name_; }

 private:
  void Relay();

  std::unique_ptr<Transport> Far_;
  std::unique_ptr<Transport> Near_;  // the caller's end of the pair
  int RelayEnd_ = -1;                // the relay's end
  int Wake_[2] = {-1, -1};           // a byte here ends the relay
  unsigned Baud_;
  std::string Name_;
  std::thread Thread_;
};

}  // namespace peihost
