// The values the modules any board's image holds (modules/) end a QEMU run with,
// written to the isa-debug-exit port through the board's library (Board.h). Each
// board's description lists them with their words beside its own values.
#pragma once

#include "EfiTypes.h"

// The stand-in DXE IPL, at the end of every boot.
constexpr UINT8 DXE_IPL_EXIT_SUCCESS = 0x10;  // QEMU status 33: the hand-off was sound
constexpr UINT8 DXE_IPL_EXIT_NO_HOB_LIST = 0x11;
constexpr UINT8 DXE_IPL_EXIT_MALFORMED_HOB = 0x12;
constexpr UINT8 DXE_IPL_EXIT_END_MISMATCH = 0x13;
constexpr UINT8 DXE_IPL_EXIT_MALFORMED_PERFORMANCE = 0x14;
constexpr UINT8 DXE_IPL_EXIT_NOT_THE_CORES_LIST = 0x15;  // not what GetHobList answers
constexpr UINT8 DXE_IPL_EXIT_PEIMS_NOT_RUN = 0x16;       // a PEIM or a volume's files left behind
constexpr UINT8 DXE_IPL_EXIT_NO_DISPATCH_RECORD = 0x17;  // the list holds no dispatch record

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
