// QEMU's nmi reaches the processor through its local APIC, on LINT1, which the
// firmware leaves masked as reset leaves it (it takes no interrupts): the NMI is
// dropped. The bridge sets LINT1 to deliver NMIs, as every BIOS's virtual-wire
// set-up does, so that GDB's interrupt can stop the machine through QEMU. The
// write goes through the console's dword command: the APIC takes only whole
// dwords, and the agent's remote memory writes go byte by byte.
#pragma once

#include <string>

#include "tools/remote/RemoteClient.h"

namespace peihost {

// True once an NMI reaches the processor; false with Why when it cannot be made
// to (a locked agent refuses the write).
bool GdbNmiArm(RemoteClient &Agent, std::string &Why);

}  // namespace peihost
