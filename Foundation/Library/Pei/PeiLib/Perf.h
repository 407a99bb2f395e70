// Performance marks: start and end time stamps under a token and a file name, kept
// in a GUID HOB (PerfRecords.h) whose descriptor the core installs as a PPI to
// find it again.
#pragma once

#include "Foundation/Core/Pei/PeiMain/PeiCore.h"
#include "PerfRecords.h"

// TimeStamp 0 means now. FileHeader may be null.
VOID RecordPerfMark(EFI_PEI_SERVICES **PeiServices, const CHAR8 *Token,
                    EFI_FFS_FILE_HEADER *FileHeader, BOOLEAN EndFlag, UINT64 TimeStamp);
