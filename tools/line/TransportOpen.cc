// An address on the command line, turned into the line it names.
#include <sys/stat.h>

#include "tools/base/ToolError.h"
#include "tools/line/PacedLine.h"
#include "tools/line/Transport.h"

namespace peihost {

const char TRANSPORT_ADDRESS_HELP[] =
    "LINE is unix:PATH (QEMU's -serial unix:PATH,server=on), tcp:HOST:PORT\n"
    "        (-serial tcp:HOST:PORT,server=on), or the path of a Unix socket, of the\n"
    "        pty that -serial pty names, or of a serial device (115200 8N1)";

namespace {

// The caller has checked the prefix: whatever is not "unix:" is taken as "tcp:" and loses four
// characters.
std::unique_ptr<Transport> Socket(const std::string &Address, Milliseconds Timeout) {
  if (Address.rfind("unix:", 0) == 0) return TransportConnectUnix(Address.substr(5), Timeout);
  std::string Rest = Address.substr(4);
  // The last colon splits, since an IPv6 host has colons itself: "tcp:[::1]:4444" gives the host
  // "[::1]", then "::1" without its brackets, and the port "4444". An empty host, as in
  // "tcp::4444", passes and is looked up as localhost.
  size_t Colon = Rest.rfind(':');
  if (Colon == std::string::npos || Colon + 1 == Rest.size())
    throw UsageError("'" + Address + "': a TCP address is tcp:HOST:PORT");
  std::string Host = Rest.substr(0, Colon);
  if (Host.size() >= 2 && Host.front() == '[' && Host.back() == ']')
    Host = Host.substr(1, Host.size() - 2);
  return TransportConnectTcp(Host, Rest.substr(Colon + 1), Timeout);
}

std::unique_ptr<Transport> Paced(std::unique_ptr<Transport> Line, unsigned Baud) {
  if (Baud == 0) return Line;
  return std::make_unique<PacedLine>(std::move(Line), Baud);
}

}  // namespace

std::unique_ptr<Transport> TransportOpen(const std::string &Address, Milliseconds Timeout,
                                         unsigned Baud) {
  // Prefixed addresses are handled before the stat below, because their socket may not exist yet
  // and connecting retries.
  if (Address.rfind("unix:", 0) == 0 || Address.rfind("tcp:", 0) == 0)
    return Paced(Socket(Address, Timeout), Baud);
  struct stat Info;
  // stat follows symbolic links, so a link to a device or a socket counts as what it points to.
  if (stat(Address.c_str(), &Info) != 0)
    throw ToolError("'" + Address +
                    "': no such socket or device (a socket that is yet to appear is unix:PATH)");
  if (S_ISSOCK(Info.st_mode)) return Paced(TransportConnectUnix(Address, Timeout), Baud);
  if (S_ISCHR(Info.st_mode)) return TransportOpenTerminal(Address, Baud);
  throw ToolError("'" + Address + "' is neither a socket nor a terminal device");
}

}  // namespace peihost
