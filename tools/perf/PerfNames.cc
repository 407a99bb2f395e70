// The PEIMs' names, from the image the build made: each TE image carries its
// module's name (the CodeView record), and lies in the file whose GUID the
// records name.
#include <cstring>

#include "Foundation/Library/FwVol/FwVolRules.h"
#include "tools/base/GuidText.h"
#include "tools/image/inspect/FlashModules.h"
#include "tools/perf/Perf.h"

namespace peihost {

namespace {

// Half open: End is the first address past the file, so neighbouring files share no address.
struct FileExtent {
  uint32_t Begin, End;  // addresses
  EFI_GUID Name;
};

// The files of one volume with the addresses they take up. A volume that is too short, fails its
// check or claims more bytes than were read gives an empty list.
std::vector<FileExtent> VolumeFiles(const Bytes &Volume, uint32_t Address) {
  std::vector<FileExtent> Files;
  const auto *Fv = reinterpret_cast<const EFI_FIRMWARE_VOLUME_HEADER *>(Volume.data());
  if (Volume.size() < sizeof *Fv || FvVolumeCheck(Fv, Address) != FvVolumeUsable ||
      Fv->FvLength > Volume.size())
    return Files;
  FV_FILE_WALK Walk = FvFileWalkStart(Fv);
  while (FvFileWalkReaches(Walk)) {
    // Offset and header are taken before the step, which moves the walk on to the next file.
    const uint64_t Offset = Walk.Offset;
    const EFI_FFS_FILE_HEADER *File = FvFileWalkFile(Walk);
    const FV_FILE_CHECK Check = FvFileWalkStep(Walk);
    if (FvFileEndsWalk(Check)) break;
    if (Check != FvFileComplete) continue;
    Files.push_back({(uint32_t)(Address + Offset),
                     (uint32_t)(Address + Offset + FfsSize24(File->Size)), File->Name});
  }
  return Files;
}

// "build/modules/FindFv.elf" names the module FindFv.
std::string ModuleName(const std::string &File) {
  // With no slash the whole text is the file's name. A dot in first place is no extension, so
  // ".elf" stays as it is.
  std::string Name =
      File.substr(File.find_last_of("/\\") == std::string::npos ? 0 : File.find_last_of("/\\") + 1);
  const size_t Dot = Name.find_last_of('.');
  return Dot == std::string::npos || Dot == 0 ? Name : Name.substr(0, Dot);
}

}  // namespace

// Joins two views of each volume: the files with their GUIDs, and the modules with their TE
// addresses. A module gets the GUID of the file its address falls in.
std::vector<PerfModuleName> PerfModuleNamesFromImage(const std::vector<uint8_t> &Image) {
  std::vector<PerfModuleName> Names;
  // An empty image would also put Base at 4 GiB, which does not fit the 32-bit address passed
  // below.
  if (Image.empty()) return Names;
  // A flash image ends at 4 GiB.
  const uint64_t Base = FV_ADDRESS_SPACE_END - Image.size();
  // Gives the bytes at a flash address, or none when the range leaves the image. The sum is made
  // in 64 bits, so a large Count cannot wrap past the check.
  auto Read = [&](uint32_t Address, uint32_t Count) {
    Bytes Part;
    if (Address < Base || Address - Base + (uint64_t)Count > Image.size()) return Part;
    Part.resize(Count);
    std::memcpy(Part.data(), Image.data() + (Address - Base), Count);
    return Part;
  };
  for (const FlashVolumeFound &Volume : FlashVolumesFind(Read, (uint32_t)Base)) {
    const Bytes Data = Read(Volume.Address, Volume.Length);
    if (Data.empty()) continue;
    const std::vector<FileExtent> Files = VolumeFiles(Data, Volume.Address);
    for (const FlashModule &Module : FlashModulesInVolume(Data, Volume.Address)) {
      if (Module.Name.empty()) continue;
      for (const FileExtent &File : Files)
        if (Module.TeAddress >= File.Begin && Module.TeAddress < File.End)
          Names.push_back({File.Name, ModuleName(Module.Name)});
    }
  }
  return Names;
}

void PerfNameRecords(std::vector<PerfRecord> &Records, const std::vector<PerfModuleName> &Names) {
  for (PerfRecord &Record : Records) {
    if (!Record.IsPeim()) continue;
    // The search does not stop at a match, so the last name listed for a file wins. A record
    // without a match keeps the name it had.
    for (const PerfModuleName &Known : Names)
      if (GuidEqual(Known.File, Record.File)) Record.Name = Known.Name;
  }
}

}  // namespace peihost
