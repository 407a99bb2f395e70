// How a module of this board ends a QEMU run: a byte written to the isa-debug-exit
// port, which QEMU turns into its exit status (value * 2 + 1). Every value any
// module writes there is listed here, so that a status seen on the host names one
// cause.
#pragma once

#include "EfiTypes.h"

constexpr UINT16 BOARD_DEBUG_EXIT_PORT = 0xF4;

// The stand-in DXE IPL, at the end of every boot.
constexpr UINT8 DXE_IPL_EXIT_SUCCESS = 0x10;  // QEMU status 33: the hand-off was sound
constexpr UINT8 DXE_IPL_EXIT_NO_HOB_LIST = 0x11;
constexpr UINT8 DXE_IPL_EXIT_MALFORMED_HOB = 0x12;
constexpr UINT8 DXE_IPL_EXIT_END_MISMATCH = 0x13;
constexpr UINT8 DXE_IPL_EXIT_MALFORMED_PERFORMANCE = 0x14;
constexpr UINT8 DXE_IPL_EXIT_NOT_THE_CORES_LIST = 0x15;  // not what GetHobList answers

// The demo producer, before permanent memory.
constexpr UINT8 DEMO_EXIT_PRODUCER_POOL = 0x20;     // AllocatePool refused
constexpr UINT8 DEMO_EXIT_PRODUCER_INSTALL = 0x21;  // InstallPpi refused
// The demo consumer, after the move to permanent memory.
constexpr UINT8 DEMO_EXIT_NO_HOB_LIST = 0x22;           // GetHobList gave no hand-off table
constexpr UINT8 DEMO_EXIT_PPI_NOT_FOUND = 0x23;         // LocatePpi found no demo PPI
constexpr UINT8 DEMO_EXIT_DESCRIPTOR_NOT_MOVED = 0x24;  // descriptor outside permanent memory
constexpr UINT8 DEMO_EXIT_GUID_NOT_MOVED = 0x25;        // its GUID outside permanent memory
constexpr UINT8 DEMO_EXIT_INTERFACE_NOT_MOVED = 0x26;   // its interface outside permanent memory
constexpr UINT8 DEMO_EXIT_PPI_DAMAGED = 0x27;           // flags, GUID value or pattern changed
constexpr UINT8 DEMO_EXIT_PAGES_REFUSED = 0x28;         // AllocatePages refused
constexpr UINT8 DEMO_EXIT_PAGES_MISPLACED = 0x29;       // unaligned, outside memory, over the list
constexpr UINT8 DEMO_EXIT_POOL_REFUSED = 0x2A;          // AllocatePool refused
constexpr UINT8 DEMO_EXIT_POOL_MISPLACED = 0x2B;        // outside memory or over the pages
constexpr UINT8 DEMO_EXIT_PATTERN_LOST = 0x2C;          // a written pattern did not read back

// Writes Value to the exit port. Without the exit device (real hardware, another
// machine) there is nowhere to go, so it halts.
[[noreturn]] VOID BoardDebugExit(UINT8 Value);
