// A RAM of test-chosen size at a test-chosen physical address, as an MMIO region
// of the simulated machine, which can be made to misbehave the way broken memory
// does: cells that decode to the wrong place, bits that read wrong, writes that
// disturb other cells.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sim/SimMachine.h"

namespace fake {

class Memory {
 public:
  Memory(sim::Machine &Machine, uint32_t Base, uint32_t Size);

  uint32_t Base() const { return Base_; }
  uint32_t Size() const { return static_cast<uint32_t>(Cells_.size() * 4); }
  // The dword the array holds for Address (no fault applies).
  uint32_t &Cell(uint32_t Address) { return Cells_[(Address - Base_) / 4]; }

  // Faults. Decode maps the address of an access to the cell it reaches; Read
  // turns what a cell holds into what a read returns; AfterWrite runs once a
  // write has reached its cell.
  std::function<uint32_t(uint32_t Address)> Decode;
  std::function<uint32_t(uint32_t Address, uint32_t Held)> Read;
  std::function<void(uint32_t Address, uint32_t Value)> AfterWrite;

  uint64_t Writes = 0;  // dword writes that reached the region

 private:
  uint32_t Base_;
  std::vector<uint32_t> Cells_;
};

}  // namespace fake
