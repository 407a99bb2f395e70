#include <string>

#include "Foundation/Library/FwVol/FwVolRules.h"
#include "tools/base/ToolError.h"
#include "tools/image/depex/Depex.h"
#include "tools/image/volume/Ffs.h"

namespace peihost {

namespace {

constexpr uint32_t FfsSizeLimit = 0x1000000;  // the 24-bit size fields

void Size24Put(UINT8 Size[3], uint64_t Value, const char *What) {
  if (Value >= FfsSizeLimit)
    throw ToolError(std::string(What) + " of " + std::to_string(Value) +
                    " bytes does not fit in a 24-bit size");
  Size[0] = (UINT8)Value;
  Size[1] = (UINT8)(Value >> 8);
  Size[2] = (UINT8)(Value >> 16);
}

Bytes HeaderEncode(const EFI_GUID &Name, uint8_t Type, uint8_t Attributes, uint8_t State,
                   uint64_t Size, bool ErasePolarity) {
  EFI_FFS_FILE_HEADER Header{};
  Header.Name = Name;
  Header.Type = Type;
  Header.Attributes = Attributes;
  Size24Put(Header.Size, Size, "a file");
  Header.IntegrityCheck.File = FFS_FIXED_CHECKSUM;  // no checksum attribute: fixed value
  FfsHeaderChecksumSet(&Header);
  Header.State = ErasePolarity ? (uint8_t)~State : State;
  Bytes Out;
  BytesAppendRecord(Out, Header);
  return Out;
}

}  // namespace

FfsSection FfsRawSection(Bytes Data) { return {EFI_SECTION_RAW, std::move(Data), {}, {}}; }

FfsSection FfsDepexSection(std::string_view Text, const GuidNames &Names) {
  return FfsDepexCodeSection(DepexCompile(Text, Names));
}

FfsSection FfsDepexCodeSection(Bytes Code) {
  return {EFI_SECTION_PEI_DEPEX, std::move(Code), {}, {}};
}

void FfsHeaderChecksumSet(EFI_FFS_FILE_HEADER *Header) {
  Header->IntegrityCheck.Header = 0;
  Header->IntegrityCheck.Header = (uint8_t)(0x100 - FvFileHeaderSum(Header));
}

bool FfsHeaderChecksumValid(const EFI_FFS_FILE_HEADER *Header) {
  return FvFileHeaderSum(Header) == 0;
}

std::optional<Bytes> FfsFileEncode(const FfsFile &File, uint32_t FileAddress, bool ErasePolarity) {
  Bytes Body;  // everything after the header
  const size_t HeaderSize = FV_FILE_HEADER_SIZE;
  if (File.Alignment && (FileAddress + HeaderSize) % File.Alignment != 0) return std::nullopt;
  if (File.Sections.empty()) Body = File.RawData;
  for (const FfsSection &Section : File.Sections) {
    BytesPadTo(Body, FV_SECTION_ALIGNMENT, 0);
    uint32_t DataAddress =
        FileAddress + (uint32_t)(HeaderSize + Body.size() + sizeof(EFI_COMMON_SECTION_HEADER));
    if (Section.Fits && !Section.Fits(DataAddress)) return std::nullopt;
    Bytes Placed = Section.Place ? Section.Place(DataAddress) : Bytes();
    const Bytes &Data = Section.Place ? Placed : Section.Data;
    EFI_COMMON_SECTION_HEADER Header{};
    Size24Put(Header.Size, (uint64_t)sizeof Header + Data.size(), "a section");
    Header.Type = Section.Type;
    BytesAppendRecord(Body, Header);
    BytesAppend(Body, Data.data(), Data.size());
  }
  Bytes Out = HeaderEncode(File.Name, File.Type, File.Attributes, File.State,
                           (uint64_t)HeaderSize + Body.size(), ErasePolarity);
  BytesAppend(Out, Body.data(), Body.size());
  return Out;
}

Bytes FfsPadFileEncode(uint32_t Size, bool ErasePolarity) {
  const EFI_GUID PadName{};
  Bytes Out = HeaderEncode(PadName, EFI_FV_FILETYPE_FFS_PAD, 0, FfsStateValid, Size, ErasePolarity);
  Out.resize(Size, ErasePolarity ? 0xFF : 0x00);
  return Out;
}

}  // namespace peihost
