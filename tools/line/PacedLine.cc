#include "tools/line/PacedLine.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "tools/base/ToolError.h"

namespace peihost {

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned BITS_PER_BYTE = 10;  // start bit, eight data bits, stop bit
// A side's bytes waiting to go are read no further than this: the rest waits in
// its socket, where a UART's sender would wait for room.
constexpr size_t QUEUE_LIMIT = 0x4000;

// The bytes one way, and when the line starts sending the first of them.
struct Direction {
  std::string Queue;
  Clock::time_point Free{};

  void Take(std::string_view Bytes, Clock::time_point Now) {
    if (Queue.empty() && Free < Now) Free = Now;  // a quiet line saves no time
    Queue.append(Bytes);
  }
  // How many of the queued bytes have gone over the line by Now.
  size_t Due(Clock::time_point Now, Clock::duration ByteTime) const {
    if (Queue.empty() || Now < Free) return 0;
    return std::min<size_t>(Queue.size(), (size_t)((Now - Free) / ByteTime));
  }
  void Sent(size_t Count, Clock::duration ByteTime) {
    Queue.erase(0, Count);
    Free += ByteTime * (long)Count;
  }
};

}  // namespace

PacedLine::PacedLine(std::unique_ptr<Transport> Line, unsigned Baud)
    : Far_(std::move(Line)), Baud_(Baud) {
  if (Far_->Descriptor() < 0) throw ToolError(Far_->Name() + ": this line cannot be paced");
  if (Baud < BITS_PER_BYTE) throw ToolError("--baud " + std::to_string(Baud) + " is too slow");
  Name_ = Far_->Name() + " at " + std::to_string(Baud) + " baud";
  int Ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Ends) != 0 || pipe2(Wake_, O_CLOEXEC) != 0)
    throw ToolError(std::string("a paced line: ") + std::strerror(errno));
  Near_ = std::make_unique<DescriptorTransport>(Ends[0], Name_, true);
  RelayEnd_ = Ends[1];
  fcntl(RelayEnd_, F_SETFL, O_NONBLOCK);
  Thread_ = std::thread([this] { Relay(); });
}

PacedLine::~PacedLine() {
  const char Stop = 0;
  if (write(Wake_[1], &Stop, 1) != 1) {
  }
  Thread_.join();
  close(RelayEnd_);
  close(Wake_[0]);
  close(Wake_[1]);
}

void PacedLine::Relay() {
  const Clock::duration ByteTime = std::chrono::duration_cast<Clock::duration>(
      std::chrono::nanoseconds(1000000000ull * BITS_PER_BYTE / Baud_));
  Direction ToNear, ToFar;
  bool FarClosed = false;
  while (true) {
    Clock::time_point Now = Clock::now();
    if (const size_t Count = ToFar.Due(Now, ByteTime)) {
      try {
        Far_->Write(std::string_view(ToFar.Queue).substr(0, Count));
      } catch (const ToolError &) {
        FarClosed = true;
        ToFar.Queue.clear();
      }
      ToFar.Sent(std::min(Count, ToFar.Queue.size()), ByteTime);
    }
    if (const size_t Count = ToNear.Due(Now, ByteTime)) {
      const ssize_t Put = send(RelayEnd_, ToNear.Queue.data(), Count, MSG_NOSIGNAL);
      if (Put < 0 && errno != EAGAIN && errno != EINTR) return;  // the caller has gone
      if (Put > 0) ToNear.Sent((size_t)Put, ByteTime);
    }
    // Once the far end has hung up and its last bytes are through, so has this one.
    if (FarClosed && ToNear.Queue.empty()) {
      shutdown(RelayEnd_, SHUT_RDWR);
      return;
    }
    int Timeout = -1;
    for (const Direction *Way : {&ToNear, &ToFar}) {
      if (Way->Queue.empty()) continue;
      const auto Next = std::chrono::ceil<std::chrono::milliseconds>(
          Way->Free + ByteTime * (long)(Way->Due(Now, ByteTime) + 1) - Now);
      Timeout = std::max(1, Timeout < 0 ? (int)Next.count() : std::min(Timeout, (int)Next.count()));
    }
    pollfd Wait[3] = {
        {Wake_[0], POLLIN, 0},
        {FarClosed || ToNear.Queue.size() >= QUEUE_LIMIT ? -1 : Far_->Descriptor(), POLLIN, 0},
        {ToFar.Queue.size() >= QUEUE_LIMIT ? -1 : RelayEnd_, POLLIN, 0}};
    if (poll(Wait, 3, Timeout) < 0 && errno != EINTR) return;
    if (Wait[0].revents) return;
    Now = Clock::now();
    if (Wait[1].revents) {
      std::string Got;
      if (!Far_->Read(Got, Milliseconds(0))) FarClosed = true;
      if (!Got.empty()) ToNear.Take(Got, Now);
    }
    if (Wait[2].revents) {
      char Buffer[4096];
      const ssize_t Got = recv(RelayEnd_, Buffer, sizeof Buffer, 0);
      if (Got == 0) return;  // the caller closed its end
      if (Got > 0) ToFar.Take(std::string_view(Buffer, (size_t)Got), Now);
    }
  }
}

}  // namespace peihost
