// The serial line a command drives: the LINE address on its command line, or the
// line of a QEMU it boots from --image (stopped when the command ends, unless the
// machine ended the run itself), at the rate --baud gives.
#pragma once

#include <memory>

#include "tools/line/QemuRunner.h"
#include "tools/line/Transport.h"
#include "tools/peihost/session/Options.h"

namespace peihost {

// Declares --image IMAGE, the other way to name the machine than its LINE.
void MachineLineDeclare(OptionsDeclaration &Line);

// Given must name one machine: --image IMAGE with no operand, or one LINE; a
// UsageError says what is wrong.
void MachineLineCheck(const Options &Given);

class MachineLine {
 public:
  // Opens the line that Given names (MachineLineCheck passed), a QEMU started as
  // Setup asks; ToolErrors from the line or from QEMU as they come.
  explicit MachineLine(const Options &Given, const QemuSetup &Setup = {});
  Transport &Line() { return *Line_; }
  // The QEMU started from --image; null for a LINE.
  QemuMachine *Qemu() { return Qemu_.get(); }

 private:
  std::unique_ptr<QemuMachine> Qemu_;
  std::unique_ptr<Transport> Opened_;
  Transport *Line_ = nullptr;
};

}  // namespace peihost
