// A PEIM stopped by the agent inside an SSE move, stepped with istep through its
// loop and resumed with go, finds its copy and its registers intact, although the
// agent moves its own data through the same XMM registers at every stop.
//
// The steps are real: the trap flag is set around the PEIM's CopyMem, and each
// SIGTRAP inside BlockMoveSseCopyUp is delivered to the agent as the processor's
// single-step trap, the console taking the typed istep or go. The exception entry
// saves no XMM register (the processor keeps them across the interrupt), so the
// handler loads the interrupted XMM state into the processor for the agent's own
// move and hands back what that move left, as the hardware would.
#include <gtest/gtest.h>
#include <signal.h>
#include <ucontext.h>

#include <cstring>
#include <string>
#include <vector>

#include "SystemContext.h"
#include "platform/usermode/BlockMove.h"
#include "support/BaseMemory.h"
#include "tests/unit/console/ConsoleTestBed.h"

extern "C" VOID BlockMoveSseCopyUp(VOID *Destination, const VOID *Source, UINT32 Count);

namespace {

using console_test::ConsoleBed;

// The signal frame's FPU area: the legacy FSAVE header, then the FXSAVE image
// (64-byte aligned), then the XSAVE header when the kernel saved with XSAVE.
constexpr size_t FSAVE_HEADER = 112;
constexpr size_t FXSAVE_SIZE = 512;
constexpr size_t FX_SOFTWARE_BYTES = 464;
constexpr uint32_t FRAME_XSTATE_MAGIC = 0x46505853;
constexpr uint64_t XSTATE_X87_AND_SSE = 3;
constexpr uint32_t DR6_SINGLE_STEP = 1u << 14;

constexpr UINT32 PEIM_COPY = 1000;  // under the string move's threshold: the SSE loop
constexpr UINT32 AGENT_COPY = 256;
constexpr int STEPS = 60;

struct Stepping {
  ConsoleBed *Bed = nullptr;
  uint32_t Return = 0;  // where BlockMoveSseCopyUp returns to, once entered
  int Stops = 0;
  UINT8 AgentSource[AGENT_COPY];
  UINT8 AgentDestination[AGENT_COPY];
};
Stepping *gStepping = nullptr;

// The agent's own move while the PEIM is stopped, through the processor's XMM
// registers as the PEIM left them.
void AgentMovesThroughTheInterruptedRegisters(ucontext_t *Context) {
  auto *Fx = reinterpret_cast<UINT8 *>(Context->uc_mcontext.fpregs) + FSAVE_HEADER;
  asm volatile("fxrstor %0" : : "m"(*Fx));
  CopyMem(gStepping->AgentDestination, gStepping->AgentSource, AGENT_COPY);
  asm volatile("fxsave %0" : "=m"(*Fx));
  uint32_t Magic;
  std::memcpy(&Magic, Fx + FX_SOFTWARE_BYTES, sizeof(Magic));
  if (Magic == FRAME_XSTATE_MAGIC) {
    // XRSTOR on the way back loads only the components marked in use.
    uint64_t InUse;
    std::memcpy(&InUse, Fx + FXSAVE_SIZE, sizeof(InUse));
    InUse |= XSTATE_X87_AND_SSE;
    std::memcpy(Fx + FXSAVE_SIZE, &InUse, sizeof(InUse));
  }
}

void OnTrap(int, siginfo_t *, void *Raw) {
  auto *Context = static_cast<ucontext_t *>(Raw);
  greg_t *Registers = Context->uc_mcontext.gregs;
  const uint32_t Eip = static_cast<uint32_t>(Registers[REG_EIP]);
  Stepping &S = *gStepping;
  if (Eip == reinterpret_cast<uint32_t>(&BlockMoveSseCopyUp)) {
    std::memcpy(&S.Return, reinterpret_cast<void *>(Registers[REG_ESP]), sizeof(S.Return));
  }
  // Every step from the routine's entry to its return is inside it (it calls
  // nothing); the steps through CopyMem around it go on unseen.
  if (S.Return == 0 || Eip == S.Return) {
    S.Return = Eip == S.Return ? 0 : S.Return;
    return;
  }
  S.Stops++;
  sim::Machine &M = S.Bed->Machine;
  M.Registers.Eax = Registers[REG_EAX];
  M.Registers.Ebx = Registers[REG_EBX];
  M.Registers.Ecx = Registers[REG_ECX];
  M.Registers.Edx = Registers[REG_EDX];
  M.Registers.Esi = Registers[REG_ESI];
  M.Registers.Edi = Registers[REG_EDI];
  M.Registers.Ebp = Registers[REG_EBP];
  M.Registers.Esp = Registers[REG_ESP];
  M.Registers.Eflags = Registers[REG_EFL];
  M.Dr[6] |= DR6_SINGLE_STEP;
  M.RaiseException(1, 0, Eip);
  AgentMovesThroughTheInterruptedRegisters(Context);
  if ((M.Registers.Eflags & EFLAGS_TF) == 0) {
    Registers[REG_EFL] &= ~EFLAGS_TF;  // go
  }
}

// Runs Copy with the trap flag set from just before the call.
void CopyStepped(UINT8 *To, const UINT8 *From, UINT32 Count) {
  asm volatile("pushfl\n\torl $0x100, (%%esp)\n\tpopfl" : : : "cc");
  CopyMem(To, From, Count);
  asm volatile("pushfl\n\tandl $~0x100, (%%esp)\n\tpopfl" : : : "cc");
}

TEST(CopyMemStepped, APeimSteppedThroughTheSseLoopResumesWithItsCopyIntact) {
  ConsoleBed Bed;
  // Not inside another stop: the trap is a fresh entry. Not the first stop of the
  // boot either, whose back-trace would look for images around host code.
  Bed.Block().ExceptionRecord.SystemContext = nullptr;
  Bed.Context().ExceptionCount = 1;
  Stepping S;
  S.Bed = &Bed;
  for (UINT32 Index = 0; Index < AGENT_COPY; Index++) {
    S.AgentSource[Index] = static_cast<UINT8>(0xF0 ^ Index);
  }
  gStepping = &S;
  std::string Keys;
  for (int Step = 0; Step < STEPS; Step++) {
    Keys += "istep\r";
  }
  Bed.Type(Keys + "go\r");

  struct sigaction Trap = {}, Previous = {};
  Trap.sa_sigaction = OnTrap;
  Trap.sa_flags = SA_SIGINFO;
  sigemptyset(&Trap.sa_mask);
  ASSERT_EQ(sigaction(SIGTRAP, &Trap, &Previous), 0);

  // Unaligned ends, so the loop runs after the head and before the tail.
  std::vector<UINT8> Source(PEIM_COPY + 16), Destination(PEIM_COPY + 16, 0);
  for (size_t Index = 0; Index < Source.size(); Index++) {
    Source[Index] = static_cast<UINT8>(Index * 7 + 1);
  }
  const UINT8 PeimXmm[8][16] = {{1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}};
  UINT8 AfterXmm[6][16] = {};
  const auto Session = Bed.Call([&] {
    asm volatile(
        "movups 32(%0), %%xmm2\n\tmovups 48(%0), %%xmm3\n\tmovups 64(%0), %%xmm4\n\t"
        "movups 80(%0), %%xmm5\n\tmovups 96(%0), %%xmm6\n\tmovups 112(%0), %%xmm7"
        :
        : "r"(PeimXmm)
        : "memory");
    CopyStepped(Destination.data() + 3, Source.data() + 5, PEIM_COPY);
    asm volatile(
        "movups %%xmm2, 0(%0)\n\tmovups %%xmm3, 16(%0)\n\tmovups %%xmm4, 32(%0)\n\t"
        "movups %%xmm5, 48(%0)\n\tmovups %%xmm6, 64(%0)\n\tmovups %%xmm7, 80(%0)"
        :
        : "r"(AfterXmm)
        : "memory");
  });
  sigaction(SIGTRAP, &Previous, nullptr);
  gStepping = nullptr;

  ASSERT_TRUE(Session.Resumed()) << console_test::Visible(Session.Line);
  EXPECT_EQ(S.Stops, STEPS + 1) << "one stop per istep, and the one go resumed from";
  EXPECT_NE(Session.Line.find("Exception 1 occurred"), std::string::npos);
  EXPECT_EQ(std::memcmp(Destination.data() + 3, Source.data() + 5, PEIM_COPY), 0);
  EXPECT_EQ(Destination[2], 0);
  EXPECT_EQ(Destination[3 + PEIM_COPY], 0);
  for (int Register = 0; Register < 6; Register++) {
    EXPECT_EQ(std::memcmp(AfterXmm[Register], PeimXmm[Register + 2], 16), 0)
        << "XMM" << Register + 2;
  }
  EXPECT_EQ(std::memcmp(S.AgentDestination, S.AgentSource, AGENT_COPY), 0);
}

}  // namespace
