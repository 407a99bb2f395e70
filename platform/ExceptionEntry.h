// The boundary between the processor's exception delivery and the debug agent. The
// IDT gate of vector N points at the N-th of EXCEPTION_STUB_COUNT entry stubs,
// EXCEPTION_STUB_SIZE bytes apart; the stubs and the dispatcher they call are the
// agent's entry (agent/entry/ExceptionStubs.h). In the image their common entry
// saves the interrupted state as an EFI_SYSTEM_CONTEXT_IA32 on the interrupted
// stack and loads the (possibly edited) record back on the way out. In the
// simulator the simulated processor builds the same record and calls the stub the
// gate points at, as host code (SIM_ENTRY_STUB): this header is all the seam
// knows of the agent.
#pragma once

#include "EfiTypes.h"
#include "SystemContext.h"

constexpr UINT32 EXCEPTION_STUB_COUNT = 34;  // vectors 0..33
constexpr UINT32 EXCEPTION_STUB_SIZE = 9;
constexpr UINT16 FLAT_CODE_SELECTOR = 0x10;
constexpr UINT16 FLAT_DATA_SELECTOR = 0x18;
constexpr UINT16 INTERRUPT_GATE_ATTRIBUTES = 0x8E00;  // present, DPL 0, 32-bit interrupt gate

// What the processor pushed on taking the exception, from the same privilege level
// (the error code, when there is one, lies below it): the frame ends where the
// saved record's Esp points, at the stack pointer before the interrupt. Its Eflags
// is the interrupted code's as the processor pushed it, TF included; the record's
// Eflags has TF cleared.
struct IA32_INTERRUPT_FRAME {
  UINT32 Eip;
  UINT32 Cs;
  UINT32 Eflags;
};
static_assert(sizeof(IA32_INTERRUPT_FRAME) == 12);

inline const IA32_INTERRUPT_FRAME *InterruptFrameOf(const EFI_SYSTEM_CONTEXT_IA32 *Saved) {
  return reinterpret_cast<const IA32_INTERRUPT_FRAME *>((UINTN)Saved->Esp) - 1;
}

// What reaches the interrupted stack before the common entry has cleared DR7's
// enables: the frame, the error code or the stub's zero, the stub's return
// address and the two words the entry keeps there (EAX, DR7). A data breakpoint
// there traps inside the entry; the entry returns from that trap at once, and
// the trap's own entry may be trapped the same way, one level further down for
// each watch it meets.
constexpr UINT32 EXCEPTION_ENTRY_ARMED_WRITES = sizeof(IA32_INTERRUPT_FRAME) + 4 * 4;
constexpr UINT32 EXCEPTION_ENTRY_ARMED_REACH = EXCEPTION_ENTRY_ARMED_WRITES * (1 + 4);

// A stub as the simulated processor calls it: the record it built from its state,
// on its own stack. The simulator's stubs are 9 bytes like the image's: a push of
// the vector as an 8-bit immediate, a jump to the common entry with a 32-bit
// displacement, and two bytes of padding; the simulated processor enters a gate
// only where it finds that shape.
typedef VOID(EFIAPI *SIM_ENTRY_STUB)(EFI_SYSTEM_CONTEXT_IA32 *SystemContext);
constexpr UINT8 SIM_ENTRY_STUB_PUSH = 0x6A;  // push imm8
constexpr UINT8 SIM_ENTRY_STUB_JUMP = 0xE9;  // jmp rel32
constexpr UINT32 SIM_ENTRY_STUB_JUMP_AT = 2;

constexpr UINT32 ExceptionStubAddress(UINT32 StubBase, UINT32 Vector) {
  return StubBase + EXCEPTION_STUB_SIZE * Vector;
}
