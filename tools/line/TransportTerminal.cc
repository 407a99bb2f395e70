// The serial line on a terminal device: a real serial port, or the pty that QEMU
// makes for `-serial pty`. Raw mode, so that every byte passes as it is.
#include <errno.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "tools/base/ToolError.h"
#include "tools/line/Transport.h"

namespace peihost {

namespace {

// The rates termios names; a serial port runs at one of them.
speed_t Speed(unsigned Baud) {
  static const std::pair<unsigned, speed_t> Rates[] = {
      {1200, B1200},     {2400, B2400},     {4800, B4800},    {9600, B9600},
      {19200, B19200},   {38400, B38400},   {57600, B57600},  {115200, B115200},
      {230400, B230400}, {460800, B460800}, {921600, B921600}};
  for (const auto &[Rate, Code] : Rates)
    if (Rate == (Baud ? Baud : 115200)) return Code;
  throw ToolError("a serial device runs at 1200, 2400, ... 921600 baud, not " +
                  std::to_string(Baud));
}

}  // namespace

std::unique_ptr<Transport> TransportOpenTerminal(const std::string &Path, unsigned Baud) {
  const speed_t Rate = Speed(Baud);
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
  cfsetispeed(&Mode, Rate);
  cfsetospeed(&Mode, Rate);
  if (tcsetattr(Line, TCSANOW, &Mode) != 0 || fcntl(Line, F_SETFL, 0) != 0) {
    int Error = errno;
    close(Line);
    throw ToolError(Path + ": cannot set the line up: " + std::strerror(Error));
  }
  return std::make_unique<DescriptorTransport>(Line, Path, false);
}

}  // namespace peihost
