/*
 * Runs one poll loop over signals, the serial line, the person's keys and QEMU's monitor. Line
 * bytes pass through the demultiplexer, the identify filter and TermScreen in that order, with the
 * capture file fed between the last two. Each of those stages may hold bytes back, so the loop
 * sleeps no longer than their nearest deadline, ticks them on each pass, and finishes them in the
 * same order when the line closes. Keys go to whichever side has the focus, and console text is
 * deferred while that is the monitor.
 */
#include "tools/peihost/session/TermSession.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "tools/base/ToolError.h"
#include "tools/line/LineDemux.h"
#include "tools/line/TerminalIdentify.h"
#include "tools/peihost/session/ConsoleCommandList.h"
#include "tools/peihost/session/PersonTerminal.h"
#include "tools/peihost/session/TermScreen.h"

namespace peihost {

namespace {

using Clock = std::chrono::steady_clock;

// Console text that arrives while the person looks at the monitor waits, up to this
// much (the oldest goes first), and is shown on the way back.
constexpr size_t DEFERRED_TEXT_LIMIT = 1 << 20;

// A person's terminal sends DEL for the Backspace key; the console erases with BS
// and takes DEL as a character to insert.
constexpr char PERSON_BACKSPACE = 0x7F;
constexpr char CONSOLE_BACKSPACE = 0x08;

const char KEY_HELP[] =
    "keys: Ctrl-] q quit, Ctrl-] m console/QEMU monitor, Ctrl-] ] send Ctrl-], "
    "Ctrl-] Backspace send DEL, Ctrl-] h the console's commands, Ctrl-] ? this list";
const char COMMANDS_HEAD[] =
    "the console's 40 commands (numbers are hexadecimal, 0n starts a decimal one; "
    "the prompt still holds what was typed)";

class Session {
 public:
  // Line and Settings are kept by reference and must outlive the session. The capture file is
  // opened here, so a bad path throws before Run touches the terminal; O_APPEND keeps what the
  // file already held.
  Session(Transport &Line, const TermSettings &Settings)
      : Line_(Line), Settings_(Settings), Screen_(Settings.Symbols, Settings.SymbolImage) {
    if (!Settings.CapturePath.empty()) {
      Capture_ =
          open(Settings.CapturePath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      if (Capture_ < 0) throw ToolError(Settings.CapturePath + ": " + std::strerror(errno));
    }
  }
  ~Session() {
    if (Capture_ >= 0) close(Capture_);
  }

  TermEnd Run();

 private:
  void FromLine(std::string_view Received, Clock::time_point Now);
  void Tick(Clock::time_point Now);
  void Show(const IdentifyFilter::Result &Filtered);
  void ShowText(const std::string &Text);
  void FromPerson(std::string_view Keys);
  void SessionKey(char Key);
  void ToggleMonitor();
  void Note(const std::string &Text);
  void ToScreen(std::string_view Text);
  // What comes after the session (peihost's own last words) starts on a line of
  // its own, not after the console's prompt.
  void EndScreenLine();
  int PollTimeout(Clock::time_point Now) const;

  Transport &Line_;
  const TermSettings &Settings_;
  int Capture_ = -1;
  LineDemux Demux_;
  IdentifyFilter Identify_;
  IdentifyResponder Responder_;
  // A member, not a local of FromPerson, so that Ctrl-] and its key still pair up when they arrive
  // in two reads.
  bool EscapePending_ = false;
  bool Quit_ = false;
  // Keys come from a person at a terminal (not from a file or a pipe).
  bool PersonKeys_ = false;
  std::unique_ptr<Transport> Monitor_;
  // True only while Monitor_ is set: the key paths dereference Monitor_ on the strength of this
  // flag alone.
  bool MonitorFocus_ = false;
  std::string Deferred_;
  // Whether the last byte written to standard output was something other than a line feed.
  bool ScreenMidLine_ = false;
  TermScreen Screen_;
};

void Session::ToScreen(std::string_view Text) {
  if (Text.empty()) return;
  DescriptorWriteAll(STDOUT_FILENO, Text);
  ScreenMidLine_ = Text.back() != '\n';
}

void Session::EndScreenLine() {
  if (ScreenMidLine_) DescriptorWriteAll(STDOUT_FILENO, "\n");
  ScreenMidLine_ = false;
}

void Session::Note(const std::string &Text) {
  DescriptorWriteAll(STDERR_FILENO, "\r\n[peihost term: " + Text + "]\r\n");
  ScreenMidLine_ = false;
}

// Each stage's result comes through here, even an empty one. The identify answer goes out first;
// then the capture gets the filtered text before TermScreen adds its notes, so the file never
// holds them. A failed capture write ends the session with a ToolError rather than leaving a gap.
void Session::Show(const IdentifyFilter::Result &Filtered) {
  const std::string Answer =
      Responder_.Respond(Filtered.Queries.size(), IDENTIFY_ANSWER_TERMINAL, Settings_.Handshake);
  if (!Answer.empty()) Line_.Write(Answer);
  if (Filtered.Text.empty()) return;
  if (Capture_ >= 0 && !DescriptorWriteAll(Capture_, Filtered.Text))
    throw ToolError(Settings_.CapturePath + ": " + std::strerror(errno));
  ShowText(Screen_.Take(Filtered.Text, Clock::now()));
}

void Session::ShowText(const std::string &Text) {
  if (MonitorFocus_) {
    Deferred_ += Text;
    // With 10 bytes over the limit, the first 10 are erased and the newest 1 MiB stays.
    if (Deferred_.size() > DEFERRED_TEXT_LIMIT)
      Deferred_.erase(0, Deferred_.size() - DEFERRED_TEXT_LIMIT);
    return;
  }
  ToScreen(Text);
}

void Session::FromLine(std::string_view Received, Clock::time_point Now) {
  std::vector<LinePiece> Pieces;
  Demux_.Feed(Received, Now, Pieces);
  for (const LinePiece &Piece : Pieces)
    if (Piece.Type == LinePiece::TEXT) Show(Identify_.Filter(Piece.Text, Now));
}

// The order matters: text the demultiplexer releases still has to pass the filter, and the
// filter's own release has to reach the screen stage before that stage's wait is checked. Taken in
// another order, older bytes could be shown after newer ones.
void Session::Tick(Clock::time_point Now) {
  std::vector<LinePiece> Pieces;
  Demux_.Tick(Now, Pieces);
  for (const LinePiece &Piece : Pieces)
    if (Piece.Type == LinePiece::TEXT) Show(Identify_.Filter(Piece.Text, Now));
  Show(Identify_.Tick(Now));
  ShowText(Screen_.Tick(Now));
}

void Session::ToggleMonitor() {
  if (!Settings_.OpenMonitor) {
    Note("there is no QEMU monitor on this line");
    return;
  }
  // Going back keeps the connection open for the next switch; only the focus changes, and the
  // deferred text follows the note.
  if (MonitorFocus_) {
    MonitorFocus_ = false;
    Note("back to the console");
    ToScreen(Deferred_);
    Deferred_.clear();
    return;
  }
  // Connected at the first request and again after the monitor has hung up. A failure leaves the
  // focus on the console, so the person can simply try once more.
  if (!Monitor_) {
    try {
      Monitor_ = Settings_.OpenMonitor();
    } catch (const ToolError &Error) {
      Note(std::string("QEMU's monitor cannot be reached: ") + Error.what());
      return;
    }
  }
  MonitorFocus_ = true;
  Note("QEMU monitor; Ctrl-] m goes back to the console");
  Monitor_->Write("\n");  // a fresh (qemu) prompt
}

void Session::SessionKey(char Key) {
  switch (Key) {
    case 'q':
    case 'Q':
      Quit_ = true;
      break;
    case 'm':
    case 'M':
      ToggleMonitor();
      break;
    case ']':
    case TERM_ESCAPE_KEY:
      (MonitorFocus_ ? *Monitor_ : Line_).Write(std::string(1, TERM_ESCAPE_KEY));
      break;
    case PERSON_BACKSPACE:
    case CONSOLE_BACKSPACE:  // a terminal whose Backspace key sends BS
      (MonitorFocus_ ? *Monitor_ : Line_).Write(std::string(1, PERSON_BACKSPACE));
      break;
    case 'h':
    case 'H':
      Note(COMMANDS_HEAD);
      DescriptorWriteAll(STDERR_FILENO, ConsoleCommandHelpText());
      break;
    // '?' lands here along with every unassigned key; the key itself is not sent on.
    default:
      Note(KEY_HELP);
      break;
  }
}

// Plain keys collect in Pass and go out in one write. They are sent before a session key acts, so
// they reach the side that had the focus when they were typed: "ab", Ctrl-], "mcd" sends "ab" to
// the console, switches, then sends "cd" to the monitor. Keys after a quit are dropped.
void Session::FromPerson(std::string_view Keys) {
  std::string Pass;
  auto Send = [&] {
    if (Pass.empty()) return;
    (MonitorFocus_ ? *Monitor_ : Line_).Write(Pass);
    Pass.clear();
  };
  for (char Key : Keys) {
    if (Quit_) break;
    if (EscapePending_) {
      EscapePending_ = false;
      Send();
      SessionKey(Key);
    } else if (Key == TERM_ESCAPE_KEY) {
      EscapePending_ = true;
    } else if (Key == PERSON_BACKSPACE && PersonKeys_ && !MonitorFocus_) {
      Pass.push_back(CONSOLE_BACKSPACE);
    } else {
      Pass.push_back(Key);
    }
  }
  if (!Quit_) Send();
}

// The milliseconds until the earliest deadline, or -1 to sleep until a descriptor wakes the loop.
int Session::PollTimeout(Clock::time_point Now) const {
  std::vector<Clock::time_point> Due;
  if (Demux_.FrameOpen()) Due.push_back(Demux_.IdleDeadline());
  if (Identify_.Holding()) Due.push_back(Identify_.HoldDeadline());
  if (std::optional<Clock::time_point> Held = Screen_.HoldDeadline()) Due.push_back(*Held);
  // A line that is no descriptor is asked in turn with the keys.
  if (Line_.Descriptor() < 0) Due.push_back(Now + Milliseconds(10));
  if (Due.empty()) return -1;
  auto Left =
      std::chrono::duration_cast<Milliseconds>(*std::min_element(Due.begin(), Due.end()) - Now)
          .count();
  // The cast cuts off fractions, so one is added to avoid waking just before the deadline: 99.6 ms
  // left becomes 99, then 100. A deadline 5 ms past gives -4, clamped to 0, which makes poll
  // return at once.
  return (int)std::clamp<long long>(Left + 1, 0, 1000);
}

TermEnd Session::Run() {
  SessionSignals Signals;
  PersonTerminal Person;
  PersonKeys_ = Person.Raw();
  DescriptorWriteAll(STDERR_FILENO, Settings_.Banner);
  bool KeysOpen = true;
  while (true) {
    // Rebuilt on each pass because the keys may close and the monitor may come or go. The
    // positions stay fixed, as the code below indexes them; poll skips a negative descriptor and
    // leaves its revents at 0.
    std::vector<pollfd> Wait;
    Wait.push_back({Signals.Descriptor(), POLLIN, 0});
    Wait.push_back({Line_.Descriptor(), POLLIN, 0});
    Wait.push_back({KeysOpen ? STDIN_FILENO : -1, POLLIN, 0});
    Wait.push_back({Monitor_ ? Monitor_->Descriptor() : -1, POLLIN, 0});
    int Ready = poll(Wait.data(), Wait.size(), PollTimeout(Clock::now()));
    // An interrupted poll is no error: revents are still 0 from the set-up, and the signal check
    // comes next.
    if (Ready < 0 && errno != EINTR) throw ToolError(std::string("poll: ") + std::strerror(errno));
    if (Signals.Caught()) {
      EndScreenLine();
      return TermEnd::SIGNALLED;
    }
    const Clock::time_point Now = Clock::now();
    if (Wait[1].revents || Line_.Descriptor() < 0) {
      std::string Received;
      if (!Line_.Read(Received, Milliseconds(0))) {
        // The far end is gone, so each stage gives up what it holds, in stream order. With the
        // monitor in focus that text lands in Deferred_, which is why the switch back comes after
        // it.
        std::vector<LinePiece> Pieces;
        Demux_.Finish(Pieces);
        for (const LinePiece &Piece : Pieces)
          if (Piece.Type == LinePiece::TEXT) Show(Identify_.Filter(Piece.Text, Now));
        Show(Identify_.Finish());
        ShowText(Screen_.Finish());
        if (MonitorFocus_) ToggleMonitor();
        EndScreenLine();
        return TermEnd::LINE_CLOSED;
      }
      FromLine(Received, Now);
    }
    if (Wait[3].revents && Monitor_) {
      // Read even when the console has the focus, and then discarded; left unread, the waiting
      // bytes would make every poll return immediately.
      std::string Received;
      if (!Monitor_->Read(Received, Milliseconds(0))) {
        // The focus has to leave before the monitor is destroyed, or the next key would go through
        // a null pointer.
        if (MonitorFocus_) ToggleMonitor();
        Monitor_.reset();
      } else if (MonitorFocus_) {
        ToScreen(Received);
      }
    }
    if (Wait[2].revents) {
      char Keys[512];
      ssize_t Got = read(STDIN_FILENO, Keys, sizeof Keys);
      if (Got > 0) {
        FromPerson(std::string_view(Keys, (size_t)Got));
        if (Quit_) {
          EndScreenLine();
          return TermEnd::QUIT;
        }
      } else if (Got == 0 || (errno != EINTR && errno != EAGAIN)) {
        KeysOpen = false;  // no more keys (input was a file or a pipe): keep showing the line
      }
    }
    // Done on every pass, not just after a timeout, so steady traffic from one source cannot keep
    // another's held bytes past their deadline.
    Tick(Clock::now());
  }
}

}  // namespace

std::string TermSessionBanner(const Transport &Line, bool Monitor) {
  return "peihost term: connected to " + Line.Name() + "; Ctrl-] q quits" +
         (Monitor ? ", Ctrl-] m switches to QEMU's monitor and back" : "") +
         ", Ctrl-] ? lists the keys\n";
}

void TermHandshakeDeclare(OptionsDeclaration &Line) {
  Line.Flag("break", "send p in the start-up handshake: the agent stops before the core runs")
      .Value("handshake", "KEYS",
             "send KEYS in the start-up handshake instead: p as --break; d sets the port-80 "
             "watch's DXE break bit; o or r is left in CMOS 0x3D")
      .OrPrevious();
}

// Without either option the result is empty. Letters may repeat and come in any order: "dp"
// passes, while "px" and an explicitly empty value are refused.
std::string TermHandshakeKeys(const Options &Given) {
  const bool Break = Given.Flag("break");
  auto Keys = Given.Values.find("handshake");
  if (Keys == Given.Values.end()) return Break ? "p" : "";
  if (Break) throw UsageError("--break is --handshake p: give one of them");
  if (Keys->second.empty() || Keys->second.find_first_not_of("pdor") != std::string::npos)
    throw UsageError("--handshake '" + Keys->second +
                     "': the start-up handshake takes the keys p, d, o and r");
  return Keys->second;
}

TermEnd TermSessionRun(Transport &Line, const TermSettings &Settings) {
  Session Running(Line, Settings);
  return Running.Run();
}

}  // namespace peihost
