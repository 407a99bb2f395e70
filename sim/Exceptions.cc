// Processor exceptions in the simulator. The image's IDT gates point at the
// interim agent's 9-byte entry stubs; here the stubs are a symbol the simulator
// defines, and "entering" one means building the frame it would build and calling
// the agent's dispatcher, exactly as the stub's common entry does.
#include <cstdio>
#include <cstring>

#include "agent/InterimAgent.h"
#include "sim/MachineImpl.h"

// The dispatcher is the agent's. It is referenced weakly so that test binaries
// without the agent link; with no dispatcher an exception is only recorded. A weak
// reference does not pull an archive member in: a binary that wants the agent's
// dispatcher must link the object that defines it (link the agent library as a
// whole or reference the symbol elsewhere).
extern "C" VOID EFIAPI InterimExceptionDispatch(INTERIM_EXCEPTION_FRAME *Frame)
    __attribute__((weak));

// Only the stubs' addresses matter: nothing executes their bytes.
extern "C" const UINT8 InterimExceptionStubs[INTERIM_IDT_VECTORS * INTERIM_STUB_SIZE] = {};

namespace sim {

namespace {

constexpr uint16_t GATE_PRESENT = 0x8000;
constexpr uint32_t FRAME_CS = INTERIM_CODE_SELECTOR;
constexpr uint32_t FRAME_EFLAGS = 0x202;  // IF set, reserved bit 1

// The handler address of gate Vector, or 0 when the IDT does not hold a present
// gate for it.
uint32_t IdtHandler(const Machine &M, uint32_t Vector) {
  if (M.IdtBase == 0 || (uint32_t)M.IdtLimit < Vector * 8 + 7) {
    return 0;
  }
  IA32_IDT_GATE Gate;
  std::memcpy(&Gate, (const void *)(uintptr_t)(M.IdtBase + Vector * 8), sizeof(Gate));
  if ((Gate.Attributes & GATE_PRESENT) == 0) {
    return 0;
  }
  return (uint32_t)Gate.OffsetLow | (uint32_t)Gate.OffsetHigh << 16;
}

// The vector of the entry stub at Handler, or -1 when Handler is not a stub.
int StubVector(uint32_t Handler) {
  uint32_t Base = (uint32_t)(uintptr_t)InterimExceptionStubs;
  uint32_t Offset = Handler - Base;
  if (Offset >= INTERIM_IDT_VECTORS * INTERIM_STUB_SIZE || Offset % INTERIM_STUB_SIZE != 0) {
    return -1;
  }
  return (int)(Offset / INTERIM_STUB_SIZE);
}

}  // namespace

void Machine::RaiseException(uint32_t Vector, uint32_t ErrorCode, uint32_t Eip) {
  if (Vector == EXCEPTION_VECTOR_BREAKPOINT) {
    Breakpoints.push_back({Eip});
  }
  Exceptions.push_back({Vector, ErrorCode, Eip, false});
  size_t Event = Exceptions.size() - 1;

  if (ExceptionHandler) {
    Exceptions[Event].Dispatched = true;
    ExceptionHandler(Vector, ErrorCode, Eip);
    return;
  }
  uint32_t Handler = IdtHandler(*this, Vector);
  int Stub = Handler != 0 ? StubVector(Handler) : -1;
  if (Stub >= 0 && InterimExceptionDispatch != nullptr) {
    Exceptions[Event].Dispatched = true;
    INTERIM_EXCEPTION_FRAME Frame = {(UINT32)Stub, ErrorCode, Eip, FRAME_CS, FRAME_EFLAGS};
    InterimExceptionDispatch(&Frame);
    return;
  }
  if (Handler == 0 && Vector != EXCEPTION_VECTOR_BREAKPOINT) {
    // No gate: the processor would fault on the delivery until it shuts down.
    EndRun(RunEnd::TripleFault, Vector);
  }
}

void Machine::DeliverBreakpoint(uint32_t Eip) {
  RaiseException(EXCEPTION_VECTOR_BREAKPOINT, 0, Eip);
}

}  // namespace sim
