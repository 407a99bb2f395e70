#include "tests/unit/agent/AgentBed.h"

#include <gtest/gtest.h>

#include "tests/helpers/ConsoleFake.h"

namespace agent_test {

namespace {

std::function<void(DEBUG_AGENT_CONTEXT *)> gCore;
bool *gCoreRan = nullptr;

EFI_STATUS EFIAPI CoreStandIn(CORE_START_RECORD *) {
  *gCoreRan = true;
  if (gCore) {
    gCore(DebugAgentGetContext());
  }
  // A distinctive value: a test that gets it back from Start knows the hook passed on the core's
  // own result.
  return 0x5A5A0001;
}

}  // namespace

// Waits of hundreds of milliseconds (the host command, q35's silent SMC) in fewer
// timer reads.
AgentBed::AgentBed(const char *Reply, bool Unlocked)
    : Line(M, {.Unlocked = Unlocked, .TerminalReply = Reply, .PmTimerReadNanoseconds = 20'000}) {
  Fakes() = FakeCalls();
  test_support::ConsolePrinted().clear();
}

// These functions may hold references to a test's locals, and the statics they sit in outlive the
// test.
AgentBed::~AgentBed() {
  gCore = nullptr;
  Fakes().WhileStopped = nullptr;
  Fakes().WhileCommand = nullptr;
}

EFI_STATUS AgentBed::Start(const std::function<void(DEBUG_AGENT_CONTEXT *)> &Core) {
  gCore = Core;
  gCoreRan = &CoreRan;
  const EFI_STATUS Status = DebugAgentHook(DEBUG_AGENT_HOOK_START, &Record, CoreStandIn);
  ExpectCoreRan();
  return Status;
}

sim::RunResult AgentBed::StartInRun(const std::function<void(DEBUG_AGENT_CONTEXT *)> &Core) {
  const sim::RunResult Result = M.Run([this, &Core] { Start(Core); });
  // A run that ended inside the start-up never came back to Start's own check.
  ExpectCoreRan();
  return Result;
}

// A test's assertions live in the core stand-in: a start-up that never calls it
// would pass them all without running one.
void AgentBed::ExpectCoreRan() const {
  EXPECT_TRUE(CoreRan) << "the agent's start-up did not call the core";
}

}  // namespace agent_test
