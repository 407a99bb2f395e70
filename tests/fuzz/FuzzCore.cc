/*
 * Builds one PEI core in host memory and hands its services pointer to each fuzz input. The HOB
 * list and PPI database carry over from one input to the next; only the simulated machine's
 * records are emptied between them.
 */
#include "tests/fuzz/FuzzCore.h"

#include <cstdlib>
#include <cstring>

#include "Foundation/Core/Pei/Hob/HobServices.h"
#include "Foundation/Core/Pei/Ppi/PpiDatabase.h"
#include "sim/SimMachine.h"
#include "tests/fuzz/FuzzGuids.h"

namespace fuzz {

namespace {

constexpr UINT32 HOB_MEMORY_SIZE = 0x10000;

// InstallPpi gets no count, so the terminate flag on the last entry ends the list; an entry added
// after it would not be installed.
const EFI_PEI_PPI_DESCRIPTOR InstalledPpis[] = {
    {EFI_PEI_PPI_DESCRIPTOR_PPI, const_cast<EFI_GUID *>(&InstalledPpi1), nullptr},
    {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
     const_cast<EFI_GUID *>(&InstalledPpi2), nullptr},
};

struct Core {
  sim::Machine Machine;
  PEI_CORE_PRIVATE_DATA Private;

  Core() {
    std::memset(&Private, 0, sizeof(Private));
    Private.Signature = PEI_CORE_SIGNATURE;
    std::memcpy(&Private.ServicesTable, &PeiServicesTemplate, sizeof(EFI_PEI_SERVICES));
    Private.Services = &Private.ServicesTable;
    void *Hobs = std::aligned_alloc(8, HOB_MEMORY_SIZE);
    Private.HobList = static_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(Hobs);
    BuildHandOffHob(0, (UINTN)Hobs, HOB_MEMORY_SIZE);
    // The database must be set up before InstallPpi adds to it.
    InitPpiDatabase(&Private.Services, nullptr);
    InstallPpi(&Private.Services, const_cast<EFI_PEI_PPI_DESCRIPTOR *>(InstalledPpis));
  }
};

}  // namespace

EFI_PEI_SERVICES **CoreHandle() {
  // Never freed, because the returned handle points into this object.
  static Core *Instance = new Core();
  Instance->Machine.Breakpoints.clear();
  Instance->Machine.Exceptions.clear();
  Instance->Machine.PortLog.clear();
  return &Instance->Private.Services;
}

}  // namespace fuzz

// The core starts and moves the debug agent through this hook; nothing the fuzz
// targets reach calls it.
extern "C" EFI_STATUS EFIAPI DebugAgentHook(UINT32, VOID *, DEBUG_AGENT_CALLBACK) {
  return EFI_SUCCESS;
}
