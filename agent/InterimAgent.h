// The interim debug-agent layer: enough to start the core, move nowhere, and say
// where a processor exception happened. The resident debug agent replaces all of
// agent/ when it lands.
#pragma once

#include "DebugAgentHook.h"
#include "platform/Processor.h"

constexpr UINT32 INTERIM_IDT_VECTORS = 34;
constexpr UINT32 INTERIM_STUB_SIZE = 9;  // bytes per entry stub
constexpr UINT16 INTERIM_CODE_SELECTOR = 0x10;
constexpr UINT16 INTERIM_GATE_ATTRIBUTES = 0x8E00;  // present, DPL 0, 32-bit interrupt gate
constexpr UINT32 EXCEPTION_VECTOR_BREAKPOINT = 3;

// What the entry stubs hand to the portable dispatcher. Vector and ErrorCode are
// pushed by the stub (0 where the processor pushes no error code); Eip, Cs and
// Eflags are the processor's interrupt frame.
struct INTERIM_EXCEPTION_FRAME {
  UINT32 Vector;
  UINT32 ErrorCode;
  UINT32 Eip;
  UINT32 Cs;
  UINT32 Eflags;
};
static_assert(sizeof(INTERIM_EXCEPTION_FRAME) == 20);

extern "C" {
// The 34 entry stubs, INTERIM_STUB_SIZE bytes apart; the handler for vector N
// starts at InterimExceptionStubs + 9 * N. The image defines them in agent/ia32;
// the simulator defines the same symbol and recognises its addresses.
extern const UINT8 InterimExceptionStubs[];

// Reports the exception on COM1. A breakpoint returns (the interrupted code
// resumes); every other vector stops the processor.
VOID EFIAPI InterimExceptionDispatch(INTERIM_EXCEPTION_FRAME *Frame);
}
