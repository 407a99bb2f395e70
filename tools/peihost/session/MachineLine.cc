#include "tools/peihost/session/MachineLine.h"

namespace peihost {

namespace {

// QEMU may still be starting when the tool is: a socket is retried this long.
constexpr Milliseconds CONNECT_TIMEOUT = std::chrono::seconds(10);

}  // namespace

bool MachineLineGiven(const Options &Given) {
  return Given.Operands.size() == (Given.Has("image") ? 0u : 1u);
}

MachineLine::MachineLine(const Options &Given) {
  auto Image = Given.Values.find("image");
  const unsigned Baud = OptionsBaud(Given);
  if (Image != Given.Values.end()) {
    QemuSetup Setup;
    Setup.Baud = Baud;
    Qemu_ = std::make_unique<QemuMachine>(PEIHOST_QEMU, Image->second, Setup);
    Line_ = &Qemu_->Serial().Line();
  } else {
    Opened_ = TransportOpen(Given.Operands.at(0), CONNECT_TIMEOUT, Baud);
    Line_ = Opened_.get();
  }
}

}  // namespace peihost
