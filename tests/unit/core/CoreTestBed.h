// A core set up as its first pass leaves it just before the core's own PPIs go in:
// signature, services table copied and re-aimed, HOB list in the lower half of a
// temporary memory aligned to its own size, empty PPI database. Tests drive the
// services through Handle() and read back what the core wrote.
//
// Link `core_test_bed` for the bed with the fake agent hook below, or
// `core_test_bed_base` to bring another DebugAgentHook (the agent in agent/).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Foundation/Core/Pei/PeiMain/PeiCore.h"
#include "sim/SimMachine.h"

namespace coretest {

// One call of the fake DebugAgentHook.
struct AgentHookCall {
  UINT32 Code;
  VOID *Record;
  DEBUG_AGENT_CALLBACK Callback;
  UINT32 TopIn;  // code 0xE: the Top the core offered
};

// The fake hook: code 9 (or 1) fills the serial time stamps and calls the callback,
// as the agent does once it is set up; code 0xE answers as a relocating agent
// (Base = Top - RelocationSize, Top = RelocationSize) or, with RelocationSize 0, as
// one that moves nothing (both 0).
struct FakeAgent {
  std::vector<AgentHookCall> Calls;
  bool RunCallback = true;
  UINT64 SerialStartTime = 0;
  UINT64 SerialEndTime = 0;
  EFI_STATUS CallbackStatus = 0;  // what the callback returned
  UINT32 RelocationSize = 0;
  // Replaces the code-0xE answer when set.
  std::function<void(AGENT_RELOCATION_RECORD *)> OnRelocate;

  void Reset() { *this = FakeAgent(); }
};
FakeAgent &Agent();

class CoreTestBed {
 public:
  static constexpr UINT32 DEFAULT_TEMP_SIZE = 0x10000;

  explicit CoreTestBed(UINT32 TempSize = DEFAULT_TEMP_SIZE);
  ~CoreTestBed();
  CoreTestBed(const CoreTestBed &) = delete;
  CoreTestBed &operator=(const CoreTestBed &) = delete;

  sim::Machine Machine;

  PEI_CORE_PRIVATE_DATA &Private() { return Private_; }
  EFI_PEI_SERVICES **Handle() { return &Private_.Services; }
  EFI_PEI_SERVICES *Services() { return Private_.Services; }
  PPI_DATABASE &Database() { return Private_.PpiDatabase; }
  EFI_HOB_HANDOFF_INFO_TABLE *HandOff() { return Private_.HobList; }

  // Temporary memory: [TempBase, TempBase + TempSize), aligned to TempSize.
  UINT8 *TempBase() { return TempBase_; }
  UINT32 TempSize() const { return TempSize_; }
  // The start-up descriptor of this temporary memory (no volume, no dispatch table).
  EFI_PEI_STARTUP_DESCRIPTOR Descriptor{};

  // The core's own PPIs and notification, as the first pass installs them: status
  // code support (bus-ratio HOB, progress-code and status-code PPIs), the CPU I/O and
  // PCI configuration list, the security notification.
  void StartCoreServices();

  // Runs Body on a stack at the top of the temporary memory, as the first pass runs.
  void RunOnTempStack(const std::function<void()> &Body);

  // Every HOB from the hand-off table to the end HOB, inclusive; fails the test on a
  // list that cannot be walked.
  std::vector<EFI_HOB_GENERIC_HEADER *> Hobs();
  std::vector<EFI_HOB_GENERIC_HEADER *> HobsOfType(UINT16 Type);
  // The first GUID HOB with that name, or null; GuidHobData gives its data.
  EFI_HOB_GUID_TYPE *FindGuidHob(const EFI_GUID &Name);
  template <typename T>
  T *GuidHobData(const EFI_GUID &Name) {
    EFI_HOB_GUID_TYPE *Hob = FindGuidHob(Name);
    return Hob == nullptr ? nullptr : reinterpret_cast<T *>(Hob + 1);
  }

 private:
  PEI_CORE_PRIVATE_DATA Private_{};
  UINT8 *TempBase_ = nullptr;
  UINT32 TempSize_ = 0;
};

// Walks a list from its hand-off table, as above, for lists not owned by a bed.
std::vector<EFI_HOB_GENERIC_HEADER *> WalkHobs(EFI_HOB_HANDOFF_INFO_TABLE *HandOff);

}  // namespace coretest
