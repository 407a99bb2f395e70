// Writable, zero-initialised data: nothing in flash would give it room.
#include "EfiTypes.h"

extern "C" {
UINT32 Counter;
UINT32 _ModuleEntryPoint() { return ++Counter; }
}
