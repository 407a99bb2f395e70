// peihost log: the boot-log reader. It answers the agent's identify query as a
// marker reader (so the agent writes boot-log markers), decodes the markers and
// the text between them into JSON lines with the host's time, and says what the
// run amounted to when it ends.
#include <errno.h>
#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "DebugAgentContext.h"
#include "tools/base/ToolError.h"
#include "tools/board/BoardDescription.h"
#include "tools/bootlog/BootLog.h"
#include "tools/line/LineDemux.h"
#include "tools/line/TerminalIdentify.h"
#include "tools/peihost/Commands.h"
#include "tools/peihost/session/MachineLine.h"
#include "tools/peihost/session/Options.h"
#include "tools/peihost/session/PersonTerminal.h"
#include "tools/symbols/ConsoleSymbols.h"
#include "tools/symbols/FlashSymbols.h"

namespace peihost {

namespace {

using Clock = std::chrono::steady_clock;

// What --resume types at each prompt: the console's command that lets the machine go on.
constexpr std::string_view RESUME_LINE = "go\r";

// The console's line editor holds this many characters.
constexpr size_t CONSOLE_LINE_LIMIT = CONSOLE_LINE_BYTES - 1;

// --commands "LINE;LINE": the console lines, blanks around each dropped.
std::vector<std::string> CommandLines(const std::string &Given) {
  // For "bt; go" the pieces are "bt" and " go", which become the lines "bt" and "go". Pieces of
  // blanks alone, as between two semicolons, are dropped without an error as long as one real line
  // remains.
  std::vector<std::string> Lines;
  size_t From = 0;
  while (From <= Given.size()) {
    // Without another ';' find gives npos, and min turns that into the end of the text, so the
    // last piece needs no case of its own.
    size_t End = std::min(Given.find(';', From), Given.size());
    std::string Line = Given.substr(From, End - From);
    const size_t First = Line.find_first_not_of(" \t");
    if (First != std::string::npos)
      Lines.push_back(Line.substr(First, Line.find_last_not_of(" \t") - First + 1));
    // After the last piece From is one past the size, which ends the loop.
    From = End + 1;
  }
  if (Lines.empty()) throw UsageError("--commands '" + Given + "' has no console line");
  for (const std::string &Line : Lines) {
    if (Line.find_first_of("\r\n") != std::string::npos)
      throw UsageError("--commands: a console line ends at ';', not at a line break");
    // A longer one is answered with BELs, which a marker reader takes for prompts.
    if (Line.size() > CONSOLE_LINE_LIMIT)
      throw UsageError("--commands: '" + Line + "' is longer than the console's line of " +
                       std::to_string(CONSOLE_LINE_LIMIT) + " characters");
  }
  return Lines;
}

// The board's words for the value the firmware wrote to the isa-debug-exit port.
std::string ExitWords(int Status) {
  // QEMU's isa-debug-exit device ends with status (value << 1) | 1, so an odd status carries a
  // value and an even one does not. Status 35, for example, gives back the value 17. A value the
  // board has no text for adds nothing to the message.
  const char *Text =
      (Status & 1) ? BoardOfBuild().ExitText((uint8_t)((unsigned)Status >> 1)) : nullptr;
  return Text ? std::string(" (") + Text + ")" : "";
}

// Turns what the line carries into JSON events. Bytes go from Run through the demultiplexer to
// Pieces, text from there through Filtered and the decoder to Emit, which writes, counts and
// answers prompts. Call Run first and End after it, since End empties what the stages still hold;
// Summary is complete only then. The transport and the output file belong to the caller and must
// outlive the reader.
class LogReader {
 public:
  // Image: the flash image file the machine was booted from, whose modules the
  // symbols know from the start; "" when it is not known.
  LogReader(Transport &Line, FILE *Out, bool Resume, std::vector<std::string> Commands,
            const SymbolSources &Sources, const std::string &Image)
      : Line_(Line),
        Out_(Out),
        Resume_(Resume),
        Commands_(std::move(Commands)),
        Symbols_(Sources),
        Console_(Symbols_) {
    if (!Image.empty()) FlashSymbolsPlaceImageFile(Symbols_, Image);
  }

  // Reads until the line closes, a signal comes, or nothing arrives for Idle
  // (when given); returns why it stopped.
  std::string Run(std::optional<Milliseconds> Idle);
  const BootLogSummary &Summary() const { return Summary_; }
  bool LineClosed() const { return LineClosed_; }
  void End(const std::string &Reason);

 private:
  // Now is on the steady clock, which the deadlines of the demultiplexer and the identify filter
  // use; the events themselves carry wall-clock time.
  void Pieces(const std::vector<LinePiece> &Pieces, Clock::time_point Now);
  void Filtered(const IdentifyFilter::Result &Result);
  void Emit(std::vector<BootLogEvent> Events);

  Transport &Line_;
  FILE *Out_;
  bool Resume_;
  std::vector<std::string> Commands_;  // typed at the first prompts, one each
  // Index of the next command to type; it stops at the size of Commands_, and from then on only
  // Resume_ decides what a prompt gets.
  size_t NextCommand_ = 0;
  WallClock::time_point Start_ = WallClock::now();
  LineDemux Demux_;
  IdentifyFilter Identify_;
  IdentifyResponder Responder_;
  BootLogDecoder Decoder_;
  BootLogSummary Summary_;
  // Must stay declared before Console_, which is constructed from it: members are initialised in
  // the order of their declaration.
  MachineSymbols Symbols_;
  ConsoleSymbols Console_;
  bool LineClosed_ = false;
};

void LogReader::Emit(std::vector<BootLogEvent> Events) {
  for (BootLogEvent &Event : Events) {
    // Only text lines are looked up for an address; the other events go out without a symbol from
    // here.
    if (Event.Type == BootLogEvent::TEXT)
      if (std::optional<ConsoleSymbol> Shown = Console_.Line(Event.Text))
        Event.Symbol = Shown->Place;
    std::string Json = BootLogEventJson(Event, Start_) + "\n";
    // Flushed after each event, so that someone following the file sees it at once and a write
    // error shows at the event it hits, not at the end of the run.
    if (std::fwrite(Json.data(), 1, Json.size(), Out_) != Json.size() || std::fflush(Out_) != 0)
      throw ToolError(std::string("cannot write the log: ") + std::strerror(errno));
    Summary_.Add(Event);
    // Only a prompt is answered, and by one line. With the commands "bt" and --resume, the first
    // prompt gets bt and the second go; without --resume the second gets nothing and the machine
    // stays at it.
    if (Event.Type != BootLogEvent::PROMPT) continue;
    if (NextCommand_ < Commands_.size()) {
      Line_.Write(Commands_[NextCommand_++] + "\r");
    } else if (Resume_) {
      Line_.Write(RESUME_LINE);
    }
  }
}

// Takes filtered text with the offsets of the identify queries found in it. Without a query From
// stays 0 and the whole text is decoded in one go.
void LogReader::Filtered(const IdentifyFilter::Result &Result) {
  const WallClock::time_point Now = WallClock::now();
  std::vector<BootLogEvent> Events;
  size_t From = 0;
  if (!Result.Queries.empty()) {
    // Only the newest query is answered (IdentifyResponder).
    From = Result.Queries.back();
    // The text before the query is decoded first, so the identify event lands between the events
    // of the text before it and those of the text after it.
    Decoder_.Feed(std::string_view(Result.Text).substr(0, From), Now, Events);
    // The responder is told how many queries came, not just that one did.
    const std::string Answer =
        Responder_.Respond(Result.Queries.size(), IDENTIFY_ANSWER_LOG_READER);
    // Sent before Emit runs, so the answer is on the line ahead of any command that Emit types at
    // a prompt found in the same text.
    Line_.Write(Answer);
    BootLogEvent Answered;
    Answered.Type = BootLogEvent::IDENTIFY;
    Answered.Time = Now;
    Answered.Text = IdentifyAnswerText(Answer);
    Events.push_back(Answered);
  }
  Decoder_.Feed(std::string_view(Result.Text).substr(From), Now, Events);
  Emit(std::move(Events));
}

void LogReader::Pieces(const std::vector<LinePiece> &Pieces, Clock::time_point Now) {
  for (const LinePiece &Piece : Pieces) {
    if (Piece.Type == LinePiece::TEXT) {
      // The filter may give back less than it was fed; what it keeps comes out of a later Filter,
      // Tick or Finish.
      Filtered(Identify_.Filter(Piece.Text, Now));
      continue;
    }
    BootLogEvent Frame;
    Frame.Type = BootLogEvent::FRAME;
    Frame.Time = WallClock::now();
    // A frame is logged by its size alone; its content is not decoded here.
    Frame.Value = (uint32_t)Piece.Frame.size();
    Emit({Frame});
  }
}

std::string LogReader::Run(std::optional<Milliseconds> Idle) {
  SessionSignals Signals;
  Clock::time_point LastByte = Clock::now();
  while (true) {
    Clock::time_point Now = Clock::now();
    // Milliseconds; even on a silent line the loop comes round this often.
    int Timeout = 200;  // also the pace of the frame and identify deadlines
    if (Idle) {
      // The wait is cut to what is left of the idle time: with 5000 ms allowed and the last byte
      // 4900 ms ago, poll waits 100 ms instead of 200.
      auto Left = std::chrono::duration_cast<Milliseconds>(LastByte + *Idle - Now).count();
      if (Left <= 0) {
        char Reason[64];
        std::snprintf(Reason, sizeof Reason, "nothing arrived for %.1f s",
                      (double)Idle->count() / 1000);
        return Reason;
      }
      if (Left < Timeout) Timeout = (int)Left;
    }
    pollfd Wait[2] = {{Signals.Descriptor(), POLLIN, 0}, {Line_.Descriptor(), POLLIN, 0}};
    // poll skips a negative descriptor, so a transport without one is read every 10 ms instead.
    // EINTR is no failure: the signal is looked at next.
    if (poll(Wait, 2, Line_.Descriptor() < 0 ? 10 : Timeout) < 0 && errno != EINTR)
      throw ToolError(std::string("poll: ") + std::strerror(errno));
    if (Signals.Caught()) return std::string("stopped by signal ") + strsignal(Signals.Caught());
    Now = Clock::now();
    // Any event counts, not just POLLIN, because a hang-up or an error also has to reach Read to
    // be noticed as a closed line.
    if (Wait[1].revents || Line_.Descriptor() < 0) {
      std::string Received;
      if (!Line_.Read(Received, Milliseconds(0))) {
        LineClosed_ = true;
        return "the line closed";
      }
      // A read that brings nothing does not restart the idle time.
      if (!Received.empty()) LastByte = Now;
      std::vector<LinePiece> Out;
      Demux_.Feed(Received, Now, Out);
      Pieces(Out, Now);
    }
    std::vector<LinePiece> Out;
    // Runs on every round, with or without new bytes, so that a deadline can pass while the line
    // is silent.
    Demux_.Tick(Now, Out);
    Pieces(Out, Now);
    Filtered(Identify_.Tick(Now));
  }
}

// Empties the stages in the order the data takes: the demultiplexer's rest may still feed the
// filter, and the filter's rest the decoder. Finishing the decoder earlier would lose the tail.
// The END event is added after everything else, so it closes the log.
void LogReader::End(const std::string &Reason) {
  std::vector<LinePiece> Out;
  Demux_.Finish(Out);
  Pieces(Out, Clock::now());
  Filtered(Identify_.Finish());
  std::vector<BootLogEvent> Events;
  Decoder_.Finish(WallClock::now(), Events);
  BootLogEvent Ended;
  Ended.Type = BootLogEvent::END;
  Ended.Time = WallClock::now();
  Ended.Text = Reason;
  Events.push_back(Ended);
  Emit(std::move(Events));
}

}  // namespace

void CommandLogDeclare(OptionsDeclaration &Line) {
  Line.About(
          "the boot-log reader: identifies as a marker reader, writes one JSON line per marker "
          "and text line (to FILE or standard output) and a summary at the end; a line with a "
          "module address (bt, imageat) gets a \"symbol\" object: the function and source line "
          "it lies in")
      .Value("out", "FILE", "write the JSON lines to FILE")
      .Value("commands", "'LINE;...'", "type these console lines, one at each of the first prompts")
      .Flag("resume", "type go at every prompt after them")
      .Value("idle", "SECONDS", "end after SECONDS without a byte on the line");
  CommandSymbolsDeclare(Line, "for the \"symbol\" of a line that shows a module address");
  OptionsBaudDeclare(Line);
  MachineLineDeclare(Line);
  Line.Operands("(LINE | --image IMAGE)", "");
}

int CommandLog(const Options &Given) {
  MachineLineCheck(Given);
  const std::vector<std::string> Commands = Given.Has("commands")
                                                ? CommandLines(Given.Values.at("commands"))
                                                : std::vector<std::string>();
  std::optional<Milliseconds> Idle;
  if (Given.Has("idle")) {
    char *End = nullptr;
    const std::string &Text = Given.Values.at("idle");
    double Seconds = std::strtod(Text.c_str(), &End);
    // Written as !(Seconds > 0) so that NaN is refused along with zero and negative numbers. The
    // upper limit is one day, which also keeps out infinity and keeps the conversion to
    // milliseconds in range; 2.5 becomes 2500.
    if (End == Text.c_str() || *End || !(Seconds > 0) || Seconds > 86400)
      throw UsageError("--idle '" + Text + "' is not a number of seconds");
    Idle = Milliseconds((long long)(Seconds * 1000));
  }
  // Closes only a file opened here: without --out the pointer is null, the deleter does not run,
  // and stdout stays open.
  std::unique_ptr<FILE, int (*)(FILE *)> File(nullptr, std::fclose);
  if (Given.Has("out")) {
    File.reset(std::fopen(Given.Values.at("out").c_str(), "w"));
    if (!File) throw ToolError(Given.Values.at("out") + ": " + std::strerror(errno));
  }
  FILE *Out = File ? File.get() : stdout;

  // Made after the options and the output file are checked, so a wrong path is reported before a
  // machine is started.
  MachineLine Machine(Given);
  QemuMachine *Qemu = Machine.Qemu();
  LogReader Reader(Machine.Line(), Out, Given.Flag("resume"), Commands, CommandSymbolSources(Given),
                   Given.Has("image") ? Given.Values.at("image") : "");
  std::string Reason = Reader.Run(Idle);
  if (Qemu) {
    // After a closed line QEMU gets up to 10 seconds to exit by itself. After a signal or an idle
    // end the wait is 0, which only asks whether it has already gone; if not, it is stopped.
    std::optional<int> Status = Qemu->Wait(std::chrono::seconds(Reader.LineClosed() ? 10 : 0));
    Reason += Status ? "; QEMU exited with status " + std::to_string(*Status) + ExitWords(*Status)
                     : "; QEMU stopped (status " + std::to_string(Qemu->Stop()) + ")";
  }
  // Comes after the wait for QEMU, so that the END event can carry its exit status too.
  Reader.End(Reason);
  // Goes to standard error, so the JSON lines on standard output stay parseable.
  std::fputs(Reader.Summary().Render().c_str(), stderr);
  return 0;
}

}  // namespace peihost
