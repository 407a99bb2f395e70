// The terminal of the person running peihost: in raw mode while a session runs
// (every key goes to the firmware as it is typed, Ctrl-C included), restored when
// the session ends however it ends; and the signals that end a session from
// outside (SIGTERM, SIGHUP, SIGINT, SIGQUIT), turned into a descriptor that a poll
// loop watches, so that the loop unwinds and restores the terminal itself.
#pragma once

#include <signal.h>
#include <termios.h>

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

// Writes all of Text to a descriptor; false when it is gone.
bool DescriptorWriteAll(int Descriptor, std::string_view Text);

}  // namespace peihost
