#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "PeImage.h"
#include "tools/base/HexText.h"
#include "tools/base/ToolError.h"
#include "tools/image/module/ModuleSections.h"
#include "tools/image/module/TeImage.h"

namespace peihost {

namespace {

constexpr uint32_t TeHeaderSize = sizeof(EFI_TE_IMAGE_HEADER);
constexpr uint32_t SectionHeaderSize = sizeof(EFI_IMAGE_SECTION_HEADER);
constexpr uint64_t TeImageSpanLimit = 0xFFFFFF;

uint32_t AlignUp32(uint32_t Value, uint32_t Alignment) {
  return (Value + Alignment - 1) & ~(Alignment - 1);
}

}  // namespace

TeXipImage::TeXipImage(const ElfModule &Module, uint32_t MinimumAlignment) : Name_(Module.Name) {
  std::vector<const ElfSection *> Image = ModuleImageSections(Module);
  Alignment_ = ModuleAlignment(Image);
  while (Alignment_ < MinimumAlignment) Alignment_ <<= 1;
  FirstRva_ = Image.front()->Address;
  const uint64_t End = Image.back()->End();
  // The image goes whole into one section, whose size field has 24 bits.
  if (End - FirstRva_ > TeImageSpanLimit)
    throw ToolError(Name_ + ": its sections span " + HexText(End - FirstRva_) + " bytes (" +
                    HexText(FirstRva_) + " to " + HexText(End) +
                    "), more than one image section can hold");
  Content_.assign((size_t)(End - FirstRva_), 0);
  for (const ElfSection *S : Image) {
    if (S->Data.size() > S->Size)
      throw ToolError(Name_ + ": section " + S->Name + " holds more bytes than its size");
    bool Code = (S->Flags & SHF_EXECINSTR) != 0;
    if (Code && !BaseOfCode_) BaseOfCode_ = S->Address;
    Sections_.push_back(
        {S->Name, S->Address, S->Size,
         EFI_IMAGE_SCN_MEM_READ | (Code ? EFI_IMAGE_SCN_CNT_CODE | EFI_IMAGE_SCN_MEM_EXECUTE
                                        : EFI_IMAGE_SCN_CNT_INITIALIZED_DATA)});
    std::copy(S->Data.begin(), S->Data.end(), Content_.begin() + (S->Address - FirstRva_));
  }
  if (Module.Entry < FirstRva_ || Module.Entry >= End)
    throw ToolError(Name_ + ": entry point " + HexText(Module.Entry) + " lies outside its code");
  Entry_ = Module.Entry;

  for (const ElfRelocation &R : Module.Relocations) {
    if (R.Type == R_386_NONE) continue;
    bool Inside = std::any_of(Image.begin(), Image.end(), [&](const ElfSection *S) {
      return R.Offset >= S->Address && (uint64_t)R.Offset + 4 <= S->End();
    });
    if (!Inside)
      throw ToolError(Name_ + ": fix-up at " + HexText(R.Offset) +
                      " lies outside the module's image");
    uint8_t *Word = &Content_[R.Offset - FirstRva_];
    if (R.Type == R_386_RELATIVE) {
      Fixups_.push_back(R.Offset);
    } else if (R.Type == R_386_32) {
      if (R.Symbol >= Module.DynamicSymbols.size())
        throw ToolError(Name_ + ": fix-up at " + HexText(R.Offset) +
                        " names a symbol that does not exist");
      const ElfSymbol &Symbol = Module.DynamicSymbols[R.Symbol];
      if (Symbol.SectionIndex == SHN_UNDEF)
        throw ToolError(Name_ + ": fix-up at " + HexText(R.Offset) + " needs undefined symbol '" +
                        Symbol.Name + "'");
      BytesPut32(Word, BytesGet32(Word) + Symbol.Value);
      if (Symbol.SectionIndex != SHN_ABS) Fixups_.push_back(R.Offset);
    } else {
      throw ToolError(Name_ + ": fix-up type " + std::to_string(R.Type) + " at " +
                      HexText(R.Offset) + " is not supported (only R_386_RELATIVE and R_386_32)");
    }
  }
  std::sort(Fixups_.begin(), Fixups_.end());
  if (std::adjacent_find(Fixups_.begin(), Fixups_.end()) != Fixups_.end())
    throw ToolError(Name_ + ": two fix-ups for the same word");

  AddDebugSection(Module.Name);
  AddRelocSection();
  if (Sections_.size() > 0xFF)
    throw ToolError(Name_ + ": " + std::to_string(Sections_.size()) +
                    " sections, more than a TE header counts (255)");
  if (FirstRva_ < HeadersSize())
    throw ToolError(Name_ + ": the code starts at " + HexText(FirstRva_) +
                    ", leaving no room for the " + std::to_string(HeadersSize()) +
                    " bytes of TE headers in front of it");
  if (FirstRva_ - SectionHeaderSize * Sections_.size() > 0xFFFF)
    throw ToolError(Name_ + ": the code starts too far from the image base for a TE image");
}

// The debug directory entry and the NB10 record with the module's name follow the
// module's own sections.
void TeXipImage::AddDebugSection(const std::string &ModuleName) {
  DebugRva_ = AlignUp32(FirstRva_ + (uint32_t)Content_.size(), 4);
  Content_.resize(DebugRva_ - FirstRva_, 0);
  uint32_t CodeViewSize =
      (uint32_t)(sizeof(EFI_IMAGE_DEBUG_CODEVIEW_NB10_ENTRY) + ModuleName.size() + 1);
  EFI_IMAGE_DEBUG_DIRECTORY_ENTRY Directory{};
  Directory.Type = EFI_IMAGE_DEBUG_TYPE_CODEVIEW;
  Directory.SizeOfData = CodeViewSize;
  Directory.RVA = DebugRva_ + sizeof Directory;
  Directory.FileOffset = Directory.RVA;  // file offsets mirror addresses
  EFI_IMAGE_DEBUG_CODEVIEW_NB10_ENTRY CodeView{};
  CodeView.Signature = CODEVIEW_SIGNATURE_NB10;
  BytesAppendRecord(Content_, Directory);
  BytesAppendRecord(Content_, CodeView);
  BytesAppend(Content_, ModuleName.c_str(), ModuleName.size() + 1);
  DebugSize_ = sizeof Directory;
  Sections_.push_back({".debug", DebugRva_, (uint32_t)sizeof Directory + CodeViewSize,
                       EFI_IMAGE_SCN_CNT_INITIALIZED_DATA | EFI_IMAGE_SCN_MEM_READ});
}

void TeXipImage::AddRelocSection() {
  if (Fixups_.empty()) return;
  RelocRva_ = AlignUp32(FirstRva_ + (uint32_t)Content_.size(), 4);
  Content_.resize(RelocRva_ - FirstRva_, 0);
  Bytes Blocks = BaseRelocationsEncode(Fixups_);
  RelocSize_ = (uint32_t)Blocks.size();
  BytesAppend(Content_, Blocks.data(), Blocks.size());
  Sections_.push_back({".reloc", RelocRva_, RelocSize_,
                       EFI_IMAGE_SCN_CNT_INITIALIZED_DATA | EFI_IMAGE_SCN_MEM_READ |
                           EFI_IMAGE_SCN_MEM_DISCARDABLE});
}

// How far the base must move up from the lowest base (first section right after
// the headers) to be aligned.
uint32_t TeXipImage::Slack(uint32_t TeAddress) const {
  uint32_t Lowest = TeAddress + HeadersSize() - FirstRva_;
  return AlignUp32(Lowest, Alignment_) - Lowest;
}

bool TeXipImage::Fits(uint32_t TeAddress) const {
  // StrippedSize = FirstRva - the section table's size - Slack must not go below 0.
  return Slack(TeAddress) <= FirstRva_ - SectionHeaderSize * Sections_.size();
}

uint32_t TeXipImage::ImageBaseAt(uint32_t TeAddress) const {
  return TeAddress + HeadersSize() - FirstRva_ + Slack(TeAddress);
}

Bytes TeXipImage::Place(uint32_t TeAddress) const {
  if (!Fits(TeAddress)) throw ToolError(Name_ + ": cannot be placed at " + HexText(TeAddress));
  uint32_t Base = ImageBaseAt(TeAddress);
  uint32_t Stripped = TeAddress + TeHeaderSize - Base;
  uint32_t ContentOffset = FirstRva_ - Stripped + TeHeaderSize;
  Bytes Out(ContentOffset + Content_.size(), 0);

  EFI_TE_IMAGE_HEADER Te{};
  Te.Signature = EFI_TE_IMAGE_HEADER_SIGNATURE;
  Te.Machine = EFI_IMAGE_MACHINE_IA32;
  Te.NumberOfSections = (UINT8)Sections_.size();
  Te.Subsystem = (UINT8)EFI_IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER;
  Te.StrippedSize = (UINT16)Stripped;
  Te.AddressOfEntryPoint = Entry_;
  Te.BaseOfCode = BaseOfCode_;
  Te.ImageBase = Base;
  Te.DataDirectory[EFI_TE_IMAGE_DIRECTORY_ENTRY_BASERELOC] = {RelocRva_, RelocSize_};
  Te.DataDirectory[EFI_TE_IMAGE_DIRECTORY_ENTRY_DEBUG] = {DebugRva_, DebugSize_};
  std::memcpy(Out.data(), &Te, sizeof Te);
  for (size_t I = 0; I < Sections_.size(); I++) {
    const TeSection &S = Sections_[I];
    EFI_IMAGE_SECTION_HEADER Header{};
    std::memcpy(Header.Name, S.Name.data(), std::min<size_t>(S.Name.size(), sizeof Header.Name));
    Header.VirtualSize = S.Size;
    Header.VirtualAddress = S.Rva;
    Header.SizeOfRawData = S.Size;
    Header.PointerToRawData = S.Rva;
    Header.Characteristics = S.Characteristics;
    std::memcpy(&Out[TeHeaderSize + I * SectionHeaderSize], &Header, sizeof Header);
  }
  std::copy(Content_.begin(), Content_.end(), Out.begin() + ContentOffset);
  for (uint32_t Rva : Fixups_) {
    uint8_t *Word = &Out[ContentOffset + (Rva - FirstRva_)];
    BytesPut32(Word, BytesGet32(Word) + Base);
  }
  return Out;
}

FfsSection TeXipImage::Section() const {
  FfsSection S;
  S.Type = EFI_SECTION_TE;
  auto Shared = std::make_shared<const TeXipImage>(*this);
  S.Fits = [Shared](uint32_t At) { return Shared->Fits(At); };
  S.Place = [Shared](uint32_t At) { return Shared->Place(At); };
  return S;
}

}  // namespace peihost
