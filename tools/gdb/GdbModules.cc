// The modules GDB gets its symbols for: the TE images in the machine's flash,
// each named by its CodeView record, and the ELF file of that name.
#include "tools/gdb/GdbModules.h"

#include <elf.h>

#include <cstring>
#include <filesystem>

#include "tools/base/FileIo.h"
#include "tools/base/HexText.h"

namespace peihost {

namespace {

// What a read of the flash takes beyond what the walk asked for: what it reads
// next (a file's sections and TE header after the file's header, the name after a
// debug entry) lies within this. For the q35 image's two volumes it puts 6.0 KB on
// the line, where reading only what was asked puts 8.5 KB.
constexpr uint32_t DISCOVERY_READ_AHEAD = 128;
constexpr const char *PEI_CORE_MODULE = "PeiCore.elf";

// The address of the first loadable segment of the ELF file at Path, which GDB
// places at the module's base plus that address.
std::optional<uint32_t> FirstSegment(const std::string &Path) {
  Bytes File;
  try {
    File = FileRead(Path);
  } catch (const ToolError &) {
    return std::nullopt;
  }
  Elf32_Ehdr Header;
  if (File.size() < sizeof Header) return std::nullopt;
  std::memcpy(&Header, File.data(), sizeof Header);
  if (std::memcmp(Header.e_ident, ELFMAG, SELFMAG) != 0 || Header.e_phentsize != sizeof(Elf32_Phdr))
    return std::nullopt;
  for (uint32_t At = 0; At < Header.e_phnum; At++) {
    const uint64_t Offset = Header.e_phoff + (uint64_t)At * sizeof(Elf32_Phdr);
    if (Offset + sizeof(Elf32_Phdr) > File.size()) return std::nullopt;
    Elf32_Phdr Segment;
    std::memcpy(&Segment, File.data() + Offset, sizeof Segment);
    if (Segment.p_type == PT_LOAD) return Segment.p_vaddr;
  }
  return std::nullopt;
}

// A volume as its walk reads it: a buffer that takes from the flash what the walk
// asks for, and through the agent a little more each time.
FlashVolumeView View(GdbFlash &Flash, const FlashVolumeFound &Volume) {
  auto Buffer = std::make_shared<Bytes>(Volume.Length);
  FlashVolumeView View;
  View.Data = Buffer->data();
  View.Length = Volume.Length;
  View.Need = [&Flash, Volume, Buffer](uint64_t Offset, uint64_t Count) {
    const Bytes Got =
        Flash.Read((uint32_t)(Volume.Address + Offset), (uint32_t)Count, DISCOVERY_READ_AHEAD);
    std::copy(Got.begin(), Got.end(), Buffer->begin() + (long)Offset);
  };
  return View;
}

}  // namespace

GdbBridgeSettings GdbModulesFind(const std::shared_ptr<GdbFlash> &Flash,
                                 const std::string &ModulesDir,
                                 const std::function<void(const std::string &)> &Note) {
  GdbBridgeSettings Settings;
  Flash->FindVolumes();
  Settings.Flash = Flash->Volumes();
  Settings.FlashContent = Flash;
  for (const FlashVolumeFound &Volume : Settings.Flash) {
    Note("volume at " + HexText(Volume.Address, 8) + ", " + HexText(Volume.Length) + " bytes");
    for (const FlashModule &Module : FlashModulesInVolume(View(*Flash, Volume), Volume.Address)) {
      const std::string Path = std::filesystem::absolute(ModulesDir + "/" + Module.Name).string();
      std::optional<uint32_t> First = Module.Name.empty() ? std::nullopt : FirstSegment(Path);
      if (!First) {
        Note("module " + (Module.Name.empty() ? "without a name" : Module.Name) + " at " +
             HexText(Module.ImageBase, 8) + ": no ELF file for its symbols in " + ModulesDir);
        continue;
      }
      Note("module " + Module.Name + " at " + HexText(Module.ImageBase, 8));
      GdbLibrary Library{Path, Module.ImageBase, Module.ImageBase + *First};
      // The PEI core goes first: GDB's executable.
      if (Module.Name == PEI_CORE_MODULE)
        Settings.Libraries.insert(Settings.Libraries.begin(), Library);
      else
        Settings.Libraries.push_back(Library);
    }
  }
  return Settings;
}

}  // namespace peihost
