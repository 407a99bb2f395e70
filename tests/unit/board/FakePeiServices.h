// A PEI services table that records what a board PEIM asked of it: enough of the
// core for testing a PEIM on its own.
#pragma once

#include <vector>

#include "PeiServices.h"

struct FakePeiServices {
  FakePeiServices();
  ~FakePeiServices();
  EFI_PEI_SERVICES **Handle() { return &Pointer; }

  std::vector<EFI_PEI_PPI_DESCRIPTOR *> InstalledPpis;
  struct MemoryInstall {
    EFI_PHYSICAL_ADDRESS Begin;
    UINT64 Length;
  };
  std::vector<MemoryInstall> MemoryInstalls;
  EFI_BOOT_MODE BootMode = 0;
  VOID *HobList = nullptr;  // what GetHobList answers

  EFI_PEI_SERVICES Table{};
  EFI_PEI_SERVICES *Pointer = &Table;
};
