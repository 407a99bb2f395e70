// The address annotation: the search for an image header below an address and
// the module line of each image found. Memory is read through the MMIO
// primitives, so every byte the search looks at is an ordinary physical read.
#include "agent/reports/ImageAnnotate.h"

#include "PeImage.h"
#include "agent/transport/SerialTransport.h"
#include "console/output/ConsoleOutput.h"
#include "platform/Mmio.h"

namespace {

constexpr UINT32 TE_HEADER_BYTES = sizeof(EFI_TE_IMAGE_HEADER);
constexpr UINT32 TE_DEBUG_DIRECTORY =
    offsetof(EFI_TE_IMAGE_HEADER, DataDirectory) +
    EFI_TE_IMAGE_DIRECTORY_ENTRY_DEBUG * sizeof(EFI_IMAGE_DATA_DIRECTORY);
static_assert(TE_DEBUG_DIRECTORY == 0x20);

constexpr UINT32 TE_SECTION_COUNT = offsetof(EFI_TE_IMAGE_HEADER, NumberOfSections);
constexpr UINT32 SECTION_HEADER_BYTES = sizeof(EFI_IMAGE_SECTION_HEADER);
constexpr UINT32 SECTION_VIRTUAL_SIZE = offsetof(EFI_IMAGE_SECTION_HEADER, VirtualSize);
constexpr UINT32 SECTION_VIRTUAL_ADDRESS = offsetof(EFI_IMAGE_SECTION_HEADER, VirtualAddress);

constexpr UINT32 PE_HEADER_OFFSET_MASK = 0x3FF;
constexpr UINT32 PE_SIZE_OF_IMAGE = 24 + 56;  // the same place in PE32 and PE32+
constexpr UINT32 PE_OPTIONAL_MAGIC = 24;
constexpr UINT16 PE32_MAGIC = 0x10B;
constexpr UINT16 PE32_PLUS_MAGIC = 0x20B;
constexpr UINT32 PE32_IMAGE_BASE = 52;
constexpr UINT32 PE32_DIRECTORY_COUNT = 116;
constexpr UINT32 PE32_DEBUG_DIRECTORY = 168;
constexpr UINT32 PE32_PLUS_IMAGE_BASE = 48;
constexpr UINT32 PE32_PLUS_DIRECTORY_COUNT = 132;
constexpr UINT32 PE32_PLUS_DEBUG_DIRECTORY = 184;
constexpr UINT32 PE_DEBUG_DIRECTORY_INDEX = 6;

constexpr UINT32 DEBUG_ENTRY_BYTES = sizeof(EFI_IMAGE_DEBUG_DIRECTORY_ENTRY);
constexpr UINT32 DEBUG_ENTRY_TYPE = offsetof(EFI_IMAGE_DEBUG_DIRECTORY_ENTRY, Type);
constexpr UINT32 DEBUG_ENTRY_SIZE = offsetof(EFI_IMAGE_DEBUG_DIRECTORY_ENTRY, SizeOfData);
constexpr UINT32 DEBUG_ENTRY_DATA = offsetof(EFI_IMAGE_DEBUG_DIRECTORY_ENTRY, RVA);

constexpr UINT32 CODEVIEW_SIGNATURE_RSDS = 0x53445352;  // "RSDS"
constexpr UINT32 CODEVIEW_SIGNATURE_KQVZ = 0x5A56514B;  // "KQVZ"
constexpr UINT32 NB10_NAME = 16;
constexpr UINT32 RSDS_NAME = 24;
constexpr UINT32 KQVZ_GUID = 4;
constexpr UINT32 KQVZ_NAME = 20;

// Bounds for headers that are not what they seem: a debug directory is a handful
// of entries and a module's name a path, so walks over garbage end early without
// changing what a real image prints.
constexpr UINT32 DEBUG_ENTRIES_LIMIT = 64;
constexpr UINT32 CODEVIEW_NAME_LIMIT = 1024;

// The base name: after the last '/' or '\', before the last '.'. Nothing when the
// name has no '.' (or its last '.' stands before the last separator).
VOID PrintBaseName(UINT32 Name) {
  UINT32 Start = 0;
  UINT32 End = 0;
  for (UINT32 Index = 0; Index < CODEVIEW_NAME_LIMIT; Index++) {
    UINT8 Character = MmioRead8(Name + Index);
    if (Character == '\0') {
      break;
    }
    if (Character == '/' || Character == '\\') {
      Start = Index + 1;
    } else if (Character == '.') {
      End = Index;
    }
  }
  for (UINT32 Index = Start; Index < End; Index++) {
    ConsolePrint("%c", (UINT32)MmioRead8(Name + Index));
  }
}

VOID PrintGuidAt(UINT32 Guid) {
  UINT32 Bytes[8];
  for (UINT32 Index = 0; Index < 8; Index++) {
    Bytes[Index] = MmioRead8(Guid + 8 + Index);
  }
  ConsolePrint("%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", MmioRead32(Guid),
               (UINT32)MmioRead16(Guid + 4), (UINT32)MmioRead16(Guid + 6), Bytes[0], Bytes[1],
               Bytes[2], Bytes[3], Bytes[4], Bytes[5], Bytes[6], Bytes[7]);
}

VOID PrintKqvzName(UINT32 Record) {
  UINT32 Name = Record + KQVZ_NAME;
  if (MmioRead8(Name) == '\0') {
    PrintGuidAt(Record + KQVZ_GUID);
    return;
  }
  for (UINT32 Index = 0; Index < CODEVIEW_NAME_LIMIT; Index++) {
    UINT8 Character = MmioRead8(Name + Index);
    if (Character == '\0') {
      break;
    }
    ConsolePrint("%c", (UINT32)Character);
  }
}

// Whether the image whose header was found below Address reaches up to it: a TE
// image ends with its highest section, a PE image after SizeOfImage bytes.
bool TeImageHolds(UINT32 Header, UINT32 Address) {
  UINT32 Origin =
      Header + TE_HEADER_BYTES - MmioRead16(Header + offsetof(EFI_TE_IMAGE_HEADER, StrippedSize));
  UINT32 Sections = MmioRead8(Header + TE_SECTION_COUNT);
  UINT64 End = TE_HEADER_BYTES + (UINT64)Sections * SECTION_HEADER_BYTES + (Header - Origin);
  for (UINT32 Index = 0; Index < Sections; Index++) {
    UINT32 Section = Header + TE_HEADER_BYTES + Index * SECTION_HEADER_BYTES;
    UINT64 SectionEnd = (UINT64)MmioRead32(Section + SECTION_VIRTUAL_ADDRESS) +
                        MmioRead32(Section + SECTION_VIRTUAL_SIZE);
    if (SectionEnd > End) {
      End = SectionEnd;
    }
  }
  return Address - Origin < End;
}

bool PeImageHolds(UINT32 PeHeader, UINT32 Address) {
  UINT16 Magic = MmioRead16(PeHeader + PE_OPTIONAL_MAGIC);
  if (Magic != PE32_MAGIC && Magic != PE32_PLUS_MAGIC) {
    return true;  // the line says what little is known
  }
  UINT32 Base =
      MmioRead32(PeHeader + (Magic == PE32_PLUS_MAGIC ? PE32_PLUS_IMAGE_BASE : PE32_IMAGE_BASE));
  return Address - Base < MmioRead32(PeHeader + PE_SIZE_OF_IMAGE);
}

}  // namespace

extern "C" VOID PrintModuleLine(UINT32 CodeView, UINT32 ImageBase, UINT32 Address, UINT32 Adjust) {
  UINT32 Signature = CodeView != 0 ? MmioRead32(CodeView) : 0;
  switch (Signature) {
    case CODEVIEW_SIGNATURE_NB10:
      PrintBaseName(CodeView + NB10_NAME);
      break;
    case CODEVIEW_SIGNATURE_RSDS:
      PrintBaseName(CodeView + RSDS_NAME);
      break;
    case CODEVIEW_SIGNATURE_KQVZ:
      PrintKqvzName(CodeView);
      break;
    default:
      ConsolePrint("Unknown");
      break;
  }
  ConsolePrint(" 0x%08x+0x%x", ImageBase, Address - ImageBase);
  if (Adjust != 0) {
    ConsolePrint("+0x%x", Adjust);
  }
  ConsolePrint("\n");
}

// A TE image's addresses count from its original image base, which lies
// StrippedSize - 40 bytes below the header.
extern "C" BOOLEAN DescribeTeImage(UINT32 Header, UINT32 Address) {
  UINT32 Stripped = MmioRead16(Header + offsetof(EFI_TE_IMAGE_HEADER, StrippedSize));
  UINT32 Origin = Header + TE_HEADER_BYTES - Stripped;
  UINT32 CodeView = 0;
  BOOLEAN Found = FALSE;
  UINT32 Directory = MmioRead32(Header + TE_DEBUG_DIRECTORY);
  if (Directory != 0) {
    UINT32 Entry = Origin + Directory;
    if (MmioRead32(Entry + DEBUG_ENTRY_TYPE) == EFI_IMAGE_DEBUG_TYPE_CODEVIEW &&
        MmioRead32(Entry + DEBUG_ENTRY_SIZE) != 0) {
      CodeView = Origin + MmioRead32(Entry + DEBUG_ENTRY_DATA);
      Found = TRUE;
    }
  }
  PrintModuleLine(Found ? CodeView : 0,
                  MmioRead32(Header + offsetof(EFI_TE_IMAGE_HEADER, ImageBase)), Address,
                  Stripped - TE_HEADER_BYTES);
  return Found;
}

extern "C" BOOLEAN DescribePeImage(UINT32 PeHeader, UINT32 Address) {
  UINT16 Magic = MmioRead16(PeHeader + PE_OPTIONAL_MAGIC);
  UINT32 ImageBase = 0;
  UINT32 CodeView = 0;
  BOOLEAN Found = FALSE;
  if (Magic == PE32_MAGIC || Magic == PE32_PLUS_MAGIC) {
    bool Plus = Magic == PE32_PLUS_MAGIC;
    ImageBase = MmioRead32(PeHeader + (Plus ? PE32_PLUS_IMAGE_BASE : PE32_IMAGE_BASE));
    UINT32 Directories =
        MmioRead32(PeHeader + (Plus ? PE32_PLUS_DIRECTORY_COUNT : PE32_DIRECTORY_COUNT));
    UINT32 Debug = PeHeader + (Plus ? PE32_PLUS_DEBUG_DIRECTORY : PE32_DEBUG_DIRECTORY);
    UINT32 Table = ImageBase + MmioRead32(Debug);
    UINT32 Size = MmioRead32(Debug + 4);
    if (Directories > PE_DEBUG_DIRECTORY_INDEX && Size != 0) {
      for (UINT32 Offset = 0, Entries = 0; Offset < Size && Entries < DEBUG_ENTRIES_LIMIT;
           Offset += DEBUG_ENTRY_BYTES, Entries++) {
        if (MmioRead32(Table + Offset + DEBUG_ENTRY_TYPE) == EFI_IMAGE_DEBUG_TYPE_CODEVIEW) {
          CodeView = ImageBase + MmioRead32(Table + Offset + DEBUG_ENTRY_DATA);
          Found = TRUE;
        }
      }
    }
  }
  PrintModuleLine(Found ? CodeView : 0, ImageBase, Address, 0);
  return Found;
}

// The nearest image below the address must hold it: code outside every image
// (the reset vector's raw code at the top of the flash, say) would otherwise be
// named after whichever image lies below it. Images do not overlap, so then no
// image holds the address.
extern "C" VOID AnnotateAddress(UINT32 Address) {
  UINT32 Position = Address;
  bool First = true;
  for (UINT32 Examined = 0; Examined < ANNOTATE_SEARCH_BYTES; Examined++, Position--) {
    if (Position == 0) {
      ConsolePrint("\n");
      return;
    }
    UINT16 Signature = MmioRead16(Position);
    if (Signature == EFI_TE_IMAGE_HEADER_SIGNATURE &&
        MmioRead16(Position + 2) == EFI_IMAGE_MACHINE_IA32) {
      if (First && !TeImageHolds(Position, Address)) {
        ConsolePrint("\n");
        return;
      }
      First = false;
      if (DescribeTeImage(Position, Address)) {
        return;
      }
    } else if (Signature == EFI_IMAGE_DOS_SIGNATURE) {
      UINT32 PeHeader =
          Position + (MmioRead32(Position + EFI_IMAGE_DOS_LFANEW_OFFSET) & PE_HEADER_OFFSET_MASK);
      if (MmioRead32(PeHeader) != EFI_IMAGE_NT_SIGNATURE) {
        continue;
      }
      if (First && !PeImageHolds(PeHeader, Address)) {
        ConsolePrint("\n");
        return;
      }
      First = false;
      if (DescribePeImage(PeHeader, Address)) {
        return;
      }
    }
  }
  // No image and no address 0 within reach: the line still ends.
  SerialPortWriteByte('\n');
}
