// A volume and its files, judged by the core's own rules (FwVolRules.h): what the
// core refuses, steps over, never reaches or never runs is marked where it lies,
// and the listing goes on past the point where the core's search ends, with every
// file after it marked as never searched. Reads never leave the volume or the input.
#include <cstring>
#include <vector>

#include "tools/base/GuidText.h"
#include "tools/image/inspect/InspectParts.h"
#include "tools/image/module/TopModule.h"
#include "tools/image/volume/RuleText.h"

namespace peihost {

namespace {

const char *FileTypeName(uint8_t Type) {
  switch (Type) {
    case EFI_FV_FILETYPE_RAW:
      return "raw";
    case EFI_FV_FILETYPE_FREEFORM:
      return "freeform";
    case EFI_FV_FILETYPE_SECURITY_CORE:
      return "security-core";
    case EFI_FV_FILETYPE_PEI_CORE:
      return "pei-core";
    case EFI_FV_FILETYPE_DXE_CORE:
      return "dxe-core";
    case EFI_FV_FILETYPE_PEIM:
      return "peim";
    case EFI_FV_FILETYPE_DRIVER:
      return "driver";
    case EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER:
      return "combined";
    case EFI_FV_FILETYPE_APPLICATION:
      return "application";
    case EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE:
      return "volume-image";
    case EFI_FV_FILETYPE_FFS_PAD:
      return "pad";
    default:
      return "unknown";
  }
}

const char *StateName(uint8_t Highest) {
  switch (Highest) {
    case EFI_FILE_HEADER_CONSTRUCTION:
      return "header-construction";
    case EFI_FILE_HEADER_VALID:
      return "header-valid";
    case EFI_FILE_DATA_VALID:
      return "data-valid";
    case EFI_FILE_MARKED_FOR_UPDATE:
      return "marked-for-update";
    case EFI_FILE_DELETED:
      return "deleted";
    case EFI_FILE_HEADER_INVALID:
      return "header-invalid";
    case 0:
      return "none";
    default:
      return "reserved";
  }
}

bool AllBytes(const InspectView &View, uint64_t From, uint8_t Value) {
  for (uint64_t I = From; I < View.Size; I++)
    if (View.U8(I) != Value) return false;
  return true;
}

bool IsDispatched(uint8_t Type) {
  return Type == EFI_FV_FILETYPE_PEIM || Type == EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER;
}

// What the dispatcher makes of a PEIM whose sections the inspector listed.
void PeimVerdict(const InspectSectionsFound &Found, InspectOut &Out) {
  if (Found.Damaged && !Found.Depex)
    Out.Problem(2,
                "the core never runs this PEIM: looking for its dependency section it meets "
                "the damaged section");
  else if (Found.Depex && !Found.DepexValid)
    Out.Problem(2, "the core never runs this PEIM: its dependency expression is invalid");
  else if (Found.Damaged && !Found.Pe32)
    Out.Problem(2,
                "the core never runs this PEIM: looking for its image it meets the damaged "
                "section");
  else if (!Found.Pe32 && !Found.Te)
    Out.Line(2, "no PE32 or TE section: the core asks a file-loader PPI for its entry point");
}

class FileLister {
 public:
  FileLister(const InspectView &Fv, const EFI_FIRMWARE_VOLUME_HEADER &Header, bool Refused,
             InspectOut &Out)
      : Fv_(Fv), Out_(Out), Erased_(FvPolarityMask(Header.Attributes)), Refused_(Refused) {
    // The core's walk over the bytes there are; FvLength past them is reported already.
    Walk_ =
        FvFileWalkOver(Fv.Data, Fv.Size, Header.HeaderLength, FvPolarityMask(Header.Attributes));
  }

  void Run() {
    while (Fv_.Has(Walk_.Offset, FV_FILE_HEADER_SIZE)) {
      if (AllBytes(Fv_, Walk_.Offset, Erased_)) {
        Out_.Line(1, "free space at " + Address(Walk_.Offset) + ": " +
                         HexText(Fv_.Size - Walk_.Offset) + " bytes");
        return;
      }
      if (!ListFile()) return;
    }
    if (Walk_.Offset < Fv_.Size)
      Out_.Line(1, "end of volume at " + Address(Walk_.Offset) + " (" +
                       HexText(Fv_.Size - Walk_.Offset) + " bytes too short for a file)");
  }

 private:
  std::string Address(uint64_t Offset) const { return HexText(Fv_.Address + Offset, 8); }

  // Lists the file at the walk's offset and moves past it; false when the listing
  // cannot go on.
  bool ListFile() {
    const uint64_t At = Walk_.Offset;
    const EFI_FFS_FILE_HEADER *File = FvFileWalkFile(Walk_);
    const uint8_t Stored = File->State;
    const uint32_t Size = FfsSize24(File->Size);
    Out_.Line(1, "file " + Out_.Names.Describe(File->Name));
    const char *Name = Out_.Names.NameOf(File->Name);
    const char *State = StateName(FvFileState(Stored, Walk_.PolarityMask));
    Out_.Fields(InspectText("kind", "file") + "," + InspectText("guid", GuidFormat(File->Name)) +
                "," + (Name ? InspectText("name", Name) : std::string("\"name\":null")) + "," +
                InspectNumber("address", Fv_.Address + At) + "," +
                InspectNumber("type", File->Type) + "," +
                InspectText("type_name", FileTypeName(File->Type)) + "," +
                InspectText("state", State) + "," + InspectNumber("size", Size));
    Out_.Line(2, "at " + Address(At) + ", type " + HexText(File->Type, 2) + " " +
                     FileTypeName(File->Type) + ", state " + State + " (stored " +
                     HexText(Stored, 2) + "), size " + HexText(Size));
    if (!FvFileWalkReaches(Walk_)) {
      Out_.Problem(2,
                   "lies in the volume's last 24 bytes: the core's file search never looks at it");
      return false;
    }
    if (Refused_)
      Out_.Problem(2, "never searched: the core refuses the volume");
    else if (SearchEnd_)
      Out_.Problem(2, "never searched: the core's file search ends at " + *SearchEnd_);
    const FV_FILE_CHECK Check = FvFileWalkStep(Walk_);
    switch (Check) {
      case FvFileComplete:
        Complete(At, File, Size);
        return true;
      case FvFileDeleted:
        Out_.Line(2, "deleted: the core steps over it");
        return true;
      case FvFileHeaderInvalid:
        Out_.Line(2, "header invalid: the core steps over these 24 bytes alone");
        return true;
      default:
        break;
    }
    if (!SearchEnd_ && !Refused_)
      Out_.Problem(2, std::string(RuleFileEndText(Check)) +
                          ": the core's file search ends here, no file after it is searched");
    if (!SearchEnd_) SearchEnd_ = Address(At);
    // Listed on by its size where that is still a file's.
    if (Size < FV_FILE_HEADER_SIZE || !Fv_.Has(At, Size)) {
      Out_.Line(2, "the listing stops: its size gives no place for a next file");
      return false;
    }
    if (File->Type != EFI_FV_FILETYPE_RAW && File->Type != EFI_FV_FILETYPE_FFS_PAD)
      InspectSections(Sections(At, Size), Out_);
    Walk_.Offset = At + FvFileAlignUp(Size);
    return true;
  }

  InspectView Sections(uint64_t At, uint32_t Size) const {
    return Fv_.Sub(At + FV_FILE_HEADER_SIZE, Size - FV_FILE_HEADER_SIZE);
  }

  void Complete(uint64_t At, const EFI_FFS_FILE_HEADER *File, uint32_t Size) {
    if (File->Type == EFI_FV_FILETYPE_RAW || File->Type == EFI_FV_FILETYPE_FFS_PAD) return;
    const bool Reached = !SearchEnd_ && !Refused_;
    if (Reached) {
      for (const auto &[Name, Where] : Names_)
        if (std::memcmp(&Name, &File->Name, sizeof Name) == 0)
          Out_.Problem(2, "same name as the file at " + Address(Where));
      Names_.push_back({File->Name, At});
    }
    InspectSectionsFound Found = InspectSections(Sections(At, Size), Out_);
    if (Reached && IsDispatched(File->Type)) PeimVerdict(Found, Out_);
  }

  const InspectView &Fv_;
  InspectOut &Out_;
  const uint8_t Erased_;
  const bool Refused_;  // the core searches none of the volume's files
  FV_FILE_WALK Walk_;
  std::optional<std::string> SearchEnd_;  // where the core's search ended
  std::vector<std::pair<EFI_GUID, uint64_t>> Names_;
};

// The reset vector starts the first PEI core that the core's own file walk
// reaches in the boot volume.
void BootVolumeCore(const InspectView &Fv, const EFI_FIRMWARE_VOLUME_HEADER &Header,
                    FV_VOLUME_CHECK Check, InspectOut &Out) {
  if (Check != FvVolumeUsable) {
    Out.Problem(1, "boot volume the reset vector refuses: no PEI core is started");
    return;
  }
  FV_FILE_WALK Walk =
      FvFileWalkOver(Fv.Data, Fv.Size, Header.HeaderLength, FvPolarityMask(Header.Attributes));
  FV_CORE_FOUND Found;
  FV_CORE_SEARCH Search = FvPeiCoreSearch(Walk, &Found);
  if (Search == FvCoreFound) {
    const uint64_t Te = (uint64_t)(Found.Te - Fv.Data);
    Out.Line(1, "boot volume: the reset vector starts the PEI core at " +
                    HexText((uint32_t)(Fv.Address + Te + Found.EntryOffset), 8));
  } else {
    Out.Problem(1, std::string("boot volume without a PEI core the reset vector can start: ") +
                       RuleCoreSearchText(Search));
  }
}

}  // namespace

InspectVolumeFound InspectVolume(const InspectView &View, InspectOut &Out) {
  const size_t VolumeLine = Out.Lines.size();
  Out.Line(0, "volume at " + HexText(View.Address, 8));
  if (!View.Has(0, sizeof(EFI_FIRMWARE_VOLUME_HEADER))) {
    Out.Problem(1, "header cut short by the end of the input");
    return {};
  }
  EFI_FIRMWARE_VOLUME_HEADER Header;
  std::memcpy(&Header, View.Data, sizeof Header);
  uint64_t Length = Header.FvLength;
  const bool Polarity = (Header.Attributes & EFI_FVB_ERASE_POLARITY) != 0;
  Out.Line(1, "length " + HexText(Length) + ", attributes " + HexText(Header.Attributes, 8) +
                  " (erase polarity " + (Polarity ? "1" : "0") + "), header length " +
                  HexText(Header.HeaderLength));
  Out.Lines[VolumeLine].Fields =
      InspectText("kind", "volume") + "," + InspectNumber("address", View.Address) + "," +
      InspectNumber("length", Length) + "," + InspectNumber("attributes", Header.Attributes) + "," +
      InspectNumber("header_length", Header.HeaderLength);
  Out.Line(1, "file system " + Out.Names.Describe(Header.FileSystemGuid));
  const FV_VOLUME_CHECK Check = FvVolumeCheck(&Header, View.Address);
  if (Check != FvVolumeUsable)
    Out.Problem(1, std::string("the core refuses this volume: ") + RuleVolumeText(Check) +
                       "; its file searches answer EFI_INVALID_PARAMETER");
  if (Length == ~0ull || Length < sizeof(EFI_FIRMWARE_VOLUME_HEADER)) {
    Out.Problem(1, "length " + HexText(Length) + " is not a volume's");
    return {};
  }
  InspectVolumeFound Found{Length, View.Address + Length == FlashTop};
  if (!View.Has(0, Length)) {
    Out.Problem(1, "length reaches past the end of the input (" + HexText(View.Size) +
                       " bytes left); only those are read");
    Found.Length = View.Size;
  }
  InspectView Fv = View.Sub(0, Found.Length);
  uint16_t Sum = 0;
  for (uint64_t I = 0; I + 1 < Header.HeaderLength && I + 1 < Fv.Size; I += 2)
    Sum = (uint16_t)(Sum + Fv.U16(I));
  if (Sum != 0 || Header.HeaderLength % 2) Out.Problem(1, "header checksum fails");
  if (Header.HeaderLength > Found.Length) {
    Out.Problem(1, "header length " + HexText(Header.HeaderLength) + " does not fit the volume");
    return Found;
  }
  if (Header.HeaderLength < sizeof(EFI_FIRMWARE_VOLUME_HEADER))
    Out.Problem(1, "header length " + HexText(Header.HeaderLength) +
                       " is inside the header: the core reads its first file there");
  // Off the 8-byte boundaries no file header can be read as the firmware reads it.
  if (Check == FvVolumeMisaligned || Check == FvVolumeHeaderLengthOdd) {
    Out.Line(1, "files not listed: they would lie off the files' 8-byte boundaries");
    return Found;
  }
  FileLister(Fv, Header, Check != FvVolumeUsable, Out).Run();
  if (Found.Boot) BootVolumeCore(Fv, Header, Check, Out);
  return Found;
}

}  // namespace peihost
