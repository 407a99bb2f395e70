// The terminal of the person running peihost: in raw mode while a session runs
// (every key goes to the firmware as it is typed, Ctrl-C included), restored when
// the session ends however it ends; and the signals that end a session from
// outside (SIGTERM, SIGHUP, SIGINT, SIGQUIT), turned into a descriptor that a poll
// loop watches, so that the loop unwinds and restores the terminal itself.
#pragma once

#include <signal.h>
#include <termios.h>

#include <optional>
#include <string>
#include <string_view>

namespace peihost {

class PersonTerminal {
 public:
  // Raw mode for standard input when it is a terminal; output keeps turning a
  // line feed into CR LF, as the firmware ends its lines with a bare line feed.
  PersonTerminal();
  ~PersonTerminal();
  PersonTerminal(const PersonTerminal &) = delete;
  PersonTerminal &operator=(const PersonTerminal &) = delete;

  bool Raw() const { return Raw_; }

 private:
  bool Raw_ = false;
  termios Saved_{};
};

class SessionSignals {
 public:
  SessionSignals();
  ~SessionSignals();  // the earlier handlers come back
  SessionSignals(const SessionSignals &) = delete;
  SessionSignals &operator=(const SessionSignals &) = delete;

  // Readable once a signal has come.
  int Descriptor() const;
  // The signal that came, or 0.
  int Caught() const;
};

// Lines typed (or piped) on standard input, read while watching the session's
// signals too: a signal that comes just before the read would otherwise leave the
// read waiting for a line.
class SessionInputLines {
 public:
  explicit SessionInputLines(const SessionSignals &Signals) : Signals_(Signals) {}
  // The next line without its line feed (the last one may have none); nullopt at
  // the end of the input or once a signal has come.
  std::optional<std::string> Next();
  bool Ended() const { return Ended_; }  // the input ended, as opposed to a signal

 private:
  const SessionSignals &Signals_;
  std::string Pending_;
  bool Ended_ = false;
};

// Writes all of Text to a descriptor; false when it is gone.
bool DescriptorWriteAll(int Descriptor, std::string_view Text);

}  // namespace peihost
