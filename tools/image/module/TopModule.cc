#include "tools/image/module/TopModule.h"

#include <algorithm>

#include "Guids.h"
#include "tools/base/HexText.h"
#include "tools/base/ToolError.h"
#include "tools/image/module/ModuleSections.h"

namespace peihost {

namespace {

// A file's 24-bit size, less its header and the raw section's.
constexpr uint64_t TopModuleSpanLimit = 0xFFFFFF - 24 - 4;

}  // namespace

TopModuleBytes TopModuleRead(const ElfModule &Module, uint64_t UnlockValue) {
  std::vector<const ElfSection *> Sections = ModuleImageSections(Module);
  size_t Fixups = std::count_if(Module.Relocations.begin(), Module.Relocations.end(),
                                [](const ElfRelocation &R) { return R.Type != R_386_NONE; });
  if (Fixups)
    throw ToolError(Module.Name +
                    ": the volume-top module must be linked at its final addresses, "
                    "but it has " +
                    std::to_string(Fixups) + " fix-ups");
  uint64_t End = Sections.back()->End();
  if (End != FlashTop)
    throw ToolError(Module.Name + ": ends at " + HexText(End) +
                    ", not at 4 GiB (0x100000000); the volume-top file ends there");
  auto Covers = [&](uint32_t Address) {
    return std::any_of(Sections.begin(), Sections.end(), [&](const ElfSection *S) {
      return Address >= S->Address && Address < S->End();
    });
  };
  if (!Covers(ResetVectorAddress))
    throw ToolError(Module.Name + ": nothing at the reset vector 0xFFFFFFF0");

  TopModuleBytes Top;
  Top.Lowest = std::min(Sections.front()->Address, UnlockMarkerAddress);
  // The bytes go into one raw section of the volume-top file.
  if (FlashTop - Top.Lowest > TopModuleSpanLimit)
    throw ToolError(Module.Name + ": its sections span " + HexText(FlashTop - Top.Lowest) +
                    " bytes below 4 GiB (from " + HexText(Top.Lowest, 8) +
                    "), more than the volume-top file can hold");
  Top.Data.assign((size_t)(FlashTop - Top.Lowest), 0);
  for (const ElfSection *S : Sections) {
    if (S->Data.size() > S->Size)
      throw ToolError(Module.Name + ": section " + S->Name + " holds more bytes than its size");
    std::copy(S->Data.begin(), S->Data.end(), Top.Data.begin() + (S->Address - Top.Lowest));
  }
  uint8_t *Marker = &Top.Data[UnlockMarkerAddress - Top.Lowest];
  if (std::any_of(Marker, Marker + UnlockMarkerSize, [](uint8_t B) { return B != 0; }))
    throw ToolError(Module.Name +
                    ": has content at 0xFFFFFF80, the 8 bytes reserved for the "
                    "debug-unlock marker");
  BytesPut64(Marker, UnlockValue);
  return Top;
}

FfsFile FfsVolumeTopFile(Bytes Data) {
  FfsFile File;
  File.Name = gEfiFfsVolumeTopFileGuid;
  File.Type = EFI_FV_FILETYPE_FREEFORM;
  File.Sections.push_back(FfsRawSection(std::move(Data)));
  File.AtVolumeEnd = true;
  return File;
}

}  // namespace peihost
