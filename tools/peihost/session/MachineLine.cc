/*
 * Turns a command's words into the one serial line it drives. MachineLineCheck must pass first,
 * since the constructor takes the operand without looking whether there is one. Line_ only borrows
 * from whichever of Qemu_ and Opened_ was filled, so it lasts as long as the MachineLine.
 */
#include "tools/peihost/session/MachineLine.h"

#include "tools/base/ToolError.h"

namespace peihost {

namespace {

// QEMU may still be starting when the tool is: a socket is retried this long.
constexpr Milliseconds CONNECT_TIMEOUT = std::chrono::seconds(10);

}  // namespace

void MachineLineDeclare(OptionsDeclaration &Line) {
  Line.Value("image", "IMAGE", "boot IMAGE in QEMU and use its serial line (stopped at the end)");
  Line.Notes(TRANSPORT_ADDRESS_HELP);
}

void MachineLineCheck(const Options &Given) {
  if (Given.Has("image") && !Given.Operands.empty())
    throw UsageError("--image and the LINE '" + Given.Operands[0] + "': give one machine");
  if (!Given.Has("image") && Given.Operands.empty())
    throw UsageError("the machine is needed: its LINE or --image IMAGE");
  Given.AtMostOperands(1);
  // Called only for its UsageError, so that a bad rate is refused before a QEMU starts or a line
  // opens.
  OptionsBaud(Given);
}

MachineLine::MachineLine(const Options &Given, const QemuSetup &Setup) {
  auto Image = Given.Values.find("image");
  const unsigned Baud = OptionsBaud(Given);
  if (Image != Given.Values.end()) {
    // The command line's rate replaces the one in Setup, even when it is 0 because --baud was not
    // given.
    QemuSetup Paced = Setup;
    Paced.Baud = Baud;
    Qemu_ = std::make_unique<QemuMachine>(PEIHOST_QEMU, Image->second, Paced);
    Line_ = &Qemu_->Serial().Line();
  } else {
    Opened_ = TransportOpen(Given.Operands.at(0), CONNECT_TIMEOUT, Baud);
    Line_ = Opened_.get();
  }
}

}  // namespace peihost
