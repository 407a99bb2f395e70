#include "FirmwareVolume.h"
#include "tools/image/depex/Depex.h"
#include "tools/image/inspect/InspectParts.h"
#include "tools/image/volume/RuleText.h"

namespace peihost {

namespace {

const char *SectionTypeName(uint8_t Type) {
  switch (Type) {
    case EFI_SECTION_COMPRESSION:
      return "compression";
    case EFI_SECTION_GUID_DEFINED:
      return "guid-defined";
    case EFI_SECTION_PE32:
      return "PE32";
    case EFI_SECTION_PIC:
      return "PIC";
    case EFI_SECTION_TE:
      return "TE";
    case EFI_SECTION_DXE_DEPEX:
      return "DXE depex";
    case EFI_SECTION_VERSION:
      return "version";
    case EFI_SECTION_USER_INTERFACE:
      return "user interface";
    case EFI_SECTION_COMPATIBILITY16:
      return "compatibility16";
    case EFI_SECTION_FIRMWARE_VOLUME_IMAGE:
      return "volume image";
    case EFI_SECTION_FREEFORM_SUBTYPE_GUID:
      return "freeform subtype";
    case EFI_SECTION_RAW:
      return "raw";
    case EFI_SECTION_PEI_DEPEX:
      return "PEI depex";
    default:
      return "unknown";
  }
}

}  // namespace

InspectSectionsFound InspectSections(const InspectView &Data, InspectOut &Out) {
  InspectSectionsFound Found;
  // The section walk of the core's searches: bounded by the file's Size, which the
  // file walk has checked against the volume.
  const uint32_t Length = (uint32_t)Data.Size;
  for (uint32_t At = 0; At < Length; At = FvSectionNext(Data.Data, At)) {
    const FV_SECTION_CHECK Check = FvSectionCheck(Data.Data, At, Length);
    if (Check == FvSectionCutShort) {
      Out.Problem(2, "section header at " + HexText(Data.Address + At, 8) +
                         " cut short by the file's end: "
                         "the core takes the file for damaged");
      Found.Damaged = true;
      return Found;
    }
    uint32_t Size = FfsSize24(Data.Data + At);
    uint8_t Type = Data.U8(At + 3);
    Out.Line(2, "section " + HexText(Type, 2) + " " + SectionTypeName(Type) + ", size " +
                    HexText(Size) + " at " + HexText(Data.Address + At, 8));
    Out.Fields(InspectText("kind", "section") + "," + InspectNumber("type", Type) + "," +
               InspectText("type_name", SectionTypeName(Type)) + "," + InspectNumber("size", Size) +
               "," + InspectNumber("address", Data.Address + At));
    if (Check != FvSectionSound) {
      Out.Problem(3, std::string(RuleSectionText(Check)) +
                         ": the core takes the file for damaged, its section searches stop here");
      Found.Damaged = true;
      return Found;
    }
    InspectView Body = Data.Sub(At + FV_SECTION_HEADER_SIZE, Size - FV_SECTION_HEADER_SIZE);
    if (Type == EFI_SECTION_PEI_DEPEX) {
      DepexWords Words = DepexDecode(Body.Data, (size_t)Body.Size, Out.Names);
      Out.Line(3, "depex: " + Words.Text);
      if (Words.Valid && Words.StopOffset < Body.Size)
        Out.Line(3, HexText(Body.Size - Words.StopOffset) + " bytes after END");
      if (!Found.Depex) Found.DepexValid = Words.Valid;
      Found.Depex = true;
    } else if (Type == EFI_SECTION_TE) {
      InspectTeImage(Body, Out);
      Found.Te = true;
    } else if (Type == EFI_SECTION_PE32) {
      InspectPe32Image(Body, Out);
      Found.Pe32 = true;
    }
  }
  return Found;
}

}  // namespace peihost
