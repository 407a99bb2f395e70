#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <map>
#include <sstream>

#include "FirmwareVolume.h"
#include "tools/base/FileIo.h"
#include "tools/base/GuidText.h"
#include "tools/base/HexText.h"
#include "tools/base/ToolError.h"
#include "tools/image/depex/Depex.h"
#include "tools/image/flash/Layout.h"

namespace peihost {

namespace {

constexpr uint64_t FourGiB = 0x100000000ull;

const std::pair<const char *, uint8_t> FileTypes[] = {
    {"pei-core", EFI_FV_FILETYPE_PEI_CORE},
    {"peim", EFI_FV_FILETYPE_PEIM},
    {"combined", EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER},
    {"driver", EFI_FV_FILETYPE_DRIVER},
    {"raw", EFI_FV_FILETYPE_RAW},
    {"freeform", EFI_FV_FILETYPE_FREEFORM}};

class LayoutParser {
 public:
  LayoutParser(const std::string &Path) { Layout_.Path = Path; }

  Layout Parse(const std::string &Text) {
    std::istringstream Lines(Text);
    std::string Line;
    while (std::getline(Lines, Line)) {
      Line_++;
      size_t Hash = Line.find('#');
      if (Hash != std::string::npos) Line.erase(Hash);
      Split(Line);
      Rest_ = Line;
      if (Tokens_.empty()) continue;
      const std::string &Keyword = Tokens_[0];
      if (Keyword == "image")
        ParseImage();
      else if (Keyword == "volume")
        ParseVolume();
      else if (Keyword == "file")
        ParseFile();
      else if (Keyword == "top")
        ParseTop();
      else
        Fail("unknown statement '" + Keyword + "'");
    }
    Line_ = 0;
    Finish();
    return std::move(Layout_);
  }

 private:
  void Split(const std::string &Line) {
    Tokens_.clear();
    Offsets_.clear();
    for (size_t At = 0; At < Line.size();) {
      if (std::isspace((unsigned char)Line[At])) {
        At++;
        continue;
      }
      size_t Start = At;
      while (At < Line.size() && !std::isspace((unsigned char)Line[At])) At++;
      Tokens_.push_back(Line.substr(Start, At - Start));
      Offsets_.push_back(Start);
    }
  }

  [[noreturn]] void Fail(const std::string &Why) const {
    throw ToolError(Layout_.Path + (Line_ ? ":" + std::to_string(Line_) : "") + ": " + Why);
  }

  uint64_t Number(size_t Index, const char *What) const {
    uint64_t Value;
    if (Index >= Tokens_.size()) Fail(std::string(What) + " missing");
    if (!LayoutNumber(Tokens_[Index], &Value))
      Fail(std::string(What) + " '" + Tokens_[Index] + "' is not a number");
    return Value;
  }

  void Expect(size_t Index, const char *Word) const {
    if (Index >= Tokens_.size() || Tokens_[Index] != Word)
      Fail("'" + std::string(Word) + "' expected" +
           (Index < Tokens_.size() ? ", not '" + Tokens_[Index] + "'" : ""));
  }

  void ParseImage() {
    Expect(1, "size");
    if (Layout_.ImageSize) Fail("the image size is given twice");
    if (!Layout_.Volumes.empty()) Fail("the image size must come before the volumes");
    uint64_t Size = Number(2, "image size");
    if (Tokens_.size() > 3) Fail("unexpected '" + Tokens_[3] + "'");
    if (Size == 0 || Size > FourGiB || Size % 0x10000)
      Fail("the image size must be a non-zero multiple of 64 KiB up to 4 GiB, not " +
           HexText(Size));
    Layout_.ImageSize = Size;
    Layout_.ImageLine = Line_;
  }

  void ParseVolume() {
    if (!Layout_.ImageSize) Fail("'image size' must come before the first volume");
    if (Tokens_.size() < 2) Fail("volume name missing");
    LayoutVolume Volume;
    Volume.Line = Line_;
    Volume.Name = Tokens_[1];
    Expect(2, "base");
    Volume.Base = Number(3, "volume base");
    Expect(4, "size");
    Volume.Size = Number(5, "volume size");
    if (Tokens_.size() > 6) {
      Expect(6, "erase-polarity");
      uint64_t Polarity = Number(7, "erase polarity");
      if (Polarity > 1) Fail("erase polarity must be 0 or 1");
      Volume.ErasePolarity = Polarity == 1;
      if (Tokens_.size() > 8) Fail("unexpected '" + Tokens_[8] + "'");
    }
    if (Volume.Size < 0x48 || Volume.Size % 8 || Volume.Size >= FourGiB)
      Fail("volume size " + HexText(Volume.Size) +
           " is not a multiple of 8 large enough for a header");
    // A difference, not a sum: a base near 2^64 plus the size would wrap.
    if (Volume.Base < Layout_.ImageBase() || Volume.Base > FourGiB - Volume.Size)
      Fail("volume " + Volume.Name + " (" + HexText(Volume.Base) + ", " + HexText(Volume.Size) +
           " bytes) lies outside the image (" + HexText(Layout_.ImageBase()) + " to 4 GiB)");
    for (const LayoutVolume &Other : Layout_.Volumes) {
      if (Other.Name == Volume.Name)
        Fail("volume name " + Volume.Name + " already used at line " + std::to_string(Other.Line));
      if (Volume.Base < Other.Base + Other.Size && Other.Base < Volume.Base + Volume.Size)
        Fail("volume " + Volume.Name + " overlaps volume " + Other.Name + " (line " +
             std::to_string(Other.Line) + ")");
    }
    Layout_.Volumes.push_back(std::move(Volume));
  }

  LayoutVolume &CurrentVolume() {
    if (Layout_.Volumes.empty()) Fail("'" + Tokens_[0] + "' outside a volume");
    LayoutVolume &Volume = Layout_.Volumes.back();
    if (!Volume.Entries.empty() && Volume.Entries.back().Top)
      Fail("the volume-top file (line " + std::to_string(Volume.Entries.back().Line) +
           ") must be the last entry of volume " + Volume.Name);
    return Volume;
  }

  void ParseFile() {
    LayoutVolume &Volume = CurrentVolume();
    if (Tokens_.size() < 2) Fail("file name missing");
    LayoutEntry Entry;
    Entry.Line = Line_;
    Entry.Name = Tokens_[1];
    std::map<std::string, bool> Seen;
    for (size_t I = 2; I < Tokens_.size(); I += 2) {
      const std::string &Key = Tokens_[I];
      if (Seen[Key]) Fail("'" + Key + "' given twice");
      Seen[Key] = true;
      if (Key == "depex") {
        Entry.HasDepex = true;
        Entry.Depex = DepexText(I);
        try {
          DepexCompile(Entry.Depex);
        } catch (const ToolError &Error) {
          Fail(Error.what());
        }
        break;
      }
      if (I + 1 >= Tokens_.size()) Fail("value of '" + Key + "' missing");
      const std::string &Value = Tokens_[I + 1];
      if (Key == "type") {
        auto Known = std::find_if(std::begin(FileTypes), std::end(FileTypes),
                                  [&](auto &T) { return Value == T.first; });
        if (Known == std::end(FileTypes)) Fail("unknown file type '" + Value + "'");
        Entry.Type = Known->second;
      } else if (Key == "guid") {
        if (!GuidParse(Value, &Entry.Guid))
          Fail("'" + Value + "' is not a GUID in 8-4-4-4-12 form");
      } else if (Key == "module") {
        Entry.Module = Value;
      } else if (Key == "align") {
        uint64_t Align = Number(I + 1, "alignment");
        if (Align == 0 || (Align & (Align - 1)) || Align > 0x10000)
          Fail("alignment " + Value + " is not a power of two up to 64 KiB");
        Entry.Align = (uint32_t)Align;
      } else {
        Fail("unknown file attribute '" + Key + "'");
      }
    }
    for (const char *Needed : {"type", "guid", "module"})
      if (!Seen[Needed]) Fail("file " + Entry.Name + ": '" + Needed + "' missing");
    for (const LayoutVolume &V : Layout_.Volumes)
      for (const LayoutEntry &Other : V.Entries)
        if (!Other.Top && Other.Name == Entry.Name)
          Fail("file name " + Entry.Name + " already used at line " + std::to_string(Other.Line));
    Volume.Entries.push_back(std::move(Entry));
  }

  // Everything after the word "depex" (token Index), as written.
  std::string DepexText(size_t Index) const {
    std::string Text = Rest_.substr(Offsets_[Index] + 5);
    size_t First = Text.find_first_not_of(" \t\r");
    size_t Last = Text.find_last_not_of(" \t\r");
    return First == std::string::npos ? "" : Text.substr(First, Last - First + 1);
  }

  void ParseTop() {
    LayoutVolume &Volume = CurrentVolume();
    Expect(1, "module");
    if (Tokens_.size() < 3) Fail("module of the volume-top file missing");
    if (Tokens_.size() > 3) Fail("unexpected '" + Tokens_[3] + "'");
    if (Volume.Base + Volume.Size != FourGiB)
      Fail("the volume-top file belongs to the volume that ends at 4 GiB; volume " + Volume.Name +
           " ends at " + HexText(Volume.Base + Volume.Size));
    LayoutEntry Entry;
    Entry.Line = Line_;
    Entry.Top = true;
    Entry.Module = Tokens_[2];
    Volume.Entries.push_back(std::move(Entry));
  }

  void Finish() const {
    if (!Layout_.ImageSize) Fail("no 'image size'");
    if (Layout_.Volumes.empty()) Fail("no volume");
    bool HasTop = std::any_of(Layout_.Volumes.begin(), Layout_.Volumes.end(),
                              [](auto &V) { return !V.Entries.empty() && V.Entries.back().Top; });
    if (!HasTop) Fail("no 'top module': the image would have no reset vector");
  }

  Layout Layout_;
  int Line_ = 0;
  std::vector<std::string> Tokens_;
  std::vector<size_t> Offsets_;  // where each token starts in the line
  std::string Rest_;
};

}  // namespace

bool LayoutNumber(const std::string &Text, uint64_t *Value) {
  const bool Hex = Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X');
  const char *First = Text.data() + (Hex ? 2 : 0);
  const char *Last = Text.data() + Text.size();
  uint64_t Result = 0;
  // from_chars takes no sign for an unsigned value and reports overflow.
  auto [End, Error] = std::from_chars(First, Last, Result, Hex ? 16 : 10);
  if (First == Last || Error != std::errc() || End != Last) return false;
  *Value = Result;
  return true;
}

Layout LayoutParse(const std::string &Text, const std::string &Path) {
  return LayoutParser(Path).Parse(Text);
}

Layout LayoutLoad(const std::string &Path) {
  Bytes Data = FileRead(Path);
  return LayoutParse(std::string(Data.begin(), Data.end()), Path);
}

}  // namespace peihost
