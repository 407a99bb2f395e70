// The agent's block on a simulated machine, placed as the firmware places it:
// just below a stack top (where the move to permanent memory puts it), with the
// IDT built, so that everything the agent runs finds it through the IDT register.
// Every test folder that needs a block builds it here; what a folder adds on top
// (the console's scripted keys, the remote protocol's wire) stays in that folder.
//
// The machine around the agent (AgentLine) is its own part, for a bed whose block
// the agent's start-up builds in its own frame: the unlock marker in flash and a
// terminal on COM1.
//
// Construct either after the machine it is given (the current one), and keep it
// while the firmware runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "DebugAgentContext.h"
#include "SystemContext.h"
#include "agent/core/DebugAgent.h"
#include "sim/SimMachine.h"
#include "sim/Terminal.h"

namespace test_support {

struct AgentBedOptions {
  // The flash's unlock marker holds the build's value, so DebugAccessAllowed is 1.
  bool Unlocked = true;
  // A terminal answered: console output goes out on COM1, not only into the ring.
  bool TerminalPresent = true;
  uint32_t FeatureFlags = 0;
  // A far end on COM1 that answers the identify query with this (none when null
  // or empty).
  const char *TerminalReply = nullptr;
  // Virtual time each PM timer read takes (the machine's own when 0): long waits
  // of the agent in fewer reads.
  uint64_t PmTimerReadNanoseconds = 0;
};

class AgentLine {
 public:
  AgentLine(sim::Machine &M, const AgentBedOptions &Options);
  AgentLine(const AgentLine &) = delete;
  AgentLine &operator=(const AgentLine &) = delete;

  std::unique_ptr<sim::Terminal> Far;  // the far end, when TerminalReply asked for one
};

class AgentBlockBed {
 public:
  explicit AgentBlockBed(sim::Machine &M, const AgentBedOptions &Options = {});
  ~AgentBlockBed();
  AgentBlockBed(const AgentBlockBed &) = delete;
  AgentBlockBed &operator=(const AgentBlockBed &) = delete;

  DEBUG_AGENT_BLOCK &Block() { return *Block_; }
  DEBUG_AGENT_CONTEXT &Context() { return Block_->Context; }
  EXCEPTION_RECORD &Record() { return Block_->ExceptionRecord; }
  JUMP_BUFFER *RecoveryPoint() { return DebugAgentRecoveryPoint(Block_); }
  // The top of the stack region the block lies below.
  uintptr_t StackTop() const { return StackTop_; }

  // The agent stopped at Vector: the exception record points at Saved, the
  // interrupted code's state with flat selectors and interrupts on.
  void Stop(uint32_t Vector = EXCEPTION_VECTOR_BREAKPOINT);
  EFI_SYSTEM_CONTEXT_IA32 &Saved() { return Saved_; }

  // What the console output has kept, oldest first (the ring has not wrapped).
  std::string Ring() const;

  AgentLine Line;

 private:
  std::unique_ptr<uint8_t[]> Stack_;
  uintptr_t StackTop_ = 0;
  DEBUG_AGENT_BLOCK *Block_ = nullptr;
  EFI_SYSTEM_CONTEXT_IA32 Saved_{};
};

}  // namespace test_support
