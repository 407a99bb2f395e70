/*
 * Plugs an array of dwords into the simulated machine as an MMIO region whose read and write
 * handlers apply the optional faults to each access.
 */
#include "tests/unit/diagnostics/FakeMemory.h"

namespace fake {

Memory::Memory(sim::Machine &Machine, uint32_t Base, uint32_t Size)
    : Base_(Base), Cells_(Size / 4, 0) {
  // Both handlers capture this, so the object must outlive its use by the machine and not be
  // moved.
  sim::MmioRegion Region;
  Region.Base = Base;
  Region.Size = Size;
  // The memory test makes only aligned dword accesses; narrower ones act on the
  // dword that holds them.
  Region.Read = [this](uint32_t Address, uint8_t Width) -> uint32_t {
    const uint32_t Dword = Address & ~3u;
    const uint32_t Target = Decode ? Decode(Dword) : Dword;
    uint32_t Value = Cell(Target);
    if (Read) {
      Value = Read(Target, Value);
    }
    // A byte read at offset 2 shifts the dword right by 16 and keeps 0xFF; width 4 is a separate
    // case, since shifting a 32-bit value by 32 is undefined.
    return Value >> (8 * (Address & 3)) & (Width >= 4 ? 0xFFFFFFFFu : (1u << (8 * Width)) - 1);
  };
  Region.Write = [this](uint32_t Address, uint8_t Width, uint32_t Value) {
    const uint32_t Dword = Address & ~3u;
    const uint32_t Target = Decode ? Decode(Dword) : Dword;
    const uint32_t Shift = 8 * (Address & 3);
    const uint32_t Mask = (Width >= 4 ? 0xFFFFFFFFu : (1u << (8 * Width)) - 1) << Shift;
    uint32_t &Held = Cell(Target);
    Held = (Held & ~Mask) | ((Value << Shift) & Mask);
    Writes++;
    if (AfterWrite) {
      AfterWrite(Target, Held);
    }
  };
  Machine.AddMmioRegion(Region);
}

}  // namespace fake
