#include "Foundation/Core/Pei/PeiMain/CorePpiLists.h"

#include "Guids.h"
#include "platform/ppi/CpuIoPpi.h"

// Only the last entry may carry the terminate flag, which ends the list.
constinit const EFI_PEI_PPI_DESCRIPTOR gCoreCpuIoPciCfgPpiList[2] = {
    {EFI_PEI_PPI_DESCRIPTOR_PPI, GuidPtr(gPeiCpuIoPpiGuid),
     const_cast<PEI_CPU_IO_PPI *>(&gPeiCpuIoPpi)},
    {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, GuidPtr(gPeiPciCfgPpiGuid),
     const_cast<PEI_PCI_CFG_PPI *>(&gPeiPciCfgPpi)},
};

constinit const EFI_PEI_PPI_DESCRIPTOR gMemoryDiscoveredPpiDescriptor = {
    EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
    GuidPtr(gEfiPeiMemoryDiscoveredPpiGuid), nullptr};
