// The descriptors the core installs from its main flow. They live in the image, so
// migration never has to re-aim them.
#pragma once

#include "PeiServices.h"

// CPU I/O, then PCI configuration (terminates the list).
extern const EFI_PEI_PPI_DESCRIPTOR gCoreCpuIoPciCfgPpiList[2];
// Installed on the re-entry pass; it has no interface, only its presence matters.
extern const EFI_PEI_PPI_DESCRIPTOR gMemoryDiscoveredPpiDescriptor;

// The database takes non-const descriptors but never writes to one outside the
// moved HOB area, which these are not.
inline EFI_PEI_PPI_DESCRIPTOR *CoreDescriptor(const EFI_PEI_PPI_DESCRIPTOR *Descriptor) {
  return const_cast<EFI_PEI_PPI_DESCRIPTOR *>(Descriptor);
}
