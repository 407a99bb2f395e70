// QEMU's isa-debug-exit device, as every run of this firmware configures it: a
// write of V to the port ends the run with exit status V * 2 + 1. The simulator
// ends its run the same way; what each value means is the board's to say.
#pragma once

#include "EfiTypes.h"

constexpr UINT16 DEBUG_EXIT_PORT = 0xF4;
constexpr UINT16 DEBUG_EXIT_PORT_SIZE = 4;
