// peihost term: a serial terminal for a person at the firmware's console.
#include <cstdio>

#include "tools/lib/ToolError.h"
#include "tools/lib/Transport.h"
#include "tools/peihost/Commands.h"
#include "tools/peihost/Options.h"
#include "tools/peihost/TermSession.h"

namespace peihost {

namespace {

// QEMU may still be starting when the terminal is: a socket is retried this long.
constexpr Milliseconds CONNECT_TIMEOUT = std::chrono::seconds(10);

}  // namespace

int CommandTerm(const CommandWords &Words) {
  Options Given = OptionsParse(Words, {"capture"}, {"break"});
  if (Given.Operands.size() != 1)
    throw ToolError(std::string("usage: peihost term [--break] [--capture FILE] LINE\n") +
                    TRANSPORT_ADDRESS_HELP);
  std::unique_ptr<Transport> Line = TransportOpen(Given.Operands[0], CONNECT_TIMEOUT);
  TermSettings Settings;
  Settings.Break = Given.Flags.count("break") != 0;
  if (Given.Has("capture")) Settings.CapturePath = Given.Values["capture"];
  Settings.Banner = TermSessionBanner(*Line, false);
  TermEnd End = TermSessionRun(*Line, Settings);
  if (End == TermEnd::LINE_CLOSED) std::fprintf(stderr, "peihost term: the line closed\n");
  return End == TermEnd::SIGNALLED ? 1 : 0;
}

}  // namespace peihost
