#include "tests/helpers/AgentBlockBed.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "agent/entry/AgentEntry.h"
#include "platform/ExceptionEntry.h"

namespace test_support {

namespace {

// Room for the block and the 16 bytes the core keeps above it at the stack top.
constexpr size_t STACK_BYTES = 0x2000;
constexpr uintptr_t STACK_ALIGNMENT = 16;
// What the core leaves between the new stack's top and the relocation's Top.
constexpr uintptr_t STACK_TOP_RESERVE = 16;
constexpr uint32_t EFLAGS_INTERRUPTS_ON = 0x202;

}  // namespace

AgentLine::AgentLine(sim::Machine &M, const AgentBedOptions &Options) {
  if (Options.PmTimerReadNanoseconds != 0) {
    M.PmTimerReadNanoseconds = Options.PmTimerReadNanoseconds;
  }
  if (Options.Unlocked) {
    const uint64_t Value = DEBUG_UNLOCK_VALUE;
    // The machine's flash top begins at the marker's address.
    std::memcpy(M.FlashTop, &Value, sizeof(Value));
  }
  if (Options.TerminalReply != nullptr && Options.TerminalReply[0] != '\0') {
    Far = std::make_unique<sim::Terminal>(M, Options.TerminalReply);
  }
}

AgentBlockBed::AgentBlockBed(sim::Machine &M, const AgentBedOptions &Options)
    : Line(M, Options), Stack_(new uint8_t[STACK_BYTES + STACK_ALIGNMENT]()) {
  const uintptr_t Base = reinterpret_cast<uintptr_t>(Stack_.get());
  StackTop_ = (Base + STACK_BYTES) & ~(STACK_ALIGNMENT - 1);
  // As the move to permanent memory places it: just below the relocation's Top.
  Block_ =
      reinterpret_cast<DEBUG_AGENT_BLOCK *>(StackTop_ - STACK_TOP_RESERVE - DEBUG_AGENT_BLOCK_SIZE);

  DEBUG_AGENT_CONTEXT &C = Context();
  C.Signature = DEBUG_AGENT_SIGNATURE;
  C.HeaderValue = DEBUG_AGENT_HEADER_VALUE;
  DebugAccessUnlock(&C);
  C.DebugFeatureFlags = Options.FeatureFlags;
  C.TerminalPresent = Options.TerminalPresent ? 1 : 0;
  DebugAgentIdtInit(&Block_->ExceptionRecord);
  // Every bed after this one relies on it: a fault here is the bed's own.
  if (DebugAgentGetContext() != &C) {
    std::fprintf(stderr, "the IDT register does not lead to the agent block\n");
    std::abort();
  }
}

AgentBlockBed::~AgentBlockBed() = default;

void AgentBlockBed::Stop(uint32_t Vector) {
  Saved_.Cs = FLAT_CODE_SELECTOR;
  Saved_.Ss = Saved_.Ds = Saved_.Es = Saved_.Fs = Saved_.Gs = FLAT_DATA_SELECTOR;
  Saved_.Eflags = EFLAGS_INTERRUPTS_ON;
  Record().Architecture = EXCEPTION_ARCHITECTURE_IA32;
  Record().Vector = Vector;
  Record().SystemContext = &Saved_;
}

std::string AgentBlockBed::Ring() const {
  const DEBUG_AGENT_CONTEXT &C = Block_->Context;
  return std::string(reinterpret_cast<const char *>(C.OutputLog), C.OutputLogIndex);
}

}  // namespace test_support
