// The stopped machine's memory as the readers of the core's state see it: read
// through a reader (the agent's memory reads, or a test's recording) in lines of
// PEI_MEMORY_LINE bytes, each read once, so that one look at the state is one
// snapshot and costs a request per run of lines it touches, not one per field.
// What a reader does not give (a short answer) reads as 0xFF, as absent memory
// does on this machine; its errors (a line that closed) go to the caller.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>

#include "tools/base/Bytes.h"

namespace peihost {

using PeiRead = std::function<Bytes(uint32_t Address, uint32_t Count)>;

constexpr uint32_t PEI_MEMORY_LINE = 256;
// The most one look reads: the state is small, and a wild pointer into a large
// range must not turn into a long read of the machine.
constexpr uint64_t PEI_MEMORY_READ_LIMIT = 1u << 20;

class PeiMemory {
 public:
  // Line is a power of two: small lines for a look at a few fields, the default
  // for a look at the whole state.
  explicit PeiMemory(PeiRead Read, uint32_t Line = PEI_MEMORY_LINE)
      : Read_(std::move(Read)), Line_(Line) {}

  // Count bytes from Address; past 4 GiB they read as 0xFF.
  Bytes Read(uint32_t Address, uint32_t Count);
  template <typename Record>
  Record Get(uint32_t Address) {
    Record Value;
    const Bytes Raw = Read(Address, sizeof(Record));
    std::memcpy(&Value, Raw.data(), sizeof(Record));
    return Value;
  }
  uint32_t U32(uint32_t Address) { return Get<uint32_t>(Address); }

  // Requests made of the reader, and bytes asked for (benchmarks and tests).
  size_t Requests() const { return Requests_; }
  uint64_t BytesRead() const { return BytesRead_; }

 private:
  void Fetch(uint32_t FirstLine, uint32_t Lines);

  PeiRead Read_;
  uint32_t Line_;
  std::map<uint32_t, Bytes> Lines_;
  size_t Requests_ = 0;
  uint64_t BytesRead_ = 0, Asked_ = 0;
};

}  // namespace peihost
