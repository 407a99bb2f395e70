// Where an address of the machine lies, in words: the module, the function, the
// source line.
#pragma once

#include <cstdint>
#include <string>

namespace peihost {

struct SymbolPlace {
  std::string Module;  // as the firmware names it: "PeiCore"
  uint32_t Address = 0;
  uint32_t Offset = 0;   // from the module's image base: the address in its ELF file
  std::string Function;  // "" when no symbol covers the address
  std::string File;      // relative to the source tree when it lies there; "" without lines
  unsigned Line = 0;
  std::string InlinedIn;  // the function that Function was expanded into, if it was

  bool operator==(const SymbolPlace &Other) const = default;
};

// "CpuBreakpoint (platform/ia32/Processor.cc:71)", "Inner (File:Line, inlined in
// Outer)", just the function without a line, or "PeiCore+0x101B1" without a symbol.
std::string SymbolPlaceText(const SymbolPlace &Place);
// The place as one JSON object, as the boot log and peihost debug --json write it:
// the address, the module, the offset from its image base, and the function, file,
// line and the function it was inlined into where they are known.
std::string SymbolPlaceJson(const SymbolPlace &Place);

}  // namespace peihost
