// A scriptable far end on COM1, for tests that talk to the firmware as a person's
// terminal or a host program would. It answers the identify query ESC [ c with
// IdentifyReply, types keys now, later, or once the firmware has printed a given
// text, and sees every byte the firmware sends (the machine records them all:
// Machine::SerialOutput). It hooks Machine::SerialOnTransmit while it lives.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "sim/SimMachine.h"

namespace sim {

class Terminal {
 public:
  // The answer of a terminal emulator that the agent takes for a person.
  static constexpr const char *PersonReply = "\x1B[?1;2c";
  // The answer of a boot-log reader.
  static constexpr const char *LogReaderReply = "\x1B[?1;Lc";

  explicit Terminal(Machine &M, std::string IdentifyReply = PersonReply);
  ~Terminal();
  Terminal(const Terminal &) = delete;
  Terminal &operator=(const Terminal &) = delete;

  // Sent after each identify query; empty: the far end stays silent.
  std::string IdentifyReply;
  // How long after the query the answer starts to arrive.
  uint64_t ReplyDelayNanoseconds = 0;
  unsigned Queries = 0;      // identify queries seen
  uint64_t LastQueryAt = 0;  // virtual time of the last one

  // Keys that reach the UART now, or at virtual time AtNanoseconds.
  void Type(const std::string &Keys);
  void TypeAt(uint64_t AtNanoseconds, const std::string &Keys);
  // Types Keys once the firmware has sent Seen (after what earlier steps matched).
  // Steps run in the order they were added.
  void When(const std::string &Seen, const std::string &Keys);
  size_t StepsLeft() const { return Steps_.size(); }

  // Every byte the firmware sent while this terminal was attached.
  const std::string &Received() const { return Received_; }

 private:
  void OnByte(uint8_t Byte);
  void RunSteps();
  struct Step {
    std::string Seen;
    std::string Keys;
  };
  Machine &M_;
  std::deque<Step> Steps_;
  std::string Received_;
  size_t Matched_ = 0;  // Received_ up to here has been used by a step
};

}  // namespace sim
