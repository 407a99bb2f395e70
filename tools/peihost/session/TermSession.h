// A person at the firmware's console: the serial line on one side, the person's
// terminal (standard input and output) on the other. Console text goes to the
// screen and to the capture file; remote-protocol frames stay off both; the
// agent's identify query is answered here, never shown; keys go to the line as
// they are typed, but for a person's Backspace (DEL), which goes to the console
// as its BS so that it erases. Ctrl-] starts a session key:
//   Ctrl-] q          quit
//   Ctrl-] m          switch between the console and QEMU's monitor (when there is one)
//   Ctrl-] ]          (or Ctrl-] Ctrl-]) send Ctrl-] itself
//   Ctrl-] Backspace  send DEL itself
//   Ctrl-] h          list the console's commands
//   Ctrl-] ?          list these keys
// On the screen (not in the capture, which keeps the firmware's text as it came)
// the host adds what it knows where it interleaves with none of the firmware's
// bytes (TermScreen): the function and source line after each module address
// the console shows, and at the first prompt a line on why the agent stopped.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "tools/line/Transport.h"
#include "tools/peihost/session/Options.h"
#include "tools/symbols/MachineSymbols.h"

namespace peihost {

constexpr char TERM_ESCAPE_KEY = 0x1D;  // Ctrl-]

struct TermSettings {
  // Host commands sent right after the answer to the first identify query, read
  // by the agent's start-up handshake: 'p' stops the machine in the console before
  // the core runs, 'd' sets the port-80 watch's DXE break bit, 'o' and 'r' are
  // left in CMOS register 0x3D; each further one is answered with BEL.
  std::string Handshake;
  // The console text as shown, appended to this file; empty for none.
  std::string CapturePath;
  // Connects to QEMU's monitor when the person first asks for it; empty when the
  // line does not come from a QEMU that peihost started.
  std::function<std::unique_ptr<Transport>()> OpenMonitor;
  // Printed on standard error once the person's terminal is raw: when it shows,
  // keys already go to the line.
  std::string Banner;
  // The modules' ELF files for the symbols on the screen; none without a folder.
  SymbolSources Symbols;
  // The flash image the machine runs, when it is known (peihost run booted it):
  // its modules are placed from the start, not only once the console names them.
  std::string SymbolImage;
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

// Declares --break and --handshake KEYS.
void TermHandshakeDeclare(OptionsDeclaration &Line);
// TermSettings::Handshake from the options --break (the same as p) and
// --handshake KEYS (of p, d, o and r); a UsageError for anything else.
std::string TermHandshakeKeys(const Options &Given);

}  // namespace peihost
