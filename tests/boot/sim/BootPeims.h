// The sample platform of the whole boot: host functions as PEIMs in two volumes,
// and what they note down while the core runs them.
#pragma once

#include <string>
#include <vector>

#include "PeiServices.h"

namespace boottest {

constexpr UINT32 PERMANENT_MEMORY_SIZE = 0x100000;
constexpr UINTN ALLOCATED_PAGES = 2;

// File names (first words) of the sample PEIMs, in volume order.
enum : UINT32 {
  FIND_FV_PEIM = 0xB0071001,
  SECURITY_PEIM,
  CHAIN_A_PEIM,
  MEMORY_PEIM,
  REFUSED_PEIM,
  CHAIN_B_PEIM,
  CALLBACK_PEIM,
  DXE_IPL_PEIM,
};

struct BootNotes {
  // What the Find-FV PPI answers for numbers 0, 1, ...; past the end, none.
  std::vector<EFI_FIRMWARE_VOLUME_HEADER *> FindFvOrder;
  // The memory PEIM installs a pre-migration PPI whose member is null.
  bool MemberlessPreMigration = false;
  UINT8 *PermanentMemory = nullptr;

  std::vector<std::string> Events;
  EFI_PEI_SERVICES **FirstPassHandle = nullptr;      // as the chain's second link saw it
  UINTN MemoryPeimStack = 0;                         // a local's address in the memory PEIM
  EFI_PEI_PPI_DESCRIPTOR *PoolDescriptor = nullptr;  // built in pool before memory
  EFI_PHYSICAL_ADDRESS Pages = 0;                    // allocated by the memory callback

  // What the DXE IPL's Entry was given and found.
  EFI_PEI_SERVICES **IplHandle = nullptr;
  VOID *IplHobList = nullptr;
  UINTN IplStack = 0;
  EFI_PEI_PPI_DESCRIPTOR *IplPoolDescriptor = nullptr;
  VOID *IplPoolInterface = nullptr;
};
BootNotes &Notes();

// The PPIs that link the chain across the two volumes.
EFI_GUID ChainPpiA();
EFI_GUID ChainPpiB();

// The pool PPI's GUID and interface word, written into pool memory by its PEIM.
EFI_GUID PoolPpiGuid();
constexpr UINT32 POOL_PPI_INTERFACE_WORD = 0x9001F00D;

// Entry points of the sample PEIMs, by file name.
EFI_PEIM_ENTRY_POINT SamplePeimEntry(UINT32 Name);

}  // namespace boottest
