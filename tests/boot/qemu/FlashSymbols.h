// Where a module's function lies in the built image, from the flash's TE images
// and the module's ELF symbols.
#pragma once

#include <cstdint>
#include <string>

// The address in the flash of Name in Module (its ELF file's name without .elf);
// a test failure and 0 when there is none.
uint32_t FunctionAddress(const std::string &Module, const std::string &Name);
