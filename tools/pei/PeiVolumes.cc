/*
 * Walks a firmware volume in the stopped machine's memory and records its files, their sections
 * and the place where the walk ended. PeiVolumeRead checks the volume header, then lets FileStep
 * judge and pass one file at a time. A complete file that the boot can run goes on to
 * SectionsRead, which finds the dependency expression and the image, and ImageRead works out the
 * image's addresses. Damage is recorded as a result for the caller to report, not thrown by this
 * code.
 */
#include "tools/pei/PeiVolumes.h"

#include "tools/base/HexText.h"
#include "tools/image/volume/RuleText.h"

namespace peihost {

namespace {

// The rules walk headers in place; here each header is read into a window of its
// own, and the walk is moved there and back, so that only headers are read.
FV_FILE_CHECK FileStep(PeiMemory &Memory, uint32_t VolumeAddress, FV_FILE_WALK &Walk) {
  // The window starts at offset 0 and is as long as the rest of the volume, so the offset it holds
  // after the step is the distance to add to the real walk.
  const Bytes Header = Memory.Read(VolumeAddress + Walk.Offset, FV_FILE_HEADER_SIZE);
  FV_FILE_WALK Window = {Header.data(), Walk.FvLength - Walk.Offset, 0, Walk.PolarityMask};
  const FV_FILE_CHECK Check = FvFileWalkStep(Window);
  Walk.Offset += Window.Offset;
  return Check;
}

void ImageRead(PeiMemory &Memory, uint32_t Data, uint32_t Length, PeiSections &Found) {
  Found.ImageStart = Data;
  Found.ImageEnd = Data + Length;
  uint32_t EntryOffset = 0;
  if (Found.ImageType == EFI_SECTION_TE) {
    const Bytes Te = Memory.Read(Data, std::min(Length, FV_TE_HEADER_SIZE));
    Found.HeadersInside = FvTeEntryOffset(Te.data(), Length, &EntryOffset);
    if (Found.HeadersInside)
      Found.ImageBase = Data + FV_TE_HEADER_SIZE -
                        FvRead16(Te.data() + offsetof(EFI_TE_IMAGE_HEADER, StrippedSize));
  } else {
    // The DOS header first, then the PE header where it says; whatever lies past the
    // section's end reads as absent and is refused by the rule.
    Bytes Image = Memory.Read(Data, std::min(Length, FV_DOS_HEADER_SIZE));
    uint32_t PeHeader = 0;
    if (Image.size() >= 2 && FvRead16(Image.data()) == EFI_IMAGE_DOS_SIGNATURE &&
        Image.size() >= FV_DOS_HEADER_SIZE)
      PeHeader = FvRead32(Image.data() + EFI_IMAGE_DOS_LFANEW_OFFSET) & 0xFFFF;
    const uint32_t Needed = PeHeader + EFI_IMAGE_PE_ENTRY_POINT_OFFSET + sizeof(UINT32);
    if (Needed <= Length) Image = Memory.Read(Data, Needed);
    Found.HeadersInside =
        FvPe32EntryOffset(Image.data(), std::min(Length, (uint32_t)Image.size()), &EntryOffset);
  }
  if (Found.HeadersInside) Found.Entry = Data + EntryOffset;
}

// The file's sections as the core's searches meet them (SectionSearch.h): each
// stops at the first damaged section; the dependency search takes the first
// dependency section before it, the entry-point search the first PE32 section
// before it or, with none and no damage, the first TE section.
PeiSections SectionsRead(PeiMemory &Memory, uint32_t File, uint32_t FileSize) {
  PeiSections Found;
  const uint32_t Sections = File + FV_FILE_HEADER_SIZE;
  // FileSize must be at least the file header's size or this wraps; the caller passes only files
  // already checked as complete.
  const uint32_t Length = FileSize - FV_FILE_HEADER_SIZE;
  // Kept aside until the walk ends, because a later PE32 section takes precedence and later damage
  // rules the TE image out.
  std::optional<std::pair<uint32_t, uint32_t>> Te;  // data and length of the first TE section
  for (uint32_t Parsed = 0; Parsed < Length;) {
    const Bytes Header = Memory.Read(Sections + Parsed, FV_SECTION_HEADER_SIZE);
    const FV_SECTION_CHECK Check = FvSectionCheck(Header.data(), 0, Length - Parsed);
    if (Check != FvSectionSound) {
      Found.Damage = Check;
      Found.DamageOffset = Parsed;
      break;
    }
    const uint8_t Type = Header[3];
    const uint32_t Data = Sections + Parsed + FV_SECTION_HEADER_SIZE;
    const uint32_t DataLength = FvSectionSize(Header.data()) - FV_SECTION_HEADER_SIZE;
    if (Type == EFI_SECTION_PEI_DEPEX && Found.Depex == PeiSearch::NOT_FOUND) {
      Found.Depex = PeiSearch::FOUND;
      Found.Expression = Memory.Read(Data, DataLength);
    }
    if (Type == EFI_SECTION_PE32 && Found.Image == PeiSearch::NOT_FOUND) {
      Found.Image = PeiSearch::FOUND;
      Found.ImageType = EFI_SECTION_PE32;
      ImageRead(Memory, Data, DataLength, Found);
    }
    if (Type == EFI_SECTION_TE && !Te) Te = {{Data, DataLength}};
    // The header stands alone in its buffer at offset 0, so the result is relative to this
    // section, and adding Parsed makes it relative to the first one.
    Parsed = FvSectionNext(Header.data(), 0) + Parsed;
  }
  // What was found before the damage stays found. A dependency section, a TE section and then a
  // damaged one give Depex FOUND but Image DAMAGED, with the TE image unused.
  if (Found.Damage != FvSectionSound) {
    if (Found.Depex == PeiSearch::NOT_FOUND) Found.Depex = PeiSearch::DAMAGED;
    if (Found.Image == PeiSearch::NOT_FOUND) Found.Image = PeiSearch::DAMAGED;
  } else if (Found.Image == PeiSearch::NOT_FOUND && Te) {
    Found.Image = PeiSearch::FOUND;
    Found.ImageType = EFI_SECTION_TE;
    ImageRead(Memory, Te->first, Te->second, Found);
  }
  return Found;
}

}  // namespace

bool PeiVolume::SearchComplete() const {
  // Any other end, such as a refused volume or a file that failed its check, means that files may
  // lie beyond what was listed.
  return End.Kind == FFS_SEARCH_END_OF_VOLUME ||
         (End.Kind == FFS_SEARCH_FILE_ENDS_WALK && End.Check == FvFileErased);
}

const PeiFile *PeiVolume::FileAt(uint32_t At) const {
  for (const PeiFile &File : Files)
    if (File.Address == At) return &File;
  return nullptr;
}

const PeiFile *PeiVolume::FileHolding(uint32_t At) const {
  for (const PeiFile &File : Files)
    if (File.Check == FvFileComplete && At >= File.Address && At - File.Address < File.Size)
      return &File;
  return nullptr;
}

PeiVolume PeiVolumeRead(PeiMemory &Memory, uint32_t Address) {
  PeiVolume Volume;
  Volume.Address = Address;
  const EFI_FIRMWARE_VOLUME_HEADER Header = Memory.Get<EFI_FIRMWARE_VOLUME_HEADER>(Address);
  Volume.Length = Header.FvLength;
  Volume.Check = FvVolumeCheck(&Header, Address);
  if (Volume.Check != FvVolumeUsable) {
    // A refused volume keeps an empty file list, and End carries the volume's check instead of a
    // file's.
    Volume.End = {0, FFS_SEARCH_VOLUME_REFUSED, Volume.Check};
    return Volume;
  }
  // The walk has no bytes behind it, hence the null pointer; FileStep supplies each header as it
  // is needed.
  FV_FILE_WALK Walk = FvFileWalkOver(nullptr, Header.FvLength, Header.HeaderLength,
                                     FvPolarityMask(Header.Attributes));
  while (FvFileWalkReaches(Walk)) {
    PeiFile File;
    // Offset and Address are taken before FileStep, which moves Walk on to the next file.
    File.Offset = Walk.Offset;
    File.Address = Address + Walk.Offset;
    const EFI_FFS_FILE_HEADER Raw = Memory.Get<EFI_FFS_FILE_HEADER>(File.Address);
    File.Name = Raw.Name;
    File.Type = Raw.Type;
    File.Size = FvFileSize(&Raw);
    File.Check = FileStep(Memory, Address, Walk);
    // Type and Check must be set by now, as Runnable tests both.
    if (File.Runnable()) File.Sections = SectionsRead(Memory, File.Address, File.Size);
    // Added before the end test, so the file that stops the walk is still listed, as the last one.
    Volume.Files.push_back(File);
    if (FvFileEndsWalk(File.Check)) {
      Volume.End = {File.Offset, FFS_SEARCH_FILE_ENDS_WALK, File.Check};
      return Volume;
    }
  }
  Volume.End = {Walk.Offset, FFS_SEARCH_END_OF_VOLUME, 0};
  return Volume;
}

std::string PeiSearchEndText(const FFS_SEARCH_END &End) {
  switch (End.Kind) {
    case FFS_SEARCH_END_OF_VOLUME:
      return "at the volume's last header place";
    case FFS_SEARCH_FILE_ENDS_WALK:
      // Check holds a file or a volume result depending on Kind, so each case casts it to its own
      // type.
      return std::string("at offset ") + HexText(End.Offset) + ": " +
             RuleFileEndText((FV_FILE_CHECK)End.Check);
    case FFS_SEARCH_VOLUME_REFUSED:
      return std::string("the volume is refused: ") + RuleVolumeText((FV_VOLUME_CHECK)End.Check);
    default:
      return "the search lost its place at offset " + HexText(End.Offset);
  }
}

}  // namespace peihost
