// The serial line on a socket that QEMU's chardev serves: Unix or TCP. QEMU
// listens only once it has set the machine up, so connecting is retried.
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "tools/base/ToolError.h"
#include "tools/line/Transport.h"

namespace peihost {

namespace {

using Clock = std::chrono::steady_clock;

// The socket file is not there yet, or nobody listens on it yet. Other errors, such as a refused
// permission, will not pass by waiting and end the attempt at once.
bool WorthRetrying(int Error) { return Error == ENOENT || Error == ECONNREFUSED; }

}  // namespace

std::unique_ptr<Transport> TransportConnectUnix(const std::string &Path, Milliseconds Timeout) {
  sockaddr_un Address{};
  Address.sun_family = AF_UNIX;
  // An equal length is refused too, as the closing zero needs the last byte.
  if (Path.size() >= sizeof Address.sun_path) throw ToolError(Path + ": socket path too long");
  std::memcpy(Address.sun_path, Path.c_str(), Path.size() + 1);
  auto Deadline = Clock::now() + Timeout;
  while (true) {
    // Each attempt gets a new socket, because the state of one whose connect failed is
    // unspecified. Close-on-exec keeps the line out of programs started later.
    int Socket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Socket < 0) throw ToolError(std::string("socket: ") + std::strerror(errno));
    if (connect(Socket, reinterpret_cast<sockaddr *>(&Address), sizeof Address) == 0)
      return std::make_unique<DescriptorTransport>(Socket, "unix:" + Path, true);
    // Saved first, since close may change errno.
    int Error = errno;
    close(Socket);
    // The deadline is looked at after an attempt, so even a Timeout of 0 tries once.
    if (!WorthRetrying(Error) || Clock::now() >= Deadline)
      throw ToolError(Path + ": cannot connect to the serial line: " + std::strerror(Error));
    std::this_thread::sleep_for(Milliseconds(10));
  }
}

// Looks the name up once, then tries each address found in every round; localhost, for one, may
// give both ::1 and 127.0.0.1. Error keeps the last failure of a round, and that one decides
// whether another round follows.
std::unique_ptr<Transport> TransportConnectTcp(const std::string &Host, const std::string &Port,
                                               Milliseconds Timeout) {
  std::string Name = "tcp:" + Host + ":" + Port;
  addrinfo Hints{};
  Hints.ai_family = AF_UNSPEC;
  Hints.ai_socktype = SOCK_STREAM;
  addrinfo *Found = nullptr;
  int Looked = getaddrinfo(Host.empty() ? "localhost" : Host.c_str(), Port.c_str(), &Hints, &Found);
  if (Looked != 0) throw ToolError(Name + ": " + gai_strerror(Looked));
  auto Deadline = Clock::now() + Timeout;
  int Error = 0;
  while (true) {
    for (addrinfo *At = Found; At; At = At->ai_next) {
      int Socket = socket(At->ai_family, At->ai_socktype | SOCK_CLOEXEC, At->ai_protocol);
      if (Socket < 0) {
        Error = errno;
        continue;
      }
      if (connect(Socket, At->ai_addr, At->ai_addrlen) == 0) {
        // The address list is owned here and has to be freed on both ways out of the loop, success
        // and the final error.
        freeaddrinfo(Found);
        // Keys and short replies go out at once rather than gathered.
        int On = 1;
        setsockopt(Socket, IPPROTO_TCP, TCP_NODELAY, &On, sizeof On);
        return std::make_unique<DescriptorTransport>(Socket, Name, true);
      }
      Error = errno;
      close(Socket);
    }
    if (!WorthRetrying(Error) || Clock::now() >= Deadline) {
      freeaddrinfo(Found);
      throw ToolError(Name + ": cannot connect to the serial line: " + std::strerror(Error));
    }
    std::this_thread::sleep_for(Milliseconds(10));
  }
}

}  // namespace peihost
