#include "Foundation/Core/Pei/FwVol/FwVol.h"
#include "Foundation/Core/Pei/Hob/HobServices.h"
#include "Foundation/Core/Pei/Memory/MemoryServices.h"
#include "Foundation/Core/Pei/PeiMain/PeiCore.h"
#include "Foundation/Core/Pei/Ppi/PpiDatabase.h"
#include "Foundation/Core/Pei/StatusCode/StatusCode.h"
#include "platform/ppi/CpuIoPpi.h"
#include "support/BaseMemory.h"

// The table every PEIM sees, in the 0.91 layout. The core runs from flash, so this
// copy is read-only; the first pass copies it into the private data, and the copy
// is what the PeiServices handle leads to.
constinit const EFI_PEI_SERVICES PeiServicesTemplate = {
    {PEI_SERVICES_SIGNATURE, PEI_SERVICES_REVISION, sizeof(EFI_PEI_SERVICES), 0, 0},
    InstallPpi,
    ReInstallPpi,
    LocatePpi,
    NotifyPpi,
    GetBootMode,
    SetBootMode,
    GetHobList,
    CreateHob,
    FfsFindNextVolume,
    FfsFindNextFile,
    FfsFindSectionData,
    InstallPeiMemory,
    AllocatePages,
    AllocatePool,
    CopyMem,
    SetMem,
    PeiReportStatusCode,
    PeiResetSystem,
    const_cast<PEI_CPU_IO_PPI *>(&gPeiCpuIoPpi),
    const_cast<PEI_PCI_CFG_PPI *>(&gPeiPciCfgPpi),
};
