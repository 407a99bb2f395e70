// A module like the image's PEIMs: code, constant strings and constant tables of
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
extern const TINY_TABLE TinyTable[2];
extern const TINY_TABLE *const TinyTablePointer;
const TINY_TABLE TinyTable[2] = {{"first", TinyFirst}, {"second", TinySecond}};
const TINY_TABLE *const TinyTablePointer = TinyTable;

__attribute__((section(".text.entry"))) UINT32 _ModuleEntryPoint(UINT32 Index) {
  // Read through a volatile so that the table of pointers stays in the module.
  const TINY_TABLE *Table = *(const TINY_TABLE *const volatile *)&TinyTablePointer;
  return Table[Index & 1].Step(Index);
}
}
