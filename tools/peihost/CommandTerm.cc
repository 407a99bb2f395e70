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

int CommandTerm(const CommandWords &Words) {
  Options Given = OptionsParse(Words, {"capture", "handshake", "modules", OPTION_BAUD}, {"break"});
  if (Given.Operands.empty()) throw UsageError("the machine's LINE is needed");
  Given.AtMostOperands(1);
  TermSettings Settings;
  Settings.Handshake = TermHandshakeKeys(Given);
  std::unique_ptr<Transport> Line =
      TransportOpen(Given.Operands[0], CONNECT_TIMEOUT, OptionsBaud(Given));
  if (Given.Has("capture")) Settings.CapturePath = Given.Values["capture"];
  Settings.Banner = TermSessionBanner(*Line, false);
  Settings.Symbols = CommandSymbolSources(Given);
  TermEnd End = TermSessionRun(*Line, Settings);
  if (End == TermEnd::LINE_CLOSED) std::fprintf(stderr, "peihost term: the line closed\n");
  return End == TermEnd::SIGNALLED ? 1 : 0;
}

}  // namespace peihost
