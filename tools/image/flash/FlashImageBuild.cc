#include <algorithm>
#include <filesystem>
#include <new>

#include "tools/base/FileIo.h"
#include "tools/base/ToolError.h"
#include "tools/image/flash/FlashImage.h"
#include "tools/image/module/Elf.h"
#include "tools/image/module/TeImage.h"
#include "tools/image/module/TopModule.h"

namespace peihost {

namespace {

[[noreturn]] void FailAt(const std::string &Path, int Line, const std::string &Why) {
  throw ToolError(Path + ":" + std::to_string(Line) + ": " + Why);
}

bool IsImageType(uint8_t Type) {
  return Type == EFI_FV_FILETYPE_PEI_CORE || Type == EFI_FV_FILETYPE_PEIM ||
         Type == EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER || Type == EFI_FV_FILETYPE_DRIVER;
}

// An absolute module path stands as it is; a relative one is in the modules directory.
std::string ModulePathOf(const LayoutEntry &Entry, const std::string &ModulesDirectory) {
  return (std::filesystem::path(ModulesDirectory) / Entry.Module).string();
}

FfsFile EntryFile(const LayoutEntry &Entry, const std::string &ModulesDirectory,
                  uint64_t UnlockValue) {
  std::string ModulePath = ModulePathOf(Entry, ModulesDirectory);
  if (Entry.Top) return FfsVolumeTopFile(TopModuleRead(ElfLoad(ModulePath), UnlockValue).Data);
  FfsFile File;
  File.Name = Entry.Guid;
  File.Type = Entry.Type;
  if (Entry.HasDepex) File.Sections.push_back(FfsDepexSection(Entry.Depex));
  if (IsImageType(Entry.Type)) {
    File.Sections.push_back(TeXipImage(ElfLoad(ModulePath), Entry.Align).Section());
  } else if (Entry.Type == EFI_FV_FILETYPE_RAW) {
    if (Entry.HasDepex) throw ToolError("a raw file has no sections, so no dependency expression");
    File.RawData = FileRead(ModulePath);
    File.Alignment = Entry.Align;
  } else {
    File.Sections.push_back(FfsRawSection(FileRead(ModulePath)));
    File.Alignment = Entry.Align;
  }
  return File;
}

}  // namespace

Volume FlashVolumeDescribe(const LayoutVolume &Entry, const std::string &Path,
                           const std::string &ModulesDirectory, uint64_t UnlockValue) {
  Volume Plan;
  Plan.ErasePolarity = Entry.ErasePolarity;
  Plan.Size = (uint32_t)Entry.Size;
  for (const LayoutEntry &File : Entry.Entries) {
    try {
      Plan.Files.push_back(EntryFile(File, ModulesDirectory, UnlockValue));
    } catch (const ToolError &Error) {
      FailAt(Path, File.Line, Error.what());
    }
  }
  return Plan;
}

Bytes FlashImageBuild(const Layout &Map, const std::string &ModulesDirectory,
                      uint64_t UnlockValue) {
  if (Map.ImageSize == 0 || Map.ImageSize > FlashTop)
    FailAt(Map.Path, Map.ImageLine, "the image size must be above 0 and at most 4 GiB");
  const uint64_t ImageBase = Map.ImageBase();
  Bytes Image;
  try {
    if (Map.ImageSize > Image.max_size()) throw std::bad_alloc();
    Image.assign((size_t)Map.ImageSize, 0xFF);
  } catch (const std::bad_alloc &) {
    FailAt(Map.Path, Map.ImageLine,
           "no memory for an image of " + std::to_string(Map.ImageSize) + " bytes");
  }
  for (const LayoutVolume &Entry : Map.Volumes) {
    // The parser checks this; a layout made in code must hold to it too.
    if (Entry.Base < ImageBase || Entry.Base > FlashTop || Entry.Size == 0 ||
        Entry.Size >= FlashTop || Entry.Size > FlashTop - Entry.Base)
      FailAt(Map.Path, Entry.Line, "volume " + Entry.Name + " lies outside the image");
    Volume Plan = FlashVolumeDescribe(Entry, Map.Path, ModulesDirectory, UnlockValue);
    BuiltVolume Built;
    try {
      Built = VolumeBuild(Plan, (uint32_t)Entry.Base);
    } catch (const ToolError &Error) {
      FailAt(Map.Path, Entry.Line, "volume " + Entry.Name + ": " + Error.what());
    }
    std::copy(Built.Data.begin(), Built.Data.end(), Image.begin() + (Entry.Base - ImageBase));
    // The top module's code is linked at absolute addresses: it must sit exactly there.
    if (!Plan.Files.empty() && Plan.Files.back().AtVolumeEnd) {
      TopModuleBytes Top;
      try {
        Top = TopModuleRead(ElfLoad(ModulePathOf(Entry.Entries.back(), ModulesDirectory)),
                            UnlockValue);
      } catch (const ToolError &Error) {
        FailAt(Map.Path, Entry.Entries.back().Line, Error.what());
      }
      if (Top.Lowest < ImageBase ||
          !std::equal(Top.Data.begin(), Top.Data.end(), Image.begin() + (Top.Lowest - ImageBase)))
        FailAt(Map.Path, Entry.Entries.back().Line,
               "the volume-top module's bytes do not land at their linked addresses");
    }
  }
  return Image;
}

}  // namespace peihost
