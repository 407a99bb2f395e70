// The demo producer, in the boot volume before memory: the demo PPI's descriptor,
// a copy of its GUID and its interface, each in its own pool allocation (so in
// the temporary HOB area), and the descriptor installed. The core has to re-aim
// all three pointers when the HOB list moves to permanent memory.
#pragma once

#include "PeiServices.h"
#include "modules/Demo/DemoSupport.h"

// Installed (when not null) receives the descriptor that was installed.
DEMO_RESULT DemoProducerInstall(EFI_PEI_SERVICES **PeiServices,
                                EFI_PEI_PPI_DESCRIPTOR **Installed = nullptr);

// Tells the developer through the debug agent where the PPI was built, as a
// platform module does: a debug message ("demo-producer: PPI <GUID> built in
// temporary memory: descriptor 0x..., interface 0x...", kept in the agent's
// output ring) and a debug code whose record carries what it took ("demo-producer:
// the PPI takes 3 pool blocks, 60 bytes", straight to COM1).
VOID DemoProducerAnnounce(const EFI_PEI_PPI_DESCRIPTOR *Installed);

// Installs and announces. A refusal ends the run (DemoFail): without its PPI the
// demo proves nothing.
extern "C" EFI_STATUS EFIAPI DemoProducerEntry(EFI_FFS_FILE_HEADER *FileHeader,
                                               EFI_PEI_SERVICES **PeiServices);
