// The fake DebugAgentHook of the core test bed; compiled into each test that links
// `core_test_bed`.
#include "tests/unit/core/CoreTestBed.h"

namespace coretest {

// One instance serves the whole process, and the CoreTestBed constructor resets it, so a test must
// change its settings after the bed is made.
FakeAgent &Agent() {
  static FakeAgent Instance;
  return Instance;
}

}  // namespace coretest

extern "C" EFI_STATUS EFIAPI DebugAgentHook(UINT32 Code, VOID *Record,
                                            DEBUG_AGENT_CALLBACK Callback) {
  coretest::FakeAgent &Agent = coretest::Agent();
  coretest::AgentHookCall Call{Code, Record, Callback, 0};
  if (Code == DEBUG_AGENT_HOOK_RELOCATE && Record != nullptr) {
    auto *Relocation = static_cast<AGENT_RELOCATION_RECORD *>(Record);
    Call.TopIn = Relocation->Top;
    // Recorded before the answer overwrites Top and before OnRelocate runs, so TopIn keeps the
    // address the core offered.
    Agent.Calls.push_back(Call);
    if (Agent.OnRelocate) {
      Agent.OnRelocate(Relocation);
    } else if (Agent.RelocationSize == 0) {
      Relocation->Base = 0;
      Relocation->Top = 0;
    } else {
      // Base must be worked out first, while Top still holds the offered address. With Top 0x1FFF0
      // and RelocationSize 0x1398, Base becomes 0x1EC58 and Top 0x1398.
      Relocation->Base = Relocation->Top - Agent.RelocationSize;
      Relocation->Top = Agent.RelocationSize;
    }
    return EFI_SUCCESS;
  }
  Agent.Calls.push_back(Call);
  if ((Code == DEBUG_AGENT_HOOK_START || Code == DEBUG_AGENT_HOOK_START_ALTERNATE) &&
      Agent.RunCallback && Callback != nullptr) {
    auto *Start = static_cast<CORE_START_RECORD *>(Record);
    Start->SerialStartTime = Agent.SerialStartTime;
    Start->SerialEndTime = Agent.SerialEndTime;
    Agent.CallbackStatus = Callback(Start);
    return Agent.CallbackStatus;
  }
  return EFI_SUCCESS;
}
