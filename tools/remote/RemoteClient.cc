/*
 * Talks to the agent over one line that carries console text and protocol frames mixed together.
 * The waits all go through Pump, which reads once, has the bytes split into pieces, and passes
 * text to Text and frames to Frame. Those two leave what they find in shared members (queued
 * replies, queued stops, the prompt flag, the typed line's answer), which the waiting method
 * checks after each Pump. No thread runs in between, so a notification is acknowledged only while
 * some method is pumping. The kept registers are dropped whenever a request, a step or a stop may
 * have changed them.
 */
#include "tools/remote/RemoteClient.h"

#include <algorithm>

#include "SystemContext.h"

namespace peihost {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t NOTIFICATION_WORDS = 5;  // 1, 0 and the three reason words
constexpr std::string_view CONSOLE_PROMPT = "\r> ";
// Any byte asks for the stop; Ctrl-A is one the console's line editor then takes at
// its empty line without a trace (it moves the cursor to the line's start).
constexpr char STOP_REQUEST = 0x01;
// The console's command for one instruction, and the end of its line.
constexpr std::string_view CONSOLE_STEP_LINE = "istep";
constexpr char CONSOLE_LINE_END = '\r';
// Its line editor echoes what it takes and ends the line with a line feed.
constexpr char CONSOLE_ECHO_END = '\n';

// The requests that leave the saved registers as they are; any other may change
// them (a memory write may reach the saved record on the stack).
bool KeepsRegisters(uint8_t Command) {
  // A command not listed here counts as changing the registers. That costs one more read at worst,
  // where a wrong entry in the list would leave stale values in use.
  switch (Command) {
    case REMOTE_CONNECT:
    case REMOTE_GET_TARGET_INFO:
    case REMOTE_GET_VERSION:
    case REMOTE_GET_NAME:
    case REMOTE_READ_REGISTERS:
    case REMOTE_READ_MEMORY:
    case REMOTE_READ_MEMORY_EX:
    case REMOTE_READ_PORT:
    case REMOTE_READ_MSR:
    case REMOTE_SET_BREAKPOINT:
    case REMOTE_REMOVE_BREAKPOINT:
      return true;
  }
  return false;
}

// Never negative, so a deadline already passed gives a wait of zero. The cast cuts off fractions,
// so less than a millisecond also counts as zero.
Milliseconds Left(Clock::time_point Deadline) {
  auto Rest = std::chrono::duration_cast<Milliseconds>(Deadline - Clock::now());
  return Rest.count() < 0 ? Milliseconds(0) : Rest;
}

}  // namespace

const char REMOTE_REPLY_TIMEOUT_HELP[] =
    "how long each of the three attempts of a request waits for the agent's reply (2 seconds; "
    "more for a QEMU on a loaded host)";

const char *const REMOTE_IA32_REGISTER_NAMES[REMOTE_IA32_REGISTER_COUNT] = {
    "eax", "ebx",    "ecx", "edx", "edi", "esi", "ebp", "esp",
    "ss",  "eflags", "eip", "cs",  "ds",  "es",  "fs",  "gs"};

RemoteClient::RemoteClient(Transport &Line, RemoteClientSettings Settings)
    : Line_(Line), Settings_(std::move(Settings)) {}

void RemoteClient::Send(const std::string &Wire) {
  Line_.Write(Wire);
  WireSent_ += Wire.size();
}

// Answers each terminal query the filter took out, then looks for the prompt before the echo is
// removed, so hiding an echo can't hide a prompt.
void RemoteClient::Text(const IdentifyFilter::Result &Filtered) {
  for (size_t Query = 0; Query < Filtered.Queries.size(); Query++)
    Line_.Write(IDENTIFY_ANSWER_TERMINAL);
  if (Filtered.Text.empty()) return;
  TextTail_ += Filtered.Text;
  if (TextTail_.find(CONSOLE_PROMPT) != std::string::npos) PromptSeen_ = true;
  // Two characters are one less than the prompt's three: a prompt split between two reads is still
  // found, and one already found can't match again.
  TextTail_.erase(0, TextTail_.size() > 2 ? TextTail_.size() - 2 : 0);
  // The echo of a line the client typed is not the console's to show; anything
  // else in its place ends the wait for it.
  std::string_view Shown = Filtered.Text;
  // For the echo "istep\n" and the text "istep\r\n", five letters match, the carriage return is
  // skipped, and the line feed empties Echo_. Text after that is shown.
  while (!Echo_.empty() && !Shown.empty()) {
    if (Shown.front() == Echo_.front()) {
      Echo_.erase(0, 1);
      Shown.remove_prefix(1);
    } else if (Shown.front() == CONSOLE_LINE_END) {
      Shown.remove_prefix(1);
    } else {
      Echo_.clear();
    }
  }
  if (Shown.empty()) return;
  // Typed_ is set only while TypeLine waits; text then becomes its answer instead of going to the
  // console callback.
  if (Typed_)
    *Typed_ += Shown;
  else if (Settings_.ConsoleText)
    Settings_.ConsoleText(Shown);
}

// Types a line and returns what the console prints up to its next prompt. The flag is cleared
// first, or a prompt from before the line would end the wait at once.
std::string RemoteClient::TypeLine(const std::string &Line, Milliseconds Limit) {
  PromptSeen_ = false;
  Typed_ = std::string();
  Echo_ = Line + CONSOLE_ECHO_END;
  Send(Line + CONSOLE_LINE_END);
  const Clock::time_point Deadline = Clock::now() + Limit;
  while (!PromptSeen_ && Clock::now() < Deadline)
    if (!Pump(std::min(Left(Deadline), Milliseconds(50)))) break;
  std::string Answer = std::move(*Typed_);
  // Both are reset before the throw below, so that after a failure too, later text reaches the
  // console callback again.
  Typed_.reset();
  Echo_.clear();
  if (!PromptSeen_)
    throw RemoteNoReply("the agent's console showed no prompt after the line '" + Line + "'");
  PromptSeen_ = false;
  // The search runs from the end, so an earlier match inside the answer is kept and only the
  // closing prompt is cut off.
  const size_t Prompt = Answer.rfind(CONSOLE_PROMPT);
  if (Prompt != std::string::npos) Answer.erase(Prompt);
  return Answer;
}

void RemoteClient::AskStop() { Send(std::string(1, STOP_REQUEST)); }

// Gives up after Limit, or once no byte has arrived for Quiet, counted from the last byte even if
// that came before the call. The flag is cleared on return, so a prompt is reported once.
bool RemoteClient::WaitPrompt(Milliseconds Limit, Milliseconds Quiet) {
  const Clock::time_point Deadline = Clock::now() + Limit;
  while (!PromptSeen_ && Clock::now() < Deadline && Clock::now() - LastByte_ < Quiet)
    if (!Pump(std::min(Left(Deadline), Milliseconds(50)))) break;
  const bool Seen = PromptSeen_;
  PromptSeen_ = false;
  return Seen;
}

// The acknowledgement is the notification's own command with the reply bit set, its sequence
// number and no data.
void RemoteClient::Acknowledge(const RemoteMessage &Notification) {
  Send(RemoteFrameEncode(RemoteRequestBody(Settings_.Addressing,
                                           REMOTE_NOTIFY_EXCEPTION | REMOTE_REPLY_BIT,
                                           Notification.Sequence(), {})));
}

void RemoteClient::Frame(const Bytes &Body, size_t WireSize) {
  std::optional<RemoteMessage> Message = RemoteMessageParse(Body);
  if (!Message) {
    Stale_++;
    return;
  }
  if (Message->IsReply()) {
    // The command number comes from the line, so it is checked before it is used as an index.
    if (Message->Command() < REMOTE_COMMAND_COUNT) ReplyWire_[Message->Command()] += WireSize;
    Replies_.push_back(std::move(*Message));
    return;
  }
  // Five words of 4 bytes make 20, the least a notification must hold for the reads below to stay
  // inside the data.
  if (Message->Command() != REMOTE_NOTIFY_EXCEPTION ||
      Message->Data.size() < 4 * NOTIFICATION_WORDS) {
    Stale_++;
    return;
  }
  // This must come before the test for a repeat: a repeat means the last acknowledgement was lost,
  // and without another the agent would keep sending.
  Acknowledge(*Message);
  Registers_.reset();
  // The agent sends a notification again when it missed the acknowledgement; its
  // sequence number moves on only once one arrived.
  if (LastStopSequence_ == Message->Sequence()) return;
  LastStopSequence_ = Message->Sequence();
  RemoteStop Stop;
  Stop.Sequence = Message->Sequence();
  for (size_t Word = 0; Word < 3; Word++)
    Stop.Reason[Word] = BytesGet32(&Message->Data[8 + 4 * Word]);
  Stops_.push_back(Stop);
}

// Pieces are handled in the order they came, so text and frames keep their order on the line.
void RemoteClient::Handle(const std::vector<LinePiece> &Pieces) {
  const Clock::time_point Now = Clock::now();
  for (const LinePiece &Piece : Pieces) {
    WireReceived_ += Piece.WireSize;
    if (Piece.Type == LinePiece::TEXT)
      Text(Identify_.Filter(Piece.Text, Now));
    else
      Frame(Piece.Frame, Piece.WireSize);
  }
}

// Returns false only once the line is closed, and on each call after that. A timeout without bytes
// returns true, so callers must keep their own deadlines.
bool RemoteClient::Pump(Milliseconds Timeout) {
  if (Closed_) return false;
  std::string Received;
  std::vector<LinePiece> Pieces;
  if (!Line_.Read(Received, Timeout)) {
    Closed_ = true;
    // The closing read may still have brought bytes. The splitter is flushed before the filter,
    // because its last text has to pass through the filter.
    Demux_.Feed(Received, Clock::now(), Pieces);
    Demux_.Finish(Pieces);
    Handle(Pieces);
    Text(Identify_.Finish());
    return false;
  }
  const Clock::time_point Now = Clock::now();
  if (!Received.empty()) LastByte_ = Now;
  Demux_.Feed(Received, Now, Pieces);
  // The ticks run even when nothing was read, so anything held back for a time can come out on a
  // silent line.
  Demux_.Tick(Now, Pieces);
  Handle(Pieces);
  Text(Identify_.Tick(Now));
  return true;
}

// Works through the queue until it meets the reply with this command and sequence number; those
// passed over are counted as stale. One that answers an earlier attempt of the same request is
// also kept in Late_.
std::optional<RemoteMessage> RemoteClient::TakeReply(uint8_t Command, uint8_t Sequence) {
  while (!Replies_.empty()) {
    RemoteMessage Reply = std::move(Replies_.front());
    Replies_.pop_front();
    if (Reply.Command() == Command && Reply.Sequence() == Sequence) return Reply;
    if (Reply.Command() == Command &&
        std::find(Attempted_.begin(), Attempted_.end(), Reply.Sequence()) != Attempted_.end())
      Late_.push_back(Reply);
    Stale_++;  // the reply to an attempt given up on
  }
  return std::nullopt;
}

// Sends a request and waits for its reply, with a new sequence number for each attempt so that a
// late reply can't be taken for the current one. Attempts of zero or less means the number in the
// settings.
RemoteMessage RemoteClient::Exchange(uint8_t Command, const Bytes &Data, int Attempts) {
  if (Attempts <= 0) Attempts = Settings_.Attempts;
  if (Command == REMOTE_CONTINUE || Command == REMOTE_RESET || Command == REMOTE_DETACH) {
    // The next notification is a new stop; one acknowledged before (a stop that an
    // earlier session left unannounced) is over once the machine goes on.
    LastStopSequence_.reset();
    Stops_.clear();
  }
  // Done before sending, since the agent may carry out a request whose reply never arrives.
  if (!KeepsRegisters(Command)) Registers_.reset();
  Attempted_.clear();
  Late_.clear();
  for (int Attempt = 1; Attempt <= Attempts; Attempt++) {
    const uint8_t Sequence = NextSequence_++;
    Attempted_.push_back(Sequence);
    Replies_.clear();
    Send(RemoteFrameEncode(RemoteRequestBody(Settings_.Addressing, Command, Sequence, Data)));
    const Clock::time_point Deadline = Clock::now() + Settings_.ReplyTimeout;
    while (true) {
      // The queue is looked at before the clock, so a reply brought by the last Pump counts even
      // if the deadline has just passed.
      if (std::optional<RemoteMessage> Reply = TakeReply(Command, Sequence)) return *Reply;
      if (Clock::now() >= Deadline) break;
      if (!Pump(Left(Deadline)))
        throw RemoteNoReply("the line closed before the agent answered " +
                            RemoteCommandName(Command));
    }
    if (Attempt < Attempts) Retries_++;
  }
  throw RemoteNoReply("no reply from the agent to " + RemoteCommandName(Command) + " after " +
                      std::to_string(Attempts) + (Attempts == 1 ? " attempt" : " attempts") +
                      " (the agent answers only while the machine is stopped in its console)");
}

// Starts one instruction, either through the trap flag and a continue or by typing the console's
// command. It does not wait for the stop that follows; WaitStop takes that.
void RemoteClient::Step() {
  if (!TypedSteps_) {
    RemoteIa32Registers R = ReadRegisters();
    // With the trap flag set, the processor raises a debug exception after the next instruction.
    // The registers are read first because the whole set is written back.
    R[REMOTE_EFLAGS] |= EFLAGS_TF;
    try {
      WriteRegisters(R);
    } catch (const RemoteRefused &Refusal) {
      throw RemoteRefused(
          std::string("step (the trap flag goes in through a register write): ") + Refusal.what(),
          Refusal.Status);
    }
    Continue();
    return;
  }
  // The machine goes on, as after a continue.
  LastStopSequence_.reset();
  // Exchange does the same for a continue, but a typed line doesn't pass through it. A stop left
  // in the queue would end the wait below before the console took the line.
  Stops_.clear();
  Registers_.reset();
  Echo_ = std::string(CONSOLE_STEP_LINE) + CONSOLE_ECHO_END;
  Send(std::string(CONSOLE_STEP_LINE) + CONSOLE_LINE_END);
  // As long as all attempts of a request together: three of 2 seconds make 6.
  const Clock::time_point Deadline = Clock::now() + Settings_.ReplyTimeout * Settings_.Attempts;
  // An emptied Echo_ means the line was echoed, or that other text came in its place. A stop also
  // ends the wait and stays queued for WaitStop.
  while (!Echo_.empty() && Stops_.empty()) {
    if (Clock::now() >= Deadline) {
      Echo_.clear();
      throw RemoteNoReply("the console did not take " + std::string(CONSOLE_STEP_LINE) +
                          " (the agent takes it only while the machine is stopped in its console)");
    }
    if (!Pump(std::min(Left(Deadline), Milliseconds(50))))
      throw RemoteNoReply("the line closed before the console took " +
                          std::string(CONSOLE_STEP_LINE));
  }
}

// A stop already queued is returned without reading, even with a timeout of zero. No stop in time
// gives nullopt, while a closed line throws.
std::optional<RemoteStop> RemoteClient::WaitStop(Milliseconds Timeout) {
  const Clock::time_point Deadline = Clock::now() + Timeout;
  while (Stops_.empty()) {
    if (!Pump(Left(Deadline))) throw RemoteNoReply("the line closed while the machine ran");
    if (Clock::now() >= Deadline && Stops_.empty()) return std::nullopt;
  }
  RemoteStop Stop = Stops_.front();
  Stops_.pop_front();
  return Stop;
}

}  // namespace peihost
