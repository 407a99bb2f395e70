#include "tools/image/volume/HostImage.h"
#include "PeImage.h"

namespace peihost {

namespace {

constexpr uint32_t TeHeaderSize = sizeof(EFI_TE_IMAGE_HEADER);

// The entry is counted from the image base, so the base is the header itself and
// the stripped size is the TE header's own length.
Bytes HostTeBytes(uint32_t TeAddress, uint32_t EntryAddress) {
  EFI_TE_IMAGE_HEADER Te{};
  Te.Signature = EFI_TE_IMAGE_HEADER_SIGNATURE;
  Te.Machine = EFI_IMAGE_MACHINE_IA32;
  Te.Subsystem = (UINT8)EFI_IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER;
  Te.StrippedSize = TeHeaderSize;
  Te.ImageBase = TeAddress;
  Te.AddressOfEntryPoint = EntryAddress - (TeAddress + TeHeaderSize - Te.StrippedSize);
  Bytes Out;
  BytesAppendRecord(Out, Te);
  return Out;
}

// DOS header up to e_lfanew, then "PE\0\0" and enough of the headers to hold
// AddressOfEntryPoint (a COFF header and the start of the optional header).
Bytes HostPe32Bytes(uint32_t DataAddress, uint32_t EntryAddress, bool WithDosHeader) {
  const uint32_t PeOffset = WithDosHeader ? 0x40 : 0;
  Bytes Out(PeOffset + EFI_IMAGE_PE_ENTRY_POINT_OFFSET + 4, 0);
  if (WithDosHeader) {
    BytesPut16(&Out[0], EFI_IMAGE_DOS_SIGNATURE);
    BytesPut32(&Out[EFI_IMAGE_DOS_LFANEW_OFFSET], PeOffset);
  }
  BytesPut32(&Out[PeOffset], EFI_IMAGE_NT_SIGNATURE);
  BytesPut16(&Out[PeOffset + 4], EFI_IMAGE_MACHINE_IA32);
  BytesPut16(&Out[PeOffset + 24], 0x10B);  // PE32 optional-header magic
  BytesPut32(&Out[PeOffset + EFI_IMAGE_PE_ENTRY_POINT_OFFSET], EntryAddress - DataAddress);
  return Out;
}

}  // namespace

FfsSection FfsHostTeSection(uint32_t EntryAddress) {
  FfsSection Section;
  Section.Type = EFI_SECTION_TE;
  Section.Place = [EntryAddress](uint32_t DataAddress) {
    return HostTeBytes(DataAddress, EntryAddress);
  };
  return Section;
}

FfsSection FfsHostPe32Section(uint32_t EntryAddress, bool WithDosHeader) {
  FfsSection Section;
  Section.Type = EFI_SECTION_PE32;
  Section.Place = [EntryAddress, WithDosHeader](uint32_t DataAddress) {
    return HostPe32Bytes(DataAddress, EntryAddress, WithDosHeader);
  };
  return Section;
}

FfsFile FfsHostPeim(const EFI_GUID &Name, EFI_PEIM_ENTRY_POINT Entry, std::string_view Depex,
                    const GuidNames &Names) {
  FfsFile File;
  File.Name = Name;
  File.Type = EFI_FV_FILETYPE_PEIM;
  if (!Depex.empty()) File.Sections.push_back(FfsDepexSection(Depex, Names));
  File.Sections.push_back(FfsHostTeSection(HostFunctionAddress(Entry)));
  return File;
}

}  // namespace peihost
