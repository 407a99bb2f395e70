// Reading and writing a line that is a file descriptor: a socket or a terminal.
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "tools/base/ToolError.h"
#include "tools/line/Transport.h"

namespace peihost {

DescriptorTransport::~DescriptorTransport() { close(Descriptor_); }

bool DescriptorTransport::Read(std::string &Into, Milliseconds Timeout) {
  if (Closed_) return false;
  pollfd Wait{Descriptor_, POLLIN, 0};
  int Ready = poll(&Wait, 1, (int)Timeout.count());
  if (Ready <= 0) return true;  // nothing yet, or a signal: the caller loops
  char Buffer[4096];
  ssize_t Got = read(Descriptor_, Buffer, sizeof Buffer);
  if (Got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  // A pty whose other side has gone reads EIO; a socket reads 0 or a reset.
  if (Got <= 0) {
    Closed_ = true;
    return false;
  }
  Into.append(Buffer, (size_t)Got);
  return true;
}

void DescriptorTransport::Write(std::string_view Bytes) {
  size_t Sent = 0;
  while (Sent < Bytes.size()) {
    ssize_t Put = Socket_
                      ? send(Descriptor_, Bytes.data() + Sent, Bytes.size() - Sent, MSG_NOSIGNAL)
                      : write(Descriptor_, Bytes.data() + Sent, Bytes.size() - Sent);
    if (Put < 0 && errno == EINTR) continue;
    if (Put < 0 && errno == EAGAIN) {
      pollfd Wait{Descriptor_, POLLOUT, 0};
      poll(&Wait, 1, 100);
      continue;
    }
    if (Put <= 0)
      throw ToolError(Name_ + ": the serial line refused bytes: " + std::strerror(errno));
    Sent += (size_t)Put;
  }
}

}  // namespace peihost
