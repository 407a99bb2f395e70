// A Unix socket server on a fresh path, as QEMU's socket chardev is: the socket in
// a directory of its own under /tmp, an accept that waits no longer than it is
// told, and the socket and its directory gone with the object.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

namespace peihost {

class UnixListener {
 public:
  enum Start { LISTEN_NOW, LISTEN_LATER };

  // Prefix names the directory (/tmp/Prefix-XXXXXX). LISTEN_LATER only reserves the
  // path, for a server that comes after its client has started to look for it.
  explicit UnixListener(const std::string &Prefix, Start When = LISTEN_NOW) {
    std::string Template = "/tmp/" + Prefix + "-XXXXXX";
    if (mkdtemp(Template.data()) == nullptr) std::abort();
    Directory_ = Template;
    Path_ = Directory_ + "/serial";
    if (When == LISTEN_NOW) Listen();
  }
  ~UnixListener() {
    if (Listener_ >= 0) close(Listener_);
    unlink(Path_.c_str());
    rmdir(Directory_.c_str());
  }
  UnixListener(const UnixListener &) = delete;
  UnixListener &operator=(const UnixListener &) = delete;

  const std::string &Path() const { return Path_; }
  // Whether the socket listens (errno says why not).
  bool Listening() const { return Listening_; }

  bool Listen() {
    if (Listener_ < 0) Listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un Address{};
    Address.sun_family = AF_UNIX;
    std::strncpy(Address.sun_path, Path_.c_str(), sizeof Address.sun_path - 1);
    Listening_ = Listener_ >= 0 &&
                 bind(Listener_, reinterpret_cast<sockaddr *>(&Address), sizeof Address) == 0 &&
                 listen(Listener_, 1) == 0;
    return Listening_;
  }

  // The next client, if one connects within Timeout; -1 otherwise. The descriptor
  // is the caller's to close.
  int Accept(std::chrono::milliseconds Timeout) {
    pollfd Wait{Listener_, POLLIN, 0};
    if (Listener_ < 0 || poll(&Wait, 1, (int)Timeout.count()) != 1) return -1;
    return accept4(Listener_, nullptr, nullptr, SOCK_CLOEXEC);
  }

 private:
  std::string Directory_, Path_;
  int Listener_ = -1;
  bool Listening_ = false;
};

}  // namespace peihost
