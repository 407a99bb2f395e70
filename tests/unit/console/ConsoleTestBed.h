// A simulated machine with the agent's block (tests/helpers/AgentBlockBed.h: found
// through the IDT register, so the agent takes the processor's exceptions), stopped
// at a breakpoint whose saved state has a flat GDT, and a far end on COM1 that
// types keys:
// the console runs on it as it does under the agent, and a test compares what
// went out on the line and what the context holds afterwards.
//
// The bed's machine is the current one from its construction on: of two beds
// alive at once, only the newer one can run the firmware.
//
// Input is typed before the console runs and arrives at once. When the console
// has read it all and polls for more, the run ends (RunEnd::Halted with
// CONSOLE_BED_OUT_OF_INPUT): a console that keeps waiting for keys is where a
// session ends normally, and anything else (a loop that never polls) would hang.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DebugAgentContext.h"
#include "SystemContext.h"
#include "sim/SimMachine.h"
#include "tests/helpers/AgentBlockBed.h"
#include "tests/helpers/SimRam.h"

namespace console_test {

constexpr uint32_t CONSOLE_BED_OUT_OF_INPUT = 0x0E0F;

// What a console session left behind.
struct SessionResult {
  sim::RunResult Run;
  std::string Line;  // every byte sent on COM1 during the session
  bool OutOfInput() const {
    return Run.End == sim::RunEnd::Halted && Run.ExitValue == CONSOLE_BED_OUT_OF_INPUT;
  }
  bool Resumed() const { return Run.End == sim::RunEnd::Returned; }
};

class ConsoleBed {
 public:
  explicit ConsoleBed(bool DebugAccessAllowed = true);
  ConsoleBed(const ConsoleBed &) = delete;
  ConsoleBed &operator=(const ConsoleBed &) = delete;

  DEBUG_AGENT_CONTEXT &Context() { return Agent_.Context(); }
  DEBUG_AGENT_BLOCK &Block() { return Agent_.Block(); }
  CONSOLE_LINE &Line() { return Agent_.Context().Line; }
  EFI_SYSTEM_CONTEXT_IA32 &Saved() { return Agent_.Saved(); }
  JUMP_BUFFER *RecoveryPoint() { return Agent_.RecoveryPoint(); }

  // Keys for the next session (they arrive at once).
  void Type(const std::string &Keys);
  // Runs ConsoleRun with the keys typed so far.
  SessionResult Run();
  // ConsoleReadLine alone: one edited line.
  SessionResult ReadLine(const std::string &Keys);
  // Puts Text in the line, as typed and ended, and dispatches it.
  SessionResult Command(const std::string &Text);
  // Any firmware call, with the line's output.
  SessionResult Call(const std::function<void()> &Body);

  // Memory at [Base, Base + Size) that the firmware reaches through the MMIO
  // primitives (host memory there would not exist); zero-filled.
  uint8_t *Ram(uint32_t Base, uint32_t Size) { return Rams_.Add(Base, Size); }

  // Polls of an empty receiver after which the run ends.
  uint32_t IdleLimit = 64;

  sim::Machine Machine;

 private:
  test_support::AgentBlockBed Agent_;
  uint64_t Gdt_[4] = {};
  uint32_t IdlePolls_ = 0;
  test_support::SimRam Rams_{Machine};
};

// Text with the bytes that are not printable written as \xNN, for failure messages.
std::string Visible(const std::string &Bytes);

}  // namespace console_test
