// Where code that cannot go on ends the machine's run, once it has said on the
// serial line what it could. Code that knows no board (the core, the debug layer)
// names the dead end; the board that builds the image turns it into what its host
// sees (q35: a line on COM1 and a value of its own on the isa-debug-exit port) by
// defining BoardDeadEnd. Without one, as in a simulator test of the core alone,
// the processor stops.
#pragma once

#include "EfiTypes.h"

// The core's main function came back on the permanent-memory stack, where nothing
// called it: there was no DXE IPL to hand off to, or its entry returned.
constexpr UINT32 PLATFORM_DEAD_END_CORE_RETURNED = 1;

// Hands DeadEnd to the board's extern "C" BoardDeadEnd (UINT32), when the image
// has one, and stops the processor otherwise. BoardDeadEnd is referenced weakly,
// so it does not pull the board's code out of its library: an image that is to
// have it asks for it when it is linked (-Wl,--undefined=BoardDeadEnd).
extern "C" [[noreturn]] VOID PlatformDeadEnd(UINT32 DeadEnd);
