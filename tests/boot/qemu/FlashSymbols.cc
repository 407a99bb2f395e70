#include "FlashSymbols.h"

#include <gtest/gtest.h>

#include "tools/base/FileIo.h"
#include "tools/image/inspect/FlashModules.h"
#include "tools/image/module/Elf.h"

using namespace peihost;

uint32_t FunctionAddress(const std::string &Module, const std::string &Name) {
  constexpr uint64_t FOUR_GIB = 0x100000000ull;
  static const Bytes Image = FileRead(Q35_IMAGE_PATH);
  const uint32_t Base = (uint32_t)(FOUR_GIB - Image.size());
  FlashRead Read = [&](uint32_t Address, uint32_t Count) {
    Bytes Out;
    for (uint64_t A = Address; A < (uint64_t)Address + Count && A < FOUR_GIB; A++)
      Out.push_back(A >= Base ? Image[A - Base] : 0xFF);
    return Out;
  };
  for (const FlashVolumeFound &Volume : FlashVolumesFind(Read, Base))
    for (const FlashModule &Found :
         FlashModulesInVolume(Read(Volume.Address, Volume.Length), Volume.Address))
      if (Found.Name == Module + ".elf") {
        const ElfModule Elf = ElfLoad(std::string(Q35_MODULES_DIR) + "/" + Found.Name);
        if (const ElfSymbol *Symbol = Elf.Symbol(Name)) return Found.ImageBase + Symbol->Value;
      }
  ADD_FAILURE() << Module << " has no " << Name;
  return 0;
}
