// The q35 board, described once for the firmware and the host tools: the QEMU
// machine that runs it, the image the build makes for it, and the values its
// modules end a QEMU run with, each with its words.
//
// A module ends a run with a byte written to the isa-debug-exit port, which QEMU
// turns into its exit status (value * 2 + 1). Every value any module of the image
// writes there is listed here, with its words in BoardDebugExitValues, so that a
// status seen on the host names one cause (peihost run and the tests read the same
// table): the board's own values, and those of the modules any board's image
// holds (ModuleExits.h). Values stay below 0x80, whose status would not fit in 8
// bits.
#pragma once

#include "EfiTypes.h"
#include "ModuleExits.h"

// The flash image, in the build's top folder, and the build's target that makes
// it (boards/q35/CMakeLists.txt reads both from here).
constexpr CHAR8 Q35_IMAGE_NAME[] = "q35.fd";
constexpr CHAR8 Q35_IMAGE_TARGET[] = "q35_image";

// QEMU's options for the machine, before the image and the serial line: q35, the
// processor with every feature QEMU has (RDRAND among them), 256 MiB.
inline constexpr const CHAR8 *Q35_QEMU_MACHINE[] = {"-M", "q35", "-cpu", "max", "-m", "256M"};
// And after the exit device: a guest reset (0xCF9, a triple fault) ends the run
// with status 0, and QEMU acts on the sleep type 7 that the power-off command
// writes (otherwise it acts only on types 0, 1 and 2).
inline constexpr const CHAR8 *Q35_QEMU_SETTINGS[] = {"-no-reboot", "-global", "ICH9-LPC.s4_val=7"};

// The board's dead ends: firmware that cannot go on.
constexpr UINT8 RESET_VECTOR_EXIT_BAD_BOOT_VOLUME = 0x30;  // a volume header the core refuses
constexpr UINT8 RESET_VECTOR_EXIT_NO_PEI_CORE = 0x31;      // no core its file search reaches
constexpr UINT8 RESET_VECTOR_EXIT_CORE_RETURNED = 0x32;    // on the temporary-memory stack
constexpr UINT8 MEMORY_INIT_EXIT_TOO_LITTLE = 0x33;        // CMOS reports less than it needs
constexpr UINT8 CORE_EXIT_NO_HAND_OFF = 0x34;              // returned after the move to memory
constexpr UINT8 BOARD_EXIT_UNKNOWN_DEAD_END = 0x3F;        // a dead end the board has no value for

struct BOARD_DEBUG_EXIT_VALUE {
  UINT8 Value;
  const CHAR8 *Text;
};

inline constexpr BOARD_DEBUG_EXIT_VALUE BoardDebugExitValues[] = {
    {DXE_IPL_EXIT_SUCCESS, "the DXE IPL stand-in reached a sound hand-off"},
    {DXE_IPL_EXIT_NO_HOB_LIST, "the DXE IPL was handed no HOB list"},
    {DXE_IPL_EXIT_MALFORMED_HOB, "the DXE IPL found a malformed HOB"},
    {DXE_IPL_EXIT_END_MISMATCH, "the HOB list's end is not where its hand-off table says"},
    {DXE_IPL_EXIT_MALFORMED_PERFORMANCE, "the DXE IPL found malformed performance records"},
    {DXE_IPL_EXIT_NOT_THE_CORES_LIST, "the DXE IPL was handed a list GetHobList does not give"},
    {DXE_IPL_EXIT_PEIMS_NOT_RUN,
     "a PEIM did not run, or a volume's file search ended early (the report says which)"},
    {DXE_IPL_EXIT_NO_DISPATCH_RECORD, "the HOB list holds no record of the dispatcher's passes"},
    {DEMO_EXIT_PRODUCER_POOL, "the demo producer's AllocatePool was refused"},
    {DEMO_EXIT_PRODUCER_INSTALL, "the demo producer's InstallPpi was refused"},
    {DEMO_EXIT_NO_HOB_LIST, "the demo consumer got no hand-off table from GetHobList"},
    {DEMO_EXIT_PPI_NOT_FOUND, "the demo consumer found no demo PPI"},
    {DEMO_EXIT_DESCRIPTOR_NOT_MOVED, "the demo PPI's descriptor was not moved to permanent memory"},
    {DEMO_EXIT_GUID_NOT_MOVED, "the demo PPI's GUID was not moved to permanent memory"},
    {DEMO_EXIT_INTERFACE_NOT_MOVED, "the demo PPI's interface was not moved to permanent memory"},
    {DEMO_EXIT_PPI_DAMAGED, "the demo PPI was damaged in the move"},
    {DEMO_EXIT_PAGES_REFUSED, "the demo consumer's AllocatePages was refused"},
    {DEMO_EXIT_PAGES_MISPLACED, "the demo consumer's pages are misplaced"},
    {DEMO_EXIT_POOL_REFUSED, "the demo consumer's AllocatePool was refused"},
    {DEMO_EXIT_POOL_MISPLACED, "the demo consumer's pool block is misplaced"},
    {DEMO_EXIT_PATTERN_LOST, "a pattern the demo consumer wrote did not read back"},
    {RESET_VECTOR_EXIT_BAD_BOOT_VOLUME, "the boot volume is not one the PEI core accepts"},
    {RESET_VECTOR_EXIT_NO_PEI_CORE, "no PEI core in the boot volume"},
    {RESET_VECTOR_EXIT_CORE_RETURNED,
     "the PEI core returned to the reset vector without a hand-off"},
    {MEMORY_INIT_EXIT_TOO_LITTLE, "too little memory for the PEI core"},
    {CORE_EXIT_NO_HAND_OFF,
     "the PEI core returned after the move to permanent memory (no DXE IPL, or it returned)"},
    {BOARD_EXIT_UNKNOWN_DEAD_END, "a dead end the board has no value for"},
};

constexpr BOOLEAN BoardDebugExitValuesSound() {
  for (const BOARD_DEBUG_EXIT_VALUE &Entry : BoardDebugExitValues) {
    if (Entry.Value >= 0x80) {
      return FALSE;
    }
    UINT32 Same = 0;
    for (const BOARD_DEBUG_EXIT_VALUE &Other : BoardDebugExitValues) {
      Same += Other.Value == Entry.Value;
    }
    if (Same != 1) {
      return FALSE;
    }
  }
  return TRUE;
}
static_assert(BoardDebugExitValuesSound(), "each value below 0x80 and naming one cause");

// The words for Value, or null for a value no module writes.
constexpr const CHAR8 *BoardDebugExitText(UINT8 Value) {
  for (const BOARD_DEBUG_EXIT_VALUE &Entry : BoardDebugExitValues) {
    if (Entry.Value == Value) {
      return Entry.Text;
    }
  }
  return nullptr;
}
