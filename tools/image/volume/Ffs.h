// FFS files and their sections, as the in-memory builder takes them.
//
// A section either holds fixed bytes, or (an image that executes in place) computes
// its bytes once the address of its data is known; Fits then says which addresses
// it can take, and the volume builder puts pad files in front until it fits.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "FirmwareVolume.h"
#include "tools/base/Bytes.h"
#include "tools/image/depex/KnownGuids.h"

namespace peihost {

struct FfsSection {
  uint8_t Type = EFI_SECTION_RAW;
  Bytes Data;
  std::function<bool(uint32_t DataAddress)> Fits;    // null: any address
  std::function<Bytes(uint32_t DataAddress)> Place;  // null: Data as it is
};

FfsSection FfsRawSection(Bytes Data);
FfsSection FfsDepexSection(std::string_view Text, const GuidNames &Names = GuidNames());
// Opcodes as given, valid or not.
FfsSection FfsDepexCodeSection(Bytes Code);

// Header construction, header valid, data valid: a complete file.
constexpr uint8_t FfsStateValid =
    EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID | EFI_FILE_DATA_VALID;

struct FfsFile {
  EFI_GUID Name{};
  uint8_t Type = EFI_FV_FILETYPE_PEIM;
  uint8_t Attributes = 0;
  uint8_t State = FfsStateValid;  // as read; stored inverted when the erase polarity is set
  std::vector<FfsSection> Sections;
  Bytes RawData;  // the data after the header of a file without sections (raw files)
  // When set, the file's data (what follows its 24-byte header, the first section's
  // header in a file of sections) starts at a multiple of this; pad files in front
  // make room. Images that execute in place align their base through Fits instead.
  uint32_t Alignment = 0;
  // The file ends exactly at the end of its volume (the volume-top file): it must be
  // the volume's last file, and the data of its last section may be lengthened at
  // its front with zeros so that the file starts where the one before it ends.
  bool AtVolumeEnd = false;
};

// Sets the header checksum so that the 24 header bytes sum to zero, counting State
// and the file checksum as zero. For tests that edit a built header.
void FfsHeaderChecksumSet(EFI_FFS_FILE_HEADER *Header);
bool FfsHeaderChecksumValid(const EFI_FFS_FILE_HEADER *Header);

// The file's bytes when its header lands at FileAddress, or none when a section
// does not fit there. Throws when a size does not fit in 24 bits.
std::optional<Bytes> FfsFileEncode(const FfsFile &File, uint32_t FileAddress, bool ErasePolarity);

// A pad file of exactly Size bytes (a multiple of 8, at least 24), its data filled
// with the erase value.
Bytes FfsPadFileEncode(uint32_t Size, bool ErasePolarity);

}  // namespace peihost
