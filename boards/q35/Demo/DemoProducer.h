// The demo producer, in the boot volume before memory: the demo PPI's descriptor,
// a copy of its GUID and its interface, each in its own pool allocation (so in
// the temporary HOB area), and the descriptor installed. The core has to re-aim
// all three pointers when the HOB list moves to permanent memory.
#pragma once

#include "PeiServices.h"
#include "boards/q35/Demo/DemoSupport.h"

DEMO_RESULT DemoProducerInstall(EFI_PEI_SERVICES **PeiServices);

// A refusal ends the run (DemoFail): without its PPI the demo proves nothing.
extern "C" EFI_STATUS EFIAPI DemoProducerEntry(EFI_FFS_FILE_HEADER *FileHeader,
                                               EFI_PEI_SERVICES **PeiServices);
