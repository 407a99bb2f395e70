// peihost run: build the image if needed, then boot it in QEMU with the serial
// line on a socket and this terminal attached to it as peihost term (Ctrl-] q
// quits, Ctrl-] m switches to QEMU's monitor and back).
#include <cstdio>

#include "tools/base/ToolError.h"
#include "tools/board/BoardDescription.h"
#include "tools/line/QemuRunner.h"
#include "tools/peihost/Commands.h"
#include "tools/peihost/session/Options.h"
#include "tools/peihost/session/QemuRunEnd.h"
#include "tools/peihost/session/TermSession.h"

namespace peihost {

void CommandRunDeclare(OptionsDeclaration &Line) {
  Line.About(
          "build the image if needed and boot it in QEMU with this terminal on its serial line, "
          "as term does (Ctrl-] q quits, Ctrl-] m QEMU's monitor); exits 0 when the boot "
          "reaches the hand-off, the machine resets or powers off, QEMU is quit or Ctrl-] q is "
          "pressed; 1 when the firmware reports a failure value, QEMU ends otherwise, or a "
          "signal stops the run")
      .Value("image", "IMAGE", "the image to boot (default: the build's)")
      .Flag("no-build", "boot the image as it is, without building it first");
  TermHandshakeDeclare(Line);
  Line.Value("capture", "FILE", "append the console text to FILE");
  CommandSymbolsDeclare(Line, TERM_SYMBOLS_USE);
  OptionsBaudDeclare(Line);
}

int CommandRun(const Options &Given) {
  Given.AtMostOperands(0);
  const unsigned Baud = OptionsBaud(Given);
  const BoardDescription &Board = BoardOfBuild();
  std::string Image =
      Given.Has("image") ? Given.Values.at("image") : PEIHOST_BUILD_DIR "/" + Board.ImageName;
  TermSettings Settings;
  Settings.Handshake = TermHandshakeKeys(Given);
  if (!Given.Flag("no-build")) {
    int Built = ProcessRun({"cmake", "--build", PEIHOST_BUILD_DIR, "--target", Board.ImageTarget});
    if (Built != 0)
      throw ToolError("building the image failed (cmake --build " PEIHOST_BUILD_DIR ")");
  }
  QemuSetup Setup;
  Setup.Monitor = true;
  Setup.Baud = Baud;
  QemuMachine Qemu(PEIHOST_QEMU, Image, Setup);
  if (Given.Has("capture")) Settings.CapturePath = Given.Values.at("capture");
  Settings.OpenMonitor = [&Qemu] {
    return TransportConnectUnix(Qemu.MonitorPath(), std::chrono::seconds(2));
  };
  Settings.Banner = TermSessionBanner(Qemu.Serial().Line(), true);
  Settings.Symbols = CommandSymbolSources(Given);
  Settings.SymbolImage = Image;
  const TermEnd End = TermSessionRun(Qemu.Serial().Line(), Settings);
  if (End != TermEnd::LINE_CLOSED) {
    Qemu.Stop();
    std::fprintf(stderr, "peihost run: %s; QEMU stopped\n",
                 End == TermEnd::QUIT ? "quit" : "stopped by a signal");
    return End == TermEnd::QUIT ? 0 : 1;
  }
  std::optional<int> Status = Qemu.Wait(std::chrono::seconds(10));
  return QemuRunEndReport("run", Qemu, Status ? *Status : Qemu.Stop());
}

}  // namespace peihost
