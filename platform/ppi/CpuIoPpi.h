// The two constant PPI objects the core offers through its services table and its
// PPI database.
#pragma once

#include "Ppi/CpuIo.h"
#include "Ppi/PciCfg.h"

extern const PEI_CPU_IO_PPI gPeiCpuIoPpi;
extern const PEI_PCI_CFG_PPI gPeiPciCfgPpi;
