// RAM at addresses that host memory cannot have in a 32-bit process (a test's
// fixed physical addresses): MMIO regions of the simulated machine backed by
// zero-filled buffers this object owns, for as long as it lives. An access that
// starts inside a region and runs past its end reads zeros there and writes
// nothing there.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "sim/SimMachine.h"

namespace test_support {

class SimRam {
 public:
  explicit SimRam(sim::Machine &Machine) : Machine_(Machine) {}
  SimRam(const SimRam &) = delete;
  SimRam &operator=(const SimRam &) = delete;

  // [Base, Base + Size) as RAM; its bytes as the test sees them.
  uint8_t *Add(uint32_t Base, uint32_t Size) {
    Buffers_.push_back(std::make_unique<std::vector<uint8_t>>(Size));
    uint8_t *Bytes = Buffers_.back()->data();
    auto Inside = [Base, Size](uint32_t Address, uint8_t Width) {
      return (size_t)std::min<uint32_t>(Width, Base + Size - Address);
    };
    Machine_.AddMmioRegion({Base, Size,
                            [=](uint32_t Address, uint8_t Width) {
                              uint32_t Value = 0;
                              std::memcpy(&Value, Bytes + (Address - Base), Inside(Address, Width));
                              return Value;
                            },
                            [=](uint32_t Address, uint8_t Width, uint32_t Value) {
                              std::memcpy(Bytes + (Address - Base), &Value, Inside(Address, Width));
                            }});
    return Bytes;
  }

 private:
  sim::Machine &Machine_;
  std::vector<std::unique_ptr<std::vector<uint8_t>>> Buffers_;
};

}  // namespace test_support
