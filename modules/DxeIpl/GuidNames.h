// Names for the GUIDs a reader of the hand-off report wants to recognise: those
// of include/Guids.h, the board's file names and its demo PPI.
#pragma once

#include "EfiTypes.h"

// The name, or null for a GUID nobody here knows.
const CHAR8 *GuidName(const EFI_GUID *Guid);

// The GUID in its 8-4-4-4-12 form, then "(name)" when it has one.
VOID GuidPrintNamed(const EFI_GUID *Guid);
