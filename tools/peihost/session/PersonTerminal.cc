/*
 * Puts the person's terminal in raw mode and back, and turns the session's signals into something
 * a poll loop can watch. OnSignal stores the number and writes a byte to a pipe; SessionInputLines
 * polls that pipe beside standard input and gives up once a signal is caught. The pipe, the number
 * and the saved actions are shared by the whole process, so one SessionSignals may live at a time.
 */
#include "tools/peihost/session/PersonTerminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <utility>

#include "tools/base/ToolError.h"

namespace peihost {

namespace {

constexpr int SESSION_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// A handler may touch nothing but these.
int SignalPipe[2] = {-1, -1};
volatile sig_atomic_t SignalCaught = 0;
struct sigaction SavedActions[sizeof SESSION_SIGNALS / sizeof SESSION_SIGNALS[0]];

void OnSignal(int Number) {
  SignalCaught = Number;
  // The write may change errno under the code that was interrupted, so its value is put back.
  const int Saved = errno;
  const char Byte = (char)Number;
  if (write(SignalPipe[1], &Byte, 1) < 0) {
    // the pipe is full: a signal is already waiting to be seen
  }
  errno = Saved;
}

}  // namespace

PersonTerminal::PersonTerminal() {
  // Without a terminal Raw_ stays false, and the destructor then leaves standard input alone.
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &Saved_) != 0) return;
  termios Mode = Saved_;
  cfmakeraw(&Mode);
  // cfmakeraw turns output processing off; these flags bring back CR LF for a line feed.
  Mode.c_oflag |= OPOST | ONLCR;
  Mode.c_cc[VMIN] = 1;
  Mode.c_cc[VTIME] = 0;
  Raw_ = tcsetattr(STDIN_FILENO, TCSANOW, &Mode) == 0;
}

PersonTerminal::~PersonTerminal() {
  if (Raw_) tcsetattr(STDIN_FILENO, TCSANOW, &Saved_);
}

SessionSignals::SessionSignals() {
  // Non-blocking, so that a full pipe makes the handler's write fail instead of hanging in it.
  if (pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) SignalPipe[0] = SignalPipe[1] = -1;
  SignalCaught = 0;
  struct sigaction Action {};
  Action.sa_handler = OnSignal;
  sigemptyset(&Action.sa_mask);
  for (size_t At = 0; At < sizeof SESSION_SIGNALS / sizeof SESSION_SIGNALS[0]; At++)
    sigaction(SESSION_SIGNALS[At], &Action, &SavedActions[At]);
  // A gone reader of our output is an error to report, not a reason to die.
  signal(SIGPIPE, SIG_IGN);
}

SessionSignals::~SessionSignals() {
  // The handlers go back before the pipe closes, so OnSignal cannot write to a closed descriptor.
  for (size_t At = 0; At < sizeof SESSION_SIGNALS / sizeof SESSION_SIGNALS[0]; At++)
    sigaction(SESSION_SIGNALS[At], &SavedActions[At], nullptr);
  close(SignalPipe[0]);
  close(SignalPipe[1]);
  SignalPipe[0] = SignalPipe[1] = -1;
}

int SessionSignals::Descriptor() const { return SignalPipe[0]; }
int SessionSignals::Caught() const { return SignalCaught; }

std::optional<std::string> SessionInputLines::Next() {
  while (true) {
    // Lines already read are handed out before signals are looked at or more input is awaited.
    const size_t End = Pending_.find('\n');
    if (End != std::string::npos) {
      std::string Line = Pending_.substr(0, End);
      Pending_.erase(0, End + 1);
      return Line;
    }
    if (Ended_) {
      if (Pending_.empty()) return std::nullopt;
      // Input "ab\ncd" gives "ab", then "cd" here; the exchange empties Pending_, so the call
      // after that returns nullopt.
      return std::exchange(Pending_, std::string());
    }
    if (Signals_.Caught()) return std::nullopt;
    pollfd Wait[2] = {{STDIN_FILENO, POLLIN, 0}, {Signals_.Descriptor(), POLLIN, 0}};
    if (poll(Wait, 2, -1) < 0 && errno != EINTR)
      throw ToolError(std::string("poll: ") + std::strerror(errno));
    if (Signals_.Caught()) return std::nullopt;
    // Nothing to read, as after a poll cut short by EINTR.
    if (Wait[0].revents == 0) continue;
    char Buffer[4096];
    const ssize_t Got = read(STDIN_FILENO, Buffer, sizeof Buffer);
    if (Got < 0 && errno == EINTR) continue;
    // A read error ends the input just as its end does.
    if (Got <= 0)
      Ended_ = true;
    else
      Pending_.append(Buffer, (size_t)Got);
  }
}

bool DescriptorWriteAll(int Descriptor, std::string_view Text) {
  while (!Text.empty()) {
    ssize_t Put = write(Descriptor, Text.data(), Text.size());
    if (Put < 0 && errno == EINTR) continue;
    if (Put <= 0) return false;
    // A write may take only part of Text; the loop goes on with the rest.
    Text.remove_prefix((size_t)Put);
  }
  return true;
}

}  // namespace peihost
