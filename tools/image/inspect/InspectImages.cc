// TE and PE32 headers in sections: where the image runs (base, and the entry as
// the dispatcher computes it) and which module it is (the CodeView record).
#include <functional>

#include "Foundation/Library/FwVol/FwVolRules.h"
#include "tools/image/inspect/InspectParts.h"

namespace peihost {

namespace {

constexpr uint64_t TeHeaderSize = sizeof(EFI_TE_IMAGE_HEADER);
constexpr uint64_t DebugEntrySize = sizeof(EFI_IMAGE_DEBUG_DIRECTORY_ENTRY);
constexpr uint64_t CodeViewSize = sizeof(EFI_IMAGE_DEBUG_CODEVIEW_NB10_ENTRY);

// The CodeView record that the debug directory at DebugOffset points to.
void ModuleName(const InspectView &Image, uint64_t DebugOffset, uint64_t DebugSize,
                const std::function<uint64_t(uint32_t)> &Offset, InspectOut &Out) {
  if (DebugSize == 0) {
    Out.Line(3, "no debug directory");
    return;
  }
  for (uint64_t Entry = 0; Entry + DebugEntrySize <= DebugSize; Entry += DebugEntrySize) {
    if (DebugOffset > Image.Size || !Image.Has(DebugOffset + Entry, DebugEntrySize)) {
      Out.Problem(3, "debug directory lies outside the image's section");
      return;
    }
    InspectView D = Image.Sub(DebugOffset + Entry, DebugEntrySize);
    if (D.U32(offsetof(EFI_IMAGE_DEBUG_DIRECTORY_ENTRY, Type)) != EFI_IMAGE_DEBUG_TYPE_CODEVIEW)
      continue;
    uint32_t Size = D.U32(offsetof(EFI_IMAGE_DEBUG_DIRECTORY_ENTRY, SizeOfData));
    uint64_t At = Offset(D.U32(offsetof(EFI_IMAGE_DEBUG_DIRECTORY_ENTRY, RVA)));
    if (Size < CodeViewSize || !Image.Has(At, Size)) {
      Out.Problem(3, "CodeView record lies outside the image's section");
      return;
    }
    if (Image.U32(At) != CODEVIEW_SIGNATURE_NB10) {
      Out.Line(3, "CodeView record of another kind (" + HexText(Image.U32(At), 8) + ")");
      return;
    }
    std::string Name;
    for (uint64_t I = At + CodeViewSize; I < At + Size && Image.U8(I); I++)
      Name += (char)Image.U8(I);
    Out.Line(3, "module " + Name);
    Out.Fields(InspectText("kind", "module") + "," + InspectText("module", Name));
    return;
  }
  Out.Line(3, "no CodeView entry");
}

}  // namespace

void InspectTeImage(const InspectView &Te, InspectOut &Out) {
  uint32_t EntryOffset = 0;
  if (!FvTeEntryOffset(Te.Data, (uint32_t)Te.Size, &EntryOffset)) {
    Out.Problem(3, "TE header cut short");
    return;
  }
  if (Te.U16(0) != EFI_TE_IMAGE_HEADER_SIGNATURE) Out.Problem(3, "TE signature missing");
  uint16_t Stripped = Te.U16(offsetof(EFI_TE_IMAGE_HEADER, StrippedSize));
  uint64_t Base = Te.U64(offsetof(EFI_TE_IMAGE_HEADER, ImageBase));
  uint32_t RunsAt = (uint32_t)(Te.Address + TeHeaderSize - Stripped);
  Out.Line(3, "TE image base " + HexText(Base, 8) + ", entry " +
                  HexText((uint32_t)(Te.Address + EntryOffset), 8) + ", stripped size " +
                  HexText(Stripped) + ", " +
                  std::to_string(Te.U8(offsetof(EFI_TE_IMAGE_HEADER, NumberOfSections))) +
                  " sections");
  Out.Fields(InspectText("kind", "te image") + "," + InspectNumber("base", Base) + "," +
             InspectNumber("entry", (uint32_t)(Te.Address + EntryOffset)) + "," +
             InspectNumber("stripped_size", Stripped));
  if (!FvTeEntryInImage(EntryOffset, (uint32_t)Te.Size))
    Out.Problem(3, (int32_t)EntryOffset < (int32_t)TeHeaderSize
                       ? "entry lies below the image, which starts after the TE header"
                       : "entry lies past the end of the image's section");
  if (Base != RunsAt)
    Out.Line(3, "built for another place: in place here its base would be " + HexText(RunsAt, 8));
  uint64_t DebugAt =
      offsetof(EFI_TE_IMAGE_HEADER, DataDirectory) + 8 * EFI_TE_IMAGE_DIRECTORY_ENTRY_DEBUG;
  // RVAs count from the original image, whose first StrippedSize bytes are gone.
  auto Offset = [&](uint32_t Rva) -> uint64_t {
    return (uint64_t)Rva + TeHeaderSize < Stripped ? ~0ull
                                                   : (uint64_t)Rva + TeHeaderSize - Stripped;
  };
  ModuleName(Te, Offset(Te.U32(DebugAt)), Te.U32(DebugAt + 4), Offset, Out);
}

void InspectPe32Image(const InspectView &Image, InspectOut &Out) {
  uint32_t EntryOffset = 0;
  if (!FvPe32EntryOffset(Image.Data, (uint32_t)Image.Size, &EntryOffset)) {
    Out.Problem(3, Image.Has(0, 2) && Image.U16(0) == EFI_IMAGE_DOS_SIGNATURE &&
                           !Image.Has(0, FV_DOS_HEADER_SIZE)
                       ? "DOS header cut short"
                       : "PE header cut short");
    return;
  }
  uint64_t Pe = 0;
  if (Image.Has(0, 2) && Image.U16(0) == EFI_IMAGE_DOS_SIGNATURE)
    Pe = Image.U16(EFI_IMAGE_DOS_LFANEW_OFFSET);  // the dispatcher uses the low 16 bits
  std::string Line = "PE32 entry " + HexText((uint32_t)(Image.Address + EntryOffset), 8);
  const uint64_t Optional = Pe + 24;
  if (Image.Has(Optional, 32))
    Line = "PE32 image base " + HexText(Image.U32(Optional + 28), 8) + ", " + Line.substr(5);
  Out.Line(3, Line);
  if (!FvPe32EntryInImage(EntryOffset, (uint32_t)Image.Size))
    Out.Problem(3, "entry lies past the end of the image's section");
  if (Image.U32(Pe) != EFI_IMAGE_NT_SIGNATURE) Out.Problem(3, "PE signature missing");
  // The debug directory (data directory 6), through the section table.
  if (!Image.Has(Optional, 96 + 7 * 8) || Image.U32(Optional + 92) < 7) {
    Out.Line(3, "no debug directory");
    return;
  }
  uint16_t Sections = Image.U16(Pe + 6);
  uint64_t Table = Optional + Image.U16(Pe + 20);
  auto Offset = [&](uint32_t Rva) -> uint64_t {
    for (uint16_t I = 0; I < Sections && Image.Has(Table + 40ull * I, 40); I++) {
      InspectView S = Image.Sub(Table + 40ull * I, 40);
      uint32_t Va = S.U32(12), Size = S.U32(8), Raw = S.U32(20);
      if (Rva >= Va && Rva - Va < Size) return (uint64_t)Raw + (Rva - Va);
    }
    return ~0ull;
  };
  ModuleName(Image, Offset(Image.U32(Optional + 96 + 6 * 8)), Image.U32(Optional + 96 + 6 * 8 + 4),
             Offset, Out);
}

}  // namespace peihost
