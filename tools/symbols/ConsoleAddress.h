// The addresses the console prints, read back from its text: a back-trace frame
// ("0x0083e888: 0xfffcfef1 PeiCore 0xfffbfd40+0x101b1+0x324": the frame, the
// address, and the module the firmware found it in), imageat's answer (the module
// part alone), and the register dump's EIP ("CS  =     0x0010 EIP = 0xfffcfef1 ..."). The
// firmware's three numbers are the module's image base, the address's offset from it (the address
// in the module's ELF file, which a module linked at 0 has), and the TE header's StrippedSize less
// its 40 bytes, which locates nothing in the ELF file: base + offset is the address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace peihost {

struct ConsoleAddress {
  uint32_t Address = 0;
  bool Frame = false;      // a back-trace line, not imageat's or the register dump's
  std::string Module;      // as the firmware named it; "" when it named none
  uint32_t ImageBase = 0;  // the first of the firmware's numbers
};

// The address one line of console text (without its line feed) shows.
std::optional<ConsoleAddress> ConsoleAddressParse(std::string_view Line);

}  // namespace peihost
