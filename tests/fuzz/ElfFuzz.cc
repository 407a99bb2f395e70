// The input is a module's ELF file. What the reader takes is turned into an
// execute-in-place TE image, placed in a volume as the image build does, and also
// read as a volume-top module. Every refusal must name the module. A built volume
// is then judged by the core's own rules: its file is reached whole, and the TE
// entry the core computes is the ELF entry at the image's base.
#include <string>

#include "Foundation/Library/FwVol/FwVolRules.h"
#include "tests/fuzz/FuzzHost.h"
#include "tools/image/module/Elf.h"
#include "tools/image/module/TeImage.h"
#include "tools/image/module/TopModule.h"
#include "tools/image/volume/Volume.h"

namespace {

constexpr const char *MODULE_NAME = "fuzz.elf";
constexpr uint32_t VOLUME_BASE = 0xFFF00000;
constexpr uint32_t VOLUME_SIZE = 0x40000;

void CheckBuiltVolume(const peihost::BuiltVolume &Built, const peihost::TeXipImage &Image,
                      const peihost::ElfModule &Module) {
  const auto *Fv = reinterpret_cast<const EFI_FIRMWARE_VOLUME_HEADER *>(Built.Data.data());
  fuzz::Check(FvVolumeCheck(Fv, VOLUME_BASE) == FvVolumeUsable, "the core takes the volume");
  FV_FILE_WALK Walk = FvFileWalkStart(Fv);
  const EFI_FFS_FILE_HEADER *File = nullptr;
  while (FvFileWalkReaches(Walk)) {
    const EFI_FFS_FILE_HEADER *At = FvFileWalkFile(Walk);
    const FV_FILE_CHECK Check = FvFileWalkStep(Walk);
    fuzz::Check(Check == FvFileComplete || Check == FvFileErased, "every file is whole");
    if (Check == FvFileErased) {
      break;
    }
    if (At->Type == EFI_FV_FILETYPE_PEIM) {
      File = At;
    }
  }
  fuzz::Check(File != nullptr, "the core's walk reaches the PEIM");
  const uint8_t *Sections = reinterpret_cast<const uint8_t *>(File) + FV_FILE_HEADER_SIZE;
  const uint32_t Length = FfsSize24(File->Size) - FV_FILE_HEADER_SIZE;
  fuzz::Check(Length > 0 && FvSectionCheck(Sections, 0, Length) == FvSectionSound &&
                  Sections[3] == EFI_SECTION_TE,
              "the file holds a sound TE section");
  const uint8_t *Te = Sections + FV_SECTION_HEADER_SIZE;
  const uint32_t TeLength = FfsSize24(Sections) - FV_SECTION_HEADER_SIZE;
  uint32_t EntryOffset = 0;
  fuzz::Check(FvTeEntryOffset(Te, TeLength, &EntryOffset), "the TE header is whole");
  fuzz::Check(FvTeEntryInImage(EntryOffset, TeLength), "the entry lies in the image");
  const uint32_t TeAddress = VOLUME_BASE + (uint32_t)(Te - Built.Data.data());
  fuzz::Check(TeAddress + EntryOffset == Image.ImageBaseAt(TeAddress) + Module.Entry,
              "the core's entry is the module's entry at the image base");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  const peihost::Bytes File(Data, Data + Size);
  peihost::ElfModule Module;
  try {
    Module = peihost::ElfRead(File, MODULE_NAME);
  } catch (const peihost::ToolError &Error) {
    fuzz::ExpectNamed(Error, MODULE_NAME);
    return 0;
  }
  try {
    peihost::TopModuleRead(Module, 0);
  } catch (const peihost::ToolError &Error) {
    fuzz::ExpectNamed(Error, MODULE_NAME);
  }
  try {
    peihost::TeXipImage Image(Module);
    peihost::FfsFile Peim;
    Peim.Name = {0xF022F022, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    Peim.Sections = {Image.Section()};
    peihost::Volume Plan;
    Plan.Size = VOLUME_SIZE;
    Plan.Files = {Peim};
    peihost::BuiltVolume Built;
    try {
      Built = peihost::VolumeBuild(Plan, VOLUME_BASE);
    } catch (const peihost::ToolError &) {
      return 0;  // a module too large for the volume, in the volume builder's words
    }
    CheckBuiltVolume(Built, Image, Module);
  } catch (const peihost::ToolError &Error) {
    fuzz::ExpectNamed(Error, MODULE_NAME);
  }
  return 0;
}
