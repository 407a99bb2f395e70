// A static constructor: nothing runs it before the entry point.
#include "EfiTypes.h"

extern "C" {
__attribute__((constructor)) void TinySetUp() { *(volatile UINT32 *)0x1000 = 1; }
UINT32 _ModuleEntryPoint() { return 0; }
}
