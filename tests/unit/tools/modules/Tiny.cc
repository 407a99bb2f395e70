// A module like the image's PEIMs: code, constant strings and a constant table of
// addresses, which the linker leaves as absolute fix-ups in .rel.dyn.
#include "EfiTypes.h"

extern "C" {
UINT32 TinyFirst(UINT32 Value) { return Value + 1; }
UINT32 TinySecond(UINT32 Value) { return Value * 3; }

typedef UINT32 (*TINY_STEP)(UINT32);
struct TINY_TABLE {
  const char *Name;
  TINY_STEP Step;
};
const TINY_TABLE TinyTable[] = {{"first", TinyFirst}, {"second", TinySecond}};
const TINY_TABLE *const TinyTablePointer = TinyTable;

__attribute__((section(".text.entry"))) UINT32 _ModuleEntryPoint(UINT32 Index) {
  return TinyTablePointer[Index & 1].Step(Index);
}
}
