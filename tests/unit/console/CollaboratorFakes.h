// A stand-in, in the test binary only, for the memory test, which the console
// calls and which is not built yet: it records the calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace console_test {

struct MemoryTestCall {
  uint64_t Start;
  uint64_t End;
  uint32_t TestIndex;
  bool operator==(const MemoryTestCall &) const = default;
};

struct FakeRecord {
  std::vector<MemoryTestCall> MemoryTests;
};

// Cleared by every ConsoleBed.
FakeRecord &Fakes();

}  // namespace console_test
