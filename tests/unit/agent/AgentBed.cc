/*
 * Passes a test's function off as the core. Start parks it in file-level globals because the hook
 * takes a plain function pointer, which cannot capture, and CoreStandIn then runs it on the
 * current context.
 */
#include "tests/unit/agent/AgentBed.h"

#include <cstring>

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

AgentBed::AgentBed(const char *Reply, bool Unlocked) {
  Fakes() = FakeCalls();
  // Waits of hundreds of milliseconds (the host command, q35's silent SMC) in
  // fewer timer reads.
  M.PmTimerReadNanoseconds = 20'000;
  if (Reply != nullptr && Reply[0] != '\0') {
    Far = std::make_unique<sim::Terminal>(M, Reply);
  }
  if (Unlocked) {
    const uint64_t Value = DEBUG_UNLOCK_VALUE;
    std::memcpy(M.FlashTop, &Value, sizeof(Value));
  }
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
  return DebugAgentHook(DEBUG_AGENT_HOOK_START, &Record, CoreStandIn);
}

sim::RunResult AgentBed::StartInRun(const std::function<void(DEBUG_AGENT_CONTEXT *)> &Core) {
  return M.Run([this, &Core] { Start(Core); });
}

}  // namespace agent_test
