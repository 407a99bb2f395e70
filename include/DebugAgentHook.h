// The two records that cross the hook between the core and the debug agent, and
// the hook itself.
#pragma once

#include "PeiServices.h"

// Handed to the core's entry by the reset-vector code.
struct EFI_PEI_STARTUP_DESCRIPTOR {
  UINT32 BootFirmwareVolume;
  UINT32 SizeOfCacheAsRam;
  EFI_PEI_PPI_DESCRIPTOR *DispatchTable;
};
static_assert(sizeof(EFI_PEI_STARTUP_DESCRIPTOR) == 12);

// Built on the entry's stack; the agent fills the two serial time stamps, which it
// finds at offsets 16 and 24, so the 64-bit fields keep their natural alignment.
struct CORE_START_RECORD {
  EFI_PEI_STARTUP_DESCRIPTOR *StartupDescriptor;
  alignas(8) UINT64 EntryTime;
  alignas(8) UINT64 SerialStartTime;
  alignas(8) UINT64 SerialEndTime;
};
static_assert(offsetof(CORE_START_RECORD, EntryTime) == 8);
static_assert(offsetof(CORE_START_RECORD, SerialStartTime) == 16);
static_assert(offsetof(CORE_START_RECORD, SerialEndTime) == 24);
static_assert(sizeof(CORE_START_RECORD) == 32);

// Hook code 0xE: Top in is the address below which the agent may place its state;
// out, Base is where it went (0 if nowhere) and Top the number of bytes it took.
struct AGENT_RELOCATION_RECORD {
  UINT32 Base;
  UINT32 Top;
};
static_assert(sizeof(AGENT_RELOCATION_RECORD) == 8);

constexpr UINT32 DEBUG_AGENT_HOOK_START = 9;
constexpr UINT32 DEBUG_AGENT_HOOK_START_ALTERNATE = 1;
constexpr UINT32 DEBUG_AGENT_HOOK_RELOCATE = 0xE;

typedef EFI_STATUS(EFIAPI *DEBUG_AGENT_CALLBACK)(CORE_START_RECORD *Record);

extern "C" EFI_STATUS EFIAPI DebugAgentHook(UINT32 Code, VOID *Record,
                                            DEBUG_AGENT_CALLBACK Callback);
