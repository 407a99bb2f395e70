// Images for PEIMs that are host functions in simulator tests: headers only, whose
// entry computation (the dispatcher's) lands on the host function once the section
// is placed.
#pragma once

#include <string_view>

#include "PeiServices.h"
#include "tools/image/volume/Ffs.h"

namespace peihost {

// A TE header without sections: TE header + AddressOfEntryPoint + 40 - StrippedSize
// = EntryAddress, with 32-bit wrap-around.
FfsSection FfsHostTeSection(uint32_t EntryAddress);
// A PE32 section: section data + AddressOfEntryPoint = EntryAddress, with or
// without a DOS header ("MZ" and e_lfanew) in front of the PE header.
FfsSection FfsHostPe32Section(uint32_t EntryAddress, bool WithDosHeader = true);

// A PEIM file (type 0x06) running Entry, with a dependency section compiled from
// Depex when it is not empty.
FfsFile FfsHostPeim(const EFI_GUID &Name, EFI_PEIM_ENTRY_POINT Entry, std::string_view Depex = {},
                    const GuidNames &Names = GuidNames());

inline uint32_t HostAddress(const void *Pointer) { return (uint32_t)(uintptr_t)Pointer; }
template <typename Function>
uint32_t HostFunctionAddress(Function *Pointer) {
  return (uint32_t) reinterpret_cast<uintptr_t>(Pointer);
}

}  // namespace peihost
