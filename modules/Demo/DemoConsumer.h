// The demo consumer, in the second volume, runnable once the demo PPI and
// permanent memory are both there. It checks that the descriptor, its GUID and its
// interface now lie in permanent memory with the pattern intact, then takes two
// pages of boot-services data and one pool block and writes a pattern into each.
// Any failed check ends the run at once with its own DEMO_EXIT_* value.
#pragma once

#include "PeiServices.h"
#include "modules/Demo/DemoSupport.h"

constexpr UINT32 DEMO_PAGE_COUNT = 2;
constexpr UINT32 DEMO_PAGES_SIZE = DEMO_PAGE_COUNT * 0x1000;
constexpr UINT32 DEMO_POOL_SIZE = 0x100;

// Where the temporary memory was; nothing the consumer finds may still lie there.
struct DEMO_MEMORY_RANGE {
  UINT64 Base;
  UINT64 Length;
};

// What the consumer found and took, for its report line.
struct DEMO_CONSUMER_FINDINGS {
  const VOID *Descriptor;
  const VOID *Guid;
  const VOID *Interface;
  EFI_PHYSICAL_ADDRESS Pages;
  const VOID *Pool;
};

// Permanent memory is what the hand-off table describes (EfiMemoryBottom to
// EfiMemoryTop).
DEMO_RESULT DemoConsumerCheck(EFI_PEI_SERVICES **PeiServices, DEMO_MEMORY_RANGE Temporary,
                              DEMO_CONSUMER_FINDINGS *Found);

// The check, then either "demo-consumer descriptor=0x... guid=0x... interface=0x...
// pages=0x... pool=0x..." on COM1, or DemoFail.
VOID DemoConsumerRun(EFI_PEI_SERVICES **PeiServices, DEMO_MEMORY_RANGE Temporary);

// With the temporary memory of the build settings.
extern "C" EFI_STATUS EFIAPI DemoConsumerEntry(EFI_FFS_FILE_HEADER *FileHeader,
                                               EFI_PEI_SERVICES **PeiServices);
