// Bytes of the machine's address space that the bridge has read and may serve
// again, as disjoint ranges. Filling a range reads only its gaps, and reads them
// in as few requests as pays on the agent's line: every request costs its 50-byte
// header and framing both ways, so known bytes between two gaps are read again
// when there are fewer of them than a request costs, and a read may go on past
// what was asked for (read-ahead) up to a limit.
//
//   GdbRanges Known;
//   Known.Fill(0x1000, 0x1040, Read, {});   // one request
//   Bytes Line = Known.Get(0x1000, 0x1040);  // no request
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "tools/base/Bytes.h"
#include "tools/base/ToolError.h"

namespace peihost {

// Reads Count bytes at Address through the agent.
using GdbFetch = std::function<Bytes(uint32_t Address, uint32_t Count)>;

struct GdbFetchPolicy {
  uint64_t ReadAhead = 0;  // bytes a read takes past the last gap, up to Limit
  uint64_t Limit = 0x100000000ull;
  // Known bytes between two gaps shorter than this are read again in one request.
  uint64_t Bridge = 0;
};

// What one request of the agent's costs on the line beyond its data, both ways: a
// ReadMemory request (start, 50 header bytes, address, count, end) and its reply
// (start, header, status, end). Known bytes fewer than this are cheaper to read again.
constexpr uint64_t GDB_REQUEST_COST = 64 + 56;

class GdbRanges {
 public:
  bool Has(uint64_t From, uint64_t To) const;
  // The bytes of [From, To), every one known.
  Bytes Get(uint64_t From, uint64_t To) const;
  void Put(uint64_t From, const Bytes &Data);
  // Makes [From, To) known, reading what is not through Fetch.
  void Fill(uint64_t From, uint64_t To, const GdbFetch &Fetch, const GdbFetchPolicy &Policy);
  // Forgets what lies in [From, To).
  void Drop(uint64_t From, uint64_t To);
  void Clear() { Ranges_.clear(); }
  bool Empty() const { return Ranges_.empty(); }
  size_t Size() const;  // known bytes

 private:
  std::map<uint64_t, Bytes> Ranges_;  // by start; disjoint and never touching
};

}  // namespace peihost
