// Writable, initialised data: the flash cannot hold it.
#include "EfiTypes.h"

extern "C" {
UINT32 Counter = 5;
UINT32 _ModuleEntryPoint() { return ++Counter; }
}
