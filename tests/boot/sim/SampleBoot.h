// One whole boot of the sample platform on the simulator: volumes of sample PEIMs
// (BootPeims.h) laid out as a plan says, the core entered on simulated temporary
// memory, run until the DXE IPL ends it through the debug-exit port. The test
// binary brings the debug agent: the resident one, or a test agent.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "DebugAgentHook.h"
#include "Hob.h"
#include "sim/SimMachine.h"
#include "tests/boot/sim/BootPeims.h"
#include "tools/image/volume/HostVolume.h"

namespace boottest {

constexpr UINT32 TEMP_MEMORY_SIZE = 0x40000;
constexpr UINT32 STACK_REGION = 0x20000;  // the most InstallPeiMemory takes for a stack
// What the sample processor's MSR 0xCE holds: bus ratio 0x1A.
constexpr UINT64 PLATFORM_INFO = 0x1A00;

struct SamplePeim {
  UINT32 Name;
  std::string Depex;
};

struct BootPlan {
  std::vector<SamplePeim> Boot;
  std::vector<std::vector<SamplePeim>> More;  // further volumes, erase polarity clear
  // The Find-FV PPI's answers by number: 0 for the boot volume, n for More[n - 1].
  std::vector<UINT32> FindFvOrder;
  bool MemberlessPreMigration = false;
};

class SampleBoot {
 public:
  explicit SampleBoot(const BootPlan &Plan);
  ~SampleBoot();

  sim::Machine Machine;
  std::vector<std::unique_ptr<peihost::HostVolume>> Volumes;  // the boot volume first
  UINT8 *Temp = nullptr;
  UINT8 *Permanent = nullptr;
  sim::RunResult Result{};

  EFI_HOB_HANDOFF_INFO_TABLE *HandOff() const;
  // The HOBs of one type in the list the DXE IPL was given, walked to its end HOB.
  std::vector<EFI_HOB_GENERIC_HEADER *> Hobs(UINT16 Type) const;
  // The data of the first GUID HOB with that name, or null.
  VOID *GuidHobData(const EFI_GUID &Name) const;

 private:
  EFI_PEI_STARTUP_DESCRIPTOR Descriptor_{};
};

template <typename T>
bool Inside(T *Pointer, const void *Base, size_t Size) {
  auto At = reinterpret_cast<uintptr_t>(Pointer), Start = reinterpret_cast<uintptr_t>(Base);
  return At >= Start && At < Start + Size;
}

}  // namespace boottest
