// peihost term: a serial terminal for a person at the firmware's console.
#include <cstdio>

#include "tools/base/ToolError.h"
#include "tools/line/Transport.h"
#include "tools/peihost/Commands.h"
#include "tools/peihost/session/Options.h"
#include "tools/peihost/session/TermSession.h"

namespace peihost {

namespace {

// QEMU may still be starting when the terminal is: a socket is retried this long.
constexpr Milliseconds CONNECT_TIMEOUT = std::chrono::seconds(10);

}  // namespace

void CommandTermDeclare(OptionsDeclaration &Line) {
  Line.About(
      "a terminal on the firmware's serial line: answers the agent's identify query, keeps "
      "remote-protocol frames off the screen, keys go raw but Backspace, which goes as the "
      "console's BS (Ctrl-] Backspace sends DEL; Ctrl-] q quits, Ctrl-] h lists the console's "
      "commands, Ctrl-] ? the keys); after each address a back-trace or imageat shows, the "
      "screen adds '# function (file:line)', and at the first stop a line that says why the "
      "agent stopped");
  TermHandshakeDeclare(Line);
  Line.Value("capture", "FILE", "append the console text to FILE");
  CommandSymbolsDeclare(Line, TERM_SYMBOLS_USE);
  OptionsBaudDeclare(Line);
  Line.Operands("LINE", "the machine's serial line").Notes(TRANSPORT_ADDRESS_HELP);
}

int CommandTerm(const Options &Given) {
  if (Given.Operands.empty()) throw UsageError("the machine's LINE is needed");
  Given.AtMostOperands(1);
  TermSettings Settings;
  Settings.Handshake = TermHandshakeKeys(Given);
  std::unique_ptr<Transport> Line =
      TransportOpen(Given.Operands[0], CONNECT_TIMEOUT, OptionsBaud(Given));
  if (Given.Has("capture")) Settings.CapturePath = Given.Values.at("capture");
  Settings.Banner = TermSessionBanner(*Line, false);
  Settings.Symbols = CommandSymbolSources(Given);
  TermEnd End = TermSessionRun(*Line, Settings);
  if (End == TermEnd::LINE_CLOSED) std::fprintf(stderr, "peihost term: the line closed\n");
  return End == TermEnd::SIGNALLED ? 1 : 0;
}

}  // namespace peihost
