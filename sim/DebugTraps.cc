// Breakpoints in DR0-DR3 on the accesses the primitives make: I/O breakpoints
// (DR7 R/W 10b, only with CR4.DE) on port accesses, data breakpoints (R/W 01b
// writes, 11b reads and writes) on MMIO accesses. A hit sets its B bit in DR6 and
// raises the debug trap (vector 1) after the access, as the processor does: EIP
// at the code that called the primitive for memory, after the port instruction's
// encoding for ports. Execute breakpoints (R/W 00b) are not
// modelled: the simulator does not see instructions.
//
// Nor are single steps in general; but a step in progress (TF left set by the
// exit of the event before) shows in the trap of a breakpoint that the stepped
// access hit, as under QEMU: one trap, slot 3's bit alone in DR6 (no BS), TF in
// the EFLAGS of the interrupt frame.
#include "SystemContext.h"
#include "platform/ExceptionEntry.h"
#include "sim/MachineImpl.h"

namespace sim {

namespace {

constexpr uint32_t DEBUG_TRAP_VECTOR = 1;
constexpr uint32_t CR4_DE = 1u << 3;

// LEN field to bytes: 00b 1, 01b 2, 10b 8, 11b 4.
uint32_t BreakpointLength(uint32_t Len) {
  static const uint32_t Lengths[4] = {1, 2, 8, 4};
  return Lengths[Len & 3];
}

// Breakpoints of kind Wanted (a predicate on R/W) that the access hits, as DR6 B bits.
template <typename Predicate>
uint32_t BreakpointHits(const Machine &M, uint32_t Address, uint8_t Width, Predicate Wanted) {
  uint32_t Dr7 = M.Dr[7];
  uint32_t Hits = 0;
  for (uint32_t Slot = 0; Slot < 4; Slot++) {
    if ((Dr7 & (3u << Dr7EnableShift(Slot))) == 0) {
      continue;
    }
    uint32_t Rw = (Dr7 >> Dr7ReadWriteShift(Slot)) & 3;
    if (!Wanted(Rw)) {
      continue;
    }
    uint32_t Length = BreakpointLength(Dr7 >> Dr7LengthShift(Slot));
    uint32_t First = M.Dr[Slot] & ~(Length - 1);
    if (Address < First + Length && First < Address + Width) {
      Hits |= 1u << Slot;
    }
  }
  return Hits;
}

// The processor pushes its interrupt frame just below the interrupted stack
// pointer. The simulated code's stack is the host's, so the frame lives here and
// the stack pointer the record saves points just above it while the trap is
// handled.
void DebugTrap(Machine &M, uint32_t Hits, uint32_t Eip) {
  if (Hits == 0) {
    return;
  }
  M.Dr[6] |= Hits;
  const IA32_INTERRUPT_FRAME Frame = {Eip, FLAT_CODE_SELECTOR, M.Registers.Eflags};
  const uint32_t InterruptedEsp = M.Registers.Esp;
  M.Registers.Esp = (uint32_t)(uintptr_t)(&Frame + 1);
  M.RaiseException(DEBUG_TRAP_VECTOR, 0, Eip);
  M.Registers.Esp = InterruptedEsp;
}

}  // namespace

// The image's port primitives take the port in DX: OUT DX, AL/AX/EAX (0xEE, 0xEF)
// and IN (0xEC, 0xED), with the operand-size prefix 0x66 for 16 bits. The trap is
// reported with EIP just after that encoding and EAX, EDX as the instruction had them.
void Machine::PortBreakpointCheck(uint16_t Port, uint8_t Width, bool Write, uint32_t Value) {
  if ((Cr4 & CR4_DE) == 0) {
    return;
  }
  uint32_t Hits = BreakpointHits(*this, Port, Width, [](uint32_t Rw) { return Rw == DR7_RW_IO; });
  if (Hits == 0) {
    return;
  }
  uint8_t Opcode = (uint8_t)(Write ? (Width == 1 ? 0xEE : 0xEF) : (Width == 1 ? 0xEC : 0xED));
  TrapInstruction[0] = TrapInstruction[1] = 0x90;  // NOPs before the instruction
  TrapInstruction[2] = Width == 2 ? 0x66 : 0x90;
  TrapInstruction[3] = Opcode;
  uint32_t Mask = Width == 1 ? 0xFF : Width == 2 ? 0xFFFF : 0xFFFFFFFF;
  Registers.Eax = (Registers.Eax & ~Mask) | (Value & Mask);
  Registers.Edx = (Registers.Edx & 0xFFFF0000u) | Port;
  DebugTrap(*this, Hits, (uint32_t)(uintptr_t)(TrapInstruction + sizeof(TrapInstruction)));
}

void Machine::MemoryBreakpointCheck(uint32_t Address, uint8_t Width, bool Write, uint32_t Eip) {
  DebugTrap(*this,
            BreakpointHits(*this, Address, Width,
                           [Write](uint32_t Rw) {
                             return Rw == DR7_RW_READ_WRITE || (Write && Rw == DR7_RW_WRITE);
                           }),
            Eip);
}

}  // namespace sim
