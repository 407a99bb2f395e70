#include "sim/Terminal.h"

namespace sim {

namespace {

const std::string IdentifyQuery = "\x1B[c";

}  // namespace

Terminal::Terminal(Machine &M, std::string Reply) : IdentifyReply(std::move(Reply)), M_(M) {
  M_.SerialOnTransmit = [this](uint8_t Byte) { OnByte(Byte); };
}

Terminal::~Terminal() { M_.SerialOnTransmit = nullptr; }

void Terminal::Type(const std::string &Keys) { M_.SerialSend(Keys); }

void Terminal::TypeAt(uint64_t AtNanoseconds, const std::string &Keys) {
  M_.SerialSendAt(AtNanoseconds, Keys);
}

void Terminal::When(const std::string &Seen, const std::string &Keys) {
  Steps_.push_back({Seen, Keys});
  RunSteps();  // the text may have been sent already
}

void Terminal::OnByte(uint8_t Byte) {
  Received_.push_back((char)Byte);
  if (Received_.size() >= IdentifyQuery.size() &&
      Received_.compare(Received_.size() - IdentifyQuery.size(), IdentifyQuery.size(),
                        IdentifyQuery) == 0) {
    Queries++;
    LastQueryAt = M_.Nanoseconds;
    if (!IdentifyReply.empty()) {
      M_.SerialSendAt(M_.Nanoseconds + ReplyDelayNanoseconds, IdentifyReply);
    }
  }
  RunSteps();
}

void Terminal::RunSteps() {
  while (!Steps_.empty()) {
    // Searching from Matched_ stops one text satisfying two steps: with "abab" received, two steps
    // waiting for "ab" match at 0 and 2, leaving Matched_ at 4.
    size_t Found = Received_.find(Steps_.front().Seen, Matched_);
    if (Found == std::string::npos) {
      return;
    }
    Matched_ = Found + Steps_.front().Seen.size();
    M_.SerialSend(Steps_.front().Keys);
    Steps_.pop_front();
  }
}

}  // namespace sim
