#include <string>

#include "Guids.h"
#include "tools/base/GuidText.h"
#include "tools/base/HexText.h"
#include "tools/base/ToolError.h"
#include "tools/image/volume/RuleText.h"
#include "tools/image/volume/Volume.h"

namespace peihost {

namespace {

constexpr uint32_t FfsHeaderSize = FV_FILE_HEADER_SIZE;
// A pad file for alignment never needs to be longer than the largest alignment a
// section can ask for; past that, the file simply cannot be placed.
constexpr uint32_t PadSearchLimit = 0x100000;

uint32_t BlockLengthFor(uint64_t Length) {
  uint32_t Block = 0x1000;
  while (Block > 1 && Length % Block != 0) Block >>= 1;
  return Block;
}

std::string FileLabel(const FfsFile &File, size_t Index) {
  return "file " + std::to_string(Index) + " (" + GuidFormat(File.Name) + ")";
}

class VolumeLayout {
 public:
  VolumeLayout(const Volume &Plan, uint32_t Base)
      : Plan_(Plan), Base_(Base), Erase_(Plan.ErasePolarity ? 0xFF : 0x00) {
    Built_.Data.resize(VolumeHeaderLength);
  }

  BuiltVolume Run() {
    for (size_t I = 0; I < Plan_.Files.size(); I++) {
      const FfsFile &File = Plan_.Files[I];
      if (File.AtVolumeEnd && I + 1 != Plan_.Files.size())
        throw ToolError(FileLabel(File, I) +
                        ": the volume-top file must be the volume's last file");
      if (File.AtVolumeEnd)
        PlaceAtEnd(File, I);
      else
        Place(File, I);
    }
    uint64_t Length = Plan_.Size ? Plan_.Size : BytesAlignUp(Built_.Data.size(), FV_FILE_ALIGNMENT);
    Built_.Data.resize(Length, Erase_);
    Bytes Header = VolumeHeaderEncode(Length, Plan_.ErasePolarity);
    std::copy(Header.begin(), Header.end(), Built_.Data.begin());
    CheckTheCoreReachesIt();
    return std::move(Built_);
  }

 private:
  uint32_t Cursor() const { return (uint32_t)BytesAlignUp(Built_.Data.size(), FV_FILE_ALIGNMENT); }

  // Refused as soon as the files outgrow the volume, so that no file is laid out
  // at an address past the volume's end (for the boot volume, past 4 GiB).
  void Emit(const Bytes &FileBytes) {
    uint64_t End = (uint64_t)Cursor() + FileBytes.size();
    uint64_t Room = Plan_.Size ? Plan_.Size : FV_ADDRESS_SPACE_END - Base_;
    if (End > Room)
      throw ToolError("the files need " + std::to_string(End) + " bytes, more than the volume's " +
                      std::to_string(Room));
    Built_.Data.resize(Cursor(), Erase_);
    BytesAppend(Built_.Data, FileBytes.data(), FileBytes.size());
  }

  // The core's rules decide: a volume it refuses, or a file where its search never
  // looks, is no volume to ship.
  void CheckTheCoreReachesIt() const {
    auto *Header = reinterpret_cast<const EFI_FIRMWARE_VOLUME_HEADER *>(Built_.Data.data());
    FV_VOLUME_CHECK Check = FvVolumeCheck(Header, Base_);
    if (Check != FvVolumeUsable)
      throw ToolError("the core would refuse the volume at " + HexText(Base_, 8) + ": " +
                      RuleVolumeText(Check));
    FV_FILE_WALK Walk = FvFileWalkStart(Header);
    for (size_t I = 0; I < Plan_.Files.size(); I++) {
      Walk.Offset = Built_.FileOffsets[I];
      if (!FvFileWalkReaches(Walk))
        throw ToolError(FileLabel(Plan_.Files[I], I) +
                        " starts in the volume's last 24 bytes, "
                        "where the core's file search never looks");
    }
  }

  void Place(const FfsFile &File, size_t Index) {
    uint32_t Start = Cursor();
    for (uint32_t At = Start; At - Start <= PadSearchLimit;
         At = At == Start ? Start + FfsHeaderSize : At + 8) {
      std::optional<Bytes> Encoded = FfsFileEncode(File, Base_ + At, Plan_.ErasePolarity);
      if (!Encoded) continue;
      if (At != Start) Emit(FfsPadFileEncode(At - Start, Plan_.ErasePolarity));
      Built_.FileOffsets.push_back(At);
      Emit(*Encoded);
      return;
    }
    throw ToolError(FileLabel(File, Index) + ": no place in the volume meets its alignment");
  }

  // The file's end is fixed, its start follows from its length; lengthening the
  // last section's data at the front closes gaps too short for a pad file.
  void PlaceAtEnd(const FfsFile &File, size_t Index) {
    if (!Plan_.Size) {
      Place(File, Index);
      return;
    }
    if (File.Sections.empty() || File.Sections.back().Place)
      throw ToolError(FileLabel(File, Index) +
                      ": a volume-top file ends in a section of fixed bytes");
    FfsFile Top = File;
    Bytes &Data = Top.Sections.back().Data;
    uint32_t Start = Cursor();
    for (int Round = 0; Round < 3; Round++) {
      std::optional<Bytes> Encoded = FfsFileEncode(Top, 0, Plan_.ErasePolarity);
      if (!Encoded) break;
      uint64_t Length = Encoded->size();
      uint32_t Short = (uint32_t)(BytesAlignUp(Length, 8) - Length);
      if (Length > Plan_.Size || Plan_.Size - Length < Start + Short)
        throw ToolError(FileLabel(File, Index) + ": no room for the volume-top file (" +
                        std::to_string(Length) + " bytes) after the volume's other files");
      uint32_t At = (uint32_t)(Plan_.Size - Length - Short);
      uint32_t Gap = At - Start;
      if (Short == 0 && (Gap == 0 || Gap >= FfsHeaderSize)) {
        if (!FfsFileEncode(Top, Base_ + At, Plan_.ErasePolarity)) break;
        if (Gap) Emit(FfsPadFileEncode(Gap, Plan_.ErasePolarity));
        Built_.FileOffsets.push_back(At);
        Emit(*FfsFileEncode(Top, Base_ + At, Plan_.ErasePolarity));
        return;
      }
      uint32_t Lengthen = Short + (Gap < FfsHeaderSize ? Gap : 0);
      Data.insert(Data.begin(), Lengthen, 0);
    }
    throw ToolError(FileLabel(File, Index) + ": the volume-top file cannot be placed at the end");
  }

  const Volume &Plan_;
  uint32_t Base_;
  uint8_t Erase_;
  BuiltVolume Built_;
};

}  // namespace

Bytes VolumeHeaderEncode(uint64_t Length, bool ErasePolarity) {
  EFI_FIRMWARE_VOLUME_HEADER Header{};
  Header.FileSystemGuid = gEfiFirmwareFileSystemGuid;
  Header.FvLength = Length;
  Header.Signature = EFI_FVH_SIGNATURE;
  Header.Attributes = VolumeCapabilityAttributes | (ErasePolarity ? EFI_FVB_ERASE_POLARITY : 0);
  Header.HeaderLength = VolumeHeaderLength;
  Header.Revision = 1;
  uint32_t Block = BlockLengthFor(Length);
  Header.FvBlockMap[0] = {(uint32_t)(Length / Block), Block};
  Bytes Out;
  BytesAppendRecord(Out, Header);
  Out.resize(VolumeHeaderLength, 0);  // the block map's terminating entry
  uint16_t Sum = 0;
  for (size_t I = 0; I < Out.size(); I += 2) Sum = (uint16_t)(Sum + BytesGet16(&Out[I]));
  BytesPut16(&Out[offsetof(EFI_FIRMWARE_VOLUME_HEADER, Checksum)], (uint16_t)(0x10000 - Sum));
  return Out;
}

BuiltVolume VolumeBuild(const Volume &Plan, uint32_t BaseAddress) {
  if (Plan.Size % 8 != 0)
    throw ToolError("a volume's size must be a multiple of 8, not " + std::to_string(Plan.Size));
  return VolumeLayout(Plan, BaseAddress).Run();
}

}  // namespace peihost
