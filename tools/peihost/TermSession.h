// A person at the firmware's console: the serial line on one side, the person's
// terminal (standard input and output) on the other. Console text goes to the
// screen and to the capture file; remote-protocol frames stay off both; the
// agent's identify query is answered here, never shown; keys go to the line as
// they are typed. Ctrl-] starts a session key:
//   Ctrl-] q   quit
//   Ctrl-] m   switch between the console and QEMU's monitor (when there is one)
//   Ctrl-] ]   (or Ctrl-] Ctrl-]) send Ctrl-] itself
//   Ctrl-] ?   list these keys
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "tools/lib/Transport.h"

namespace peihost {

constexpr char TERM_ESCAPE_KEY = 0x1D;  // Ctrl-]

struct TermSettings {
  // Sends 'p' right after answering the first identify query: in the agent's
  // start-up handshake that stops the machine in the console before the core runs.
  bool Break = false;
  // The console text as shown, appended to this file; empty for none.
  std::string CapturePath;
  // Connects to QEMU's monitor when the person first asks for it; empty when the
  // line does not come from a QEMU that peihost started.
  std::function<std::unique_ptr<Transport>()> OpenMonitor;
  // Printed on standard error once the person's terminal is raw: when it shows,
  // keys already go to the line.
  std::string Banner;
};

enum class TermEnd {
  LINE_CLOSED,  // the far end hung up (QEMU exited)
  QUIT,         // the person pressed Ctrl-] q
  SIGNALLED,    // a signal asked us to stop
};

// Runs until one of the TermEnd reasons; the person's terminal is back in its own
// mode when it returns or throws.
TermEnd TermSessionRun(Transport &Line, const TermSettings &Settings);

// The first line a session prints: where it is connected and how to quit.
std::string TermSessionBanner(const Transport &Line, bool Monitor);

}  // namespace peihost
