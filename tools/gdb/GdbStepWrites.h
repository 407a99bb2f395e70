// What one IA-32 instruction in 32-bit protected mode may write to memory when it
// runs as a single step. GDB reads its stack again after every step, and the
// bridge serves what it read before the step again where the instruction cannot
// have written.
//
// The answer is sure only for the instructions compilers emit most, known by
// their opcode and the ModRM byte: register operations, loads, compares, jumps,
// calls and returns, pushes and pops, and stores to a memory operand whose
// address the ModRM and SIB bytes and the registers before the step give (with
// the flat segments the firmware runs on; one through FS or GS, or with 16-bit
// addressing, may lie anywhere). Every other instruction (a string instruction,
// I/O, an interrupt, a load of the processor's tables, anything the table does
// not hold) may have done anything.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace peihost {

struct GdbStepWrites {
  enum Kind {
    NOTHING,      // no memory
    BELOW_STACK,  // only below the stack pointer it started with (push, call, enter)
    RANGE,        // only [Address, Address + Length)
    ANYWHERE,     // a store whose address is not known
    UNKNOWN,      // not an instruction the table knows
  };
  Kind What = UNKNOWN;
  uint32_t Address = 0, Length = 0;
};

// The general registers in their encoding order: EAX, ECX, EDX, EBX, ESP, EBP,
// ESI, EDI.
using GdbGeneralRegisters = std::array<uint32_t, 8>;

// Code: the instruction's first bytes, Length of them (15 are enough for any);
// Registers: as they were before the step.
GdbStepWrites GdbStepWritesOf(const uint8_t *Code, size_t Length,
                              const GdbGeneralRegisters &Registers);

}  // namespace peihost
