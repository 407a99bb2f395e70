// Which sections of a linked module go into flash, and the refusal of a module
// that needs writable memory (data, zero-initialised data, static constructors).
#pragma once

#include <vector>

#include "tools/image/module/Elf.h"

namespace peihost {

// The loaded sections with contents, in address order, without the dynamic-linking
// sections (relocations, symbols, hashes) that the image builder reads and drops.
// Throws ToolError naming the module and every writable section that has content.
std::vector<const ElfSection *> ModuleImageSections(const ElfModule &Module);

// The largest alignment any of those sections asks for (at least 4).
uint32_t ModuleAlignment(const std::vector<const ElfSection *> &Sections);

}  // namespace peihost
