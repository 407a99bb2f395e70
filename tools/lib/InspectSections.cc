/*
 * Lists the sections packed in one FFS file's body, with a line for each and a problem where the
 * layout breaks. InspectSections walks the headers in order and hands a PEI depex to DepexDecode,
 * a TE image to InspectTeImage and a PE32 image to InspectPe32Image. Sections of other types get
 * just their line, so what a compressed or guid-defined one encloses is not opened.
 */
#include "FirmwareVolume.h"
#include "tools/lib/Depex.h"
#include "tools/lib/InspectParts.h"

namespace peihost {

namespace {

constexpr uint64_t SectionHeaderSize = sizeof(EFI_COMMON_SECTION_HEADER);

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

void InspectSections(const InspectView &Data, InspectOut &Out) {
  uint64_t At = 0;
  while (At < Data.Size) {
    if (!Data.Has(At, SectionHeaderSize)) {
      Out.Problem(2, "section header at " + InspectHex(Data.Address + At, 8) +
                         " cut short by the file's end");
      return;
    }
    uint32_t Size = FfsSize24(Data.Data + At);
    uint8_t Type = Data.U8(At + 3);
    Out.Line(2, "section " + InspectHex(Type, 2) + " " + SectionTypeName(Type) + ", size " +
                    InspectHex(Size) + " at " + InspectHex(Data.Address + At, 8));
    // A size under 4 would make the body length below wrap round as an unsigned number, and a size
    // of 0 would leave At where it is for ever.
    if (Size < SectionHeaderSize) {
      Out.Problem(3, "size below the 4-byte section header; the walk stops");
      return;
    }
    if (!Data.Has(At, Size)) {
      Out.Problem(3, "reaches past the end of its file; the walk stops");
      return;
    }
    InspectView Body = Data.Sub(At + SectionHeaderSize, Size - SectionHeaderSize);
    if (Type == EFI_SECTION_PEI_DEPEX) {
      DepexWords Words = DepexDecode(Body.Data, (size_t)Body.Size, Out.Names);
      Out.Line(3, "depex: " + Words.Text);
      if (Words.Valid && Words.StopOffset < Body.Size)
        Out.Line(3, InspectHex(Body.Size - Words.StopOffset) + " bytes after END");
    } else if (Type == EFI_SECTION_TE) {
      InspectTeImage(Body, Out);
    } else if (Type == EFI_SECTION_PE32) {
      InspectPe32Image(Body, Out);
    }
    // Sections start on 4-byte boundaries counted from the start of the file's body: size 0x1D
    // moves At on by 0x20. After the last section this may carry At past Data.Size, which ends the
    // loop normally.
    At += BytesAlignUp(Size, 4);
  }
}

}  // namespace peihost
