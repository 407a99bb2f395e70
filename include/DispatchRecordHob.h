// What the dispatcher knows about its passes, kept in a GUID HOB of its own so that
// it moves with the HOB list into permanent memory and reaches the hand-off: the
// volumes of the current pass with where each file search stopped, and what the
// last look at each PEIM file decided. A reader of the list (the DXE IPL) tells
// from it which PEIMs never ran and why.
#pragma once

#include "EfiTypes.h"

// Volumes one pass can search; a Find-FV PPI that reports more is cut off there.
constexpr UINT32 PEI_DISPATCH_RECORD_VOLUMES = 16;
// One file record per bit of the dispatcher's run map.
constexpr UINT32 PEI_DISPATCH_RECORD_FILES = 64;

// What became of a PEIM file the last time the dispatcher met it.
constexpr UINT8 PEI_PEIM_UNSEEN = 0;  // not met yet
constexpr UINT8 PEI_PEIM_RAN = 1;
constexpr UINT8 PEI_PEIM_REFUSED = 2;           // by the security PPI: marked as run, not called
constexpr UINT8 PEI_PEIM_DEPEX_NOT_MET = 3;     // a PPI it waits for is missing
constexpr UINT8 PEI_PEIM_DEPEX_INVALID = 4;     // the expression can never be evaluated
constexpr UINT8 PEI_PEIM_SECTIONS_DAMAGED = 5;  // a section reaches past its file
constexpr UINT8 PEI_PEIM_NO_ENTRY_POINT = 6;    // no runnable image; Status says why

// How the file search of a volume stopped. The walk's own verdicts (the volume's,
// the file's) are those of Foundation/Library/FwVol/FwVolRules.h: a search that
// stops at erased space (FvFileErased) has met every file of its volume; one that
// stops at any other file verdict, or is refused the volume, ends early, and the
// files after that point are never found.
constexpr UINT8 FFS_SEARCH_END_OF_VOLUME = 0;   // reached the volume's last header place
constexpr UINT8 FFS_SEARCH_FILE_ENDS_WALK = 1;  // Check: the FV_FILE_CHECK of the header at Offset
constexpr UINT8 FFS_SEARCH_VOLUME_REFUSED = 2;  // Check: the FV_VOLUME_CHECK of the volume
constexpr UINT8 FFS_SEARCH_BAD_POSITION = 3;    // the file to go on from is not one of the volume's

struct FFS_SEARCH_END {
  UINT32 Offset;  // from the volume's start
  UINT8 Kind;     // FFS_SEARCH_*
  UINT8 Check;
};

struct PEI_DISPATCH_VOLUME {
  UINT32 Address;    // the volume header
  UINT32 EndOffset;  // where its last file search stopped
  UINT8 EndKind;     // FFS_SEARCH_*
  UINT8 EndCheck;
  UINT8 Reserved[2];
};
static_assert(sizeof(PEI_DISPATCH_VOLUME) == 12);

struct PEI_DISPATCH_FILE {
  UINT32 Address;  // the file header
  UINT32 Status;   // for PEI_PEIM_NO_ENTRY_POINT, what the entry-point search answered
  UINT8 Outcome;   // PEI_PEIM_*
  UINT8 Reserved[3];
};
static_assert(sizeof(PEI_DISPATCH_FILE) == 12);

struct PEI_DISPATCH_RECORD {
  UINT32 FileCount;  // PEIM files with a record in the latest pass (ordinals 0 to FileCount - 1)
  UINT32 FilesBeyondMap;   // files of that pass past the run map, which never run
  UINT32 VolumesDropped;   // volumes the Find-FV PPI reported past the room below, not searched
  UINT32 MigrationStatus;  // 0, or why the move to permanent memory failed
  UINT32 VolumeCount;      // volumes of the current pass, the boot volume first
  PEI_DISPATCH_VOLUME Volumes[PEI_DISPATCH_RECORD_VOLUMES];  // past VolumeCount, unused
  PEI_DISPATCH_FILE Files[PEI_DISPATCH_RECORD_FILES];        // by ordinal; past FileCount, unused
};
static_assert(sizeof(PEI_DISPATCH_RECORD) == 20 + 12 * 16 + 12 * 64);
