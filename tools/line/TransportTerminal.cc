// The serial line on a terminal device: a real serial port, or the pty that QEMU
// makes for `-serial pty`. Raw mode, so that every byte passes as it is.
#include <errno.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "tools/base/ToolError.h"
#include "tools/line/Transport.h"

namespace peihost {

std::unique_ptr<Transport> TransportOpenTerminal(const std::string &Path) {
  // Without O_NONBLOCK a serial port may wait for its carrier before it opens.
  int Line = open(Path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (Line < 0) throw ToolError(Path + ": " + std::strerror(errno));
  termios Mode;
  if (tcgetattr(Line, &Mode) != 0) {
    int Error = errno;
    close(Line);
    throw ToolError(Path + ": not a terminal device: " + std::strerror(Error));
  }
  cfmakeraw(&Mode);
  Mode.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  Mode.c_cflag |= CS8 | CLOCAL | CREAD;
  Mode.c_iflag &= ~(IXON | IXOFF | IXANY);
  Mode.c_cc[VMIN] = 1;
  Mode.c_cc[VTIME] = 0;
  cfsetispeed(&Mode, B115200);
  cfsetospeed(&Mode, B115200);
  if (tcsetattr(Line, TCSANOW, &Mode) != 0 || fcntl(Line, F_SETFL, 0) != 0) {
    int Error = errno;
    close(Line);
    throw ToolError(Path + ": cannot set the line up: " + std::strerror(Error));
  }
  return std::make_unique<DescriptorTransport>(Line, Path, false);
}

}  // namespace peihost
