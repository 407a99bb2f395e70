/*
 * Picks, by a run-time flag, one of the two compiled forms of the shared file walk.
 */
#include "Foundation/Core/Pei/FwVol/FileSearch.h"

EFI_STATUS FindNextFileOfType(UINT8 SearchType, EFI_FIRMWARE_VOLUME_HEADER *Fv,
                              EFI_FFS_FILE_HEADER **FileHeader, BOOLEAN PeimOnly,
                              FFS_SEARCH_END *End) {
  // The walk reports its stop through a reference, so a null End needs a local target.
  FFS_SEARCH_END Ignored;
  FFS_SEARCH_END &Stop = End != nullptr ? *End : Ignored;
  return PeimOnly ? FfsFileSearch<TRUE>(SearchType, Fv, FileHeader, Stop)
                  : FfsFileSearch<FALSE>(SearchType, Fv, FileHeader, Stop);
}
