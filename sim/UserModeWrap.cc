// The simulator's wrappers around the user-mode routines both targets link
// (platform/usermode). Host builds link with --wrap=LongJump,
// --wrap=SwitchToStack and --wrap=BlockMoveSseIsOn, so every call lands here
// first: the sanitizer forgets the frames a long jump abandons, the simulator
// follows each stack switch (SimStackSwitching before it, SimStackSwitched on the
// new stack), and the block moves learn that SSE is on without reading CR4, which
// user mode may not.
#include "sim/UserModeWrap.h"

#include "platform/JumpBuffer.h"
#include "platform/StackSwitch.h"
#include "platform/usermode/BlockMove.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

extern "C" {
[[noreturn]] VOID __real_LongJump(JUMP_BUFFER *Buffer, UINT32 Value);
[[noreturn]] VOID __real_SwitchToStack(SWITCH_STACK_ENTRY_POINT EntryPoint, VOID *Context1,
                                       VOID *Context2, VOID *NewStack);
void SimStackSwitching(void *NewStack);
void SimStackSwitched(void);
}

namespace {

// The switch in progress: the entry and its arguments wait here while the stack
// changes under them (one processor, so one switch at a time).
struct PendingSwitch {
  SWITCH_STACK_ENTRY_POINT EntryPoint;
  VOID *Context1;
  VOID *Context2;
  VOID *NewStack;
};
PendingSwitch gPending;

// The host has SSE, and the image turns it on wherever the processor has it.
bool gSseOn = true;

// Runs on the new stack, then switches to it once more, so that the entry point
// finds the stack exactly as the routine leaves it (contexts, zero return
// address, EBP cleared); this frame is abandoned like every other.
[[noreturn]] VOID EFIAPI SwitchedTrampoline(VOID *, VOID *) {
  SimStackSwitched();
  const PendingSwitch Switch = gPending;
  __real_SwitchToStack(Switch.EntryPoint, Switch.Context1, Switch.Context2, Switch.NewStack);
}

}  // namespace

namespace sim {

void SetBlockMoveSse(bool On) { gSseOn = On; }

}  // namespace sim

extern "C" {

BOOLEAN __wrap_BlockMoveSseIsOn(VOID) { return gSseOn ? TRUE : FALSE; }

[[noreturn]] VOID __wrap_LongJump(JUMP_BUFFER *Buffer, UINT32 Value) {
#if defined(__SANITIZE_ADDRESS__)
  __asan_handle_no_return();
#endif
  __real_LongJump(Buffer, Value);
}

[[noreturn]] VOID __wrap_SwitchToStack(SWITCH_STACK_ENTRY_POINT EntryPoint, VOID *Context1,
                                       VOID *Context2, VOID *NewStack) {
  SimStackSwitching(NewStack);
  gPending = {EntryPoint, Context1, Context2, NewStack};
  __real_SwitchToStack(SwitchedTrampoline, nullptr, nullptr, NewStack);
}

}  // extern "C"
