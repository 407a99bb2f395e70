// Runs that the firmware can end from any depth, and calls on foreign stacks.
//
// With AddressSanitizer the sanitizer must know which stack is in use: it keeps
// red zones around every frame's locals in shadow memory and clears them when the
// frame returns. Frames that a long jump abandons keep theirs, and a later frame
// or buffer in the same memory would be reported. So CallOnStack announces each
// switch with the sanitizer's fiber interface, and EndRun, before it jumps, clears
// the abandoned frames on every stack between it and the run, and announces the
// switch back to the run's own stack.
#include <cstdio>
#include <cstdlib>

#include "sim/MachineImpl.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#define SIM_ASAN 1
#else
#define SIM_ASAN 0
#endif

extern "C" void SimCallOnStack(void *StackTop, void (*Entry)(void *), void *Argument);

namespace sim {

namespace {

constexpr size_t DEFAULT_STACK_SIZE = 64 * 1024;
// A frame's locals and red zones can lie a little below the stack pointer that a
// local's address shows; clearing this much more below it catches them.
constexpr uintptr_t FRAME_SLACK = 4096;

const char *RunEndName(RunEnd End) {
  switch (End) {
    case RunEnd::Returned:
      return "return";
    case RunEnd::DebugExit:
      return "debug exit";
    case RunEnd::Halted:
      return "halt";
    case RunEnd::Reset:
      return "reset";
    case RunEnd::PowerOff:
      return "power-off";
    case RunEnd::TripleFault:
      return "triple fault";
    case RunEnd::Held:
      return "held in the exception exit";
  }
  return "end";
}

struct CallOnStackFrame {
  void (*Entry)(void *);
  void *Argument;
  Machine *Owner;
  size_t Index;  // of this stack in the owner's list
  ForeignStack Stack;
};

// Runs on the foreign stack.
void CallOnStackBody(void *Context) {
  CallOnStackFrame *Frame = (CallOnStackFrame *)Context;
#if SIM_ASAN
  __sanitizer_finish_switch_fiber(nullptr, &Frame->Stack.OuterBottom, &Frame->Stack.OuterSize);
  if (Frame->Owner != nullptr) {
    ForeignStack &Recorded = Frame->Owner->Internals().Stacks[Frame->Index];
    Recorded.OuterBottom = Frame->Stack.OuterBottom;
    Recorded.OuterSize = Frame->Stack.OuterSize;
  }
#endif
  Frame->Entry(Frame->Argument);
#if SIM_ASAN
  // This stack is left for good: its fake frames can go (nullptr).
  __sanitizer_start_switch_fiber(nullptr, Frame->Stack.OuterBottom, Frame->Stack.OuterSize);
#endif
}

// Clears [From, To) of a stack, From lowered by the slack but not below Bottom.
void ForgetAbandoned(uintptr_t From, uintptr_t To, uintptr_t Bottom) {
  From = From > Bottom + FRAME_SLACK ? From - FRAME_SLACK : Bottom;
  if (From < To) {
    Machine::ForgetStackFrames((void *)From, To - From);
  }
}

}  // namespace

bool Machine::Running() const { return Impl_->ActiveRun != nullptr; }

RunResult Machine::Run(const std::function<void()> &Body) {
  RunFrame Frame;
  Frame.Result = {RunEnd::Returned, 0};
  Frame.StackDepth = Impl_->Stacks.size();
  Frame.Sp = (uintptr_t)&Frame;
  Frame.Outer = Impl_->ActiveRun;
  Impl_->ActiveRun = &Frame;
  if (SetJump(&Frame.Resume) == 0) {
    Body();
  } else {
#if SIM_ASAN
    if (Impl_->Stacks.size() > Frame.StackDepth) {
      __sanitizer_finish_switch_fiber(Impl_->Stacks[Frame.StackDepth].OuterFakeStack, nullptr,
                                      nullptr);
    }
#endif
    Impl_->Stacks.resize(Frame.StackDepth);
  }
  Impl_->ActiveRun = Frame.Outer;
  return Frame.Result;
}

void Machine::EndRun(RunEnd End, uint32_t Value) {
  RunFrame *Frame = Impl_->ActiveRun;
  if (Frame == nullptr) {
    std::fprintf(stderr, "sim: the firmware ended the run (%s, value 0x%X) outside Machine::Run\n",
                 RunEndName(End), Value);
    std::abort();
  }
  Frame->Result = {End, Value};
  std::vector<ForeignStack> &Stacks = Impl_->Stacks;
  if (Stacks.size() > Frame->StackDepth) {
    char Here;
    uintptr_t Sp = (uintptr_t)&Here;
    // Innermost first: from here up, if here is on it (a stack reached by
    // SwitchToStack is not known, and is left as it is).
    const ForeignStack &Inner = Stacks.back();
    if (Sp < Inner.Top && Sp >= Inner.Top - Inner.Size) {
      ForgetAbandoned(Sp, Inner.Top, Inner.Top - Inner.Size);
    }
    for (size_t Index = Stacks.size() - 1; Index > Frame->StackDepth; Index--) {
      const ForeignStack &Outer = Stacks[Index - 1];
      ForgetAbandoned(Stacks[Index].CallerSp, Outer.Top, Outer.Top - Outer.Size);
    }
    ForgetAbandoned(Stacks[Frame->StackDepth].CallerSp, Frame->Sp, 0);
#if SIM_ASAN
    const ForeignStack &First = Stacks[Frame->StackDepth];
    __sanitizer_start_switch_fiber(nullptr, First.OuterBottom, First.OuterSize);
#endif
  }
  LongJump(&Frame->Resume, 1);
}

void Machine::CallOnStack(void *StackTop, void (*Entry)(void *), void *Argument, size_t StackSize) {
  CallOnStackFrame Frame;
  Frame.Entry = Entry;
  Frame.Argument = Argument;
  Frame.Owner = CurrentOrNull();
  Frame.Stack.Top = (uintptr_t)StackTop & ~(uintptr_t)15;
  Frame.Stack.Size = StackSize != 0 ? StackSize : DEFAULT_STACK_SIZE;
  Frame.Stack.CallerSp = (uintptr_t)&Frame;
#if SIM_ASAN
  __sanitizer_start_switch_fiber(&Frame.Stack.OuterFakeStack,
                                 (const void *)(Frame.Stack.Top - Frame.Stack.Size),
                                 Frame.Stack.Size);
#endif
  if (Frame.Owner != nullptr) {
    Frame.Index = Frame.Owner->Impl_->Stacks.size();
    Frame.Owner->Impl_->Stacks.push_back(Frame.Stack);
  }
  SimCallOnStack((void *)Frame.Stack.Top, CallOnStackBody, &Frame);
#if SIM_ASAN
  __sanitizer_finish_switch_fiber(Frame.Stack.OuterFakeStack, nullptr, nullptr);
#endif
  if (Frame.Owner != nullptr) {
    Frame.Owner->Impl_->Stacks.pop_back();
  }
}

}  // namespace sim

// The wrapper of SwitchToStack (UserModeWrap.cc) calls these around its switch. The frames
// on the stack it leaves are abandoned; the new stack, of unknown size, becomes
// the innermost foreign stack.
extern "C" void SimStackSwitching(void *NewStack) {
  using namespace sim;
#if SIM_ASAN
  __asan_handle_no_return();
#endif
  uintptr_t Top = (uintptr_t)NewStack;
  Machine *Owner = Machine::CurrentOrNull();
  if (Owner != nullptr) {
    Machine::Impl &State = Owner->Internals();
    size_t Depth = State.ActiveRun != nullptr ? State.ActiveRun->StackDepth : 0;
    State.SwitchPushedStack = State.Stacks.size() <= Depth;
    if (State.SwitchPushedStack) {
      ForeignStack Stack;
      Stack.Top = Top;
      Stack.Size = DEFAULT_STACK_SIZE;
      char Here;
      Stack.CallerSp = (uintptr_t)&Here;
      State.Stacks.push_back(Stack);
    } else {
      // Where the old stack was entered from, and what lies outside it, stay.
      State.Stacks.back().Top = Top;
      State.Stacks.back().Size = DEFAULT_STACK_SIZE;
    }
  }
#if SIM_ASAN
  __sanitizer_start_switch_fiber(nullptr, (const void *)(Top - DEFAULT_STACK_SIZE),
                                 DEFAULT_STACK_SIZE);
#endif
}

extern "C" void SimStackSwitched(void) {
  using namespace sim;
  const void *OuterBottom = nullptr;
  size_t OuterSize = 0;
#if SIM_ASAN
  __sanitizer_finish_switch_fiber(nullptr, &OuterBottom, &OuterSize);
#endif
  Machine *Owner = Machine::CurrentOrNull();
  if (Owner != nullptr && Owner->Internals().SwitchPushedStack) {
    Owner->Internals().Stacks.back().OuterBottom = OuterBottom;
    Owner->Internals().Stacks.back().OuterSize = OuterSize;
    Owner->Internals().SwitchPushedStack = false;
  }
}

namespace sim {

void Machine::ForgetStackFrames(void *Base, size_t Size) {
#if SIM_ASAN
  __asan_unpoison_memory_region(Base, Size);
#else
  (void)Base;
  (void)Size;
#endif
}

}  // namespace sim
