// The PPIs that platform PEIMs provide and the core calls: first members only, as
// the core relies on nothing else of them.
#pragma once

#include "PeiServices.h"

// Declares the interfaces through which the core calls out to platform code: finding firmware
// volumes, judging a file's authentication, loading a file's image, preparing for migration,
// resetting, and entering the DXE IPL. Each structure holds one function pointer at offset 0, so a
// located interface may be longer than the type shown here.
struct PEI_FIND_FV_PPI;
typedef EFI_STATUS(EFIAPI *PEI_FIND_FV_FINDFV)(PEI_FIND_FV_PPI *This,
                                               EFI_PEI_SERVICES **PeiServices, UINT8 *FvNumber,
                                               EFI_FIRMWARE_VOLUME_HEADER **FvAddress);
struct PEI_FIND_FV_PPI {
  PEI_FIND_FV_FINDFV FindFv;
};

struct PEI_SECURITY_PPI;
// PeiServices comes before This here, while FindFv and the DXE IPL's Entry take This first. The
// decision to defer a file comes back through DeferExecution, apart from the returned status.
typedef EFI_STATUS(EFIAPI *PEI_SECURITY_AUTHENTICATION_STATE)(EFI_PEI_SERVICES **PeiServices,
                                                              PEI_SECURITY_PPI *This,
                                                              UINT32 AuthenticationStatus,
                                                              EFI_FFS_FILE_HEADER *FfsFileHeader,
                                                              BOOLEAN *DeferExecution);
struct PEI_SECURITY_PPI {
  PEI_SECURITY_AUTHENTICATION_STATE AuthenticationState;
};

struct PEI_FV_FILE_LOADER_PPI;
// The only one of these functions that takes no PeiServices pointer. It gives the image's address,
// size and entry point through its last three arguments.
typedef EFI_STATUS(EFIAPI *PEI_FV_LOAD_FILE)(PEI_FV_FILE_LOADER_PPI *This,
                                             EFI_FFS_FILE_HEADER *FfsHeader,
                                             EFI_PHYSICAL_ADDRESS *ImageAddress, UINT64 *ImageSize,
                                             EFI_PHYSICAL_ADDRESS *EntryPoint);
struct PEI_FV_FILE_LOADER_PPI {
  PEI_FV_LOAD_FILE FvLoadFile;
};

typedef EFI_STATUS(EFIAPI *PEI_PRE_MIGRATION)(EFI_PEI_SERVICES **PeiServices);
struct PEI_PRE_MIGRATION_PPI {
  PEI_PRE_MIGRATION PreMigration;
};

typedef EFI_STATUS(EFIAPI *PEI_RESET_SYSTEM)(EFI_PEI_SERVICES **PeiServices);
struct PEI_RESET_PPI {
  PEI_RESET_SYSTEM ResetSystem;
};

struct EFI_DXE_IPL_PPI;
typedef EFI_STATUS(EFIAPI *EFI_DXE_IPL_ENTRY)(EFI_DXE_IPL_PPI *This, EFI_PEI_SERVICES **PeiServices,
                                              VOID *HobList);
struct EFI_DXE_IPL_PPI {
  EFI_DXE_IPL_ENTRY Entry;
};
