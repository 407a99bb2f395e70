// The inspector's pieces: a bounded view of the input and one printer per level.
#pragma once

#include <cstdint>
#include <string>

#include "tools/base/Bytes.h"
#include "tools/base/HexText.h"
#include "tools/image/depex/KnownGuids.h"
#include "tools/image/inspect/Inspect.h"

namespace peihost {

// Bytes of the input with the address of the first one; every read is checked.
struct InspectView {
  const uint8_t *Data;
  uint64_t Size;
  uint64_t Address;

  bool Has(uint64_t Offset, uint64_t Length) const {
    return Offset <= Size && Length <= Size - Offset;
  }
  InspectView Sub(uint64_t Offset, uint64_t Length) const {
    return {Data + Offset, Length, Address + Offset};
  }
  uint8_t U8(uint64_t Offset) const { return Data[Offset]; }
  uint16_t U16(uint64_t Offset) const { return BytesGet16(Data + Offset); }
  uint32_t U32(uint64_t Offset) const { return BytesGet32(Data + Offset); }
  uint64_t U64(uint64_t Offset) const { return BytesGet64(Data + Offset); }
};

struct InspectOut {
  std::vector<InspectLine> Lines;
  const GuidNames &Names;
  void Line(int Indent, const std::string &Words) { Lines.push_back({Indent, Words, false}); }
  void Problem(int Indent, const std::string &Words) { Lines.push_back({Indent, Words, true}); }
  // The facts of the line just added, for the JSON report.
  void Fields(std::string Members) { Lines.back().Fields = std::move(Members); }
};

// "\"Name\":Value" and "\"Name\":\"Text\"", joined by commas.
inline std::string InspectNumber(const char *Name, uint64_t Value) {
  return std::string("\"") + Name + "\":" + std::to_string(Value);
}
std::string InspectText(const char *Name, const std::string &Text);

// A volume whose header starts at the view's first byte; the view may run past it.
struct InspectVolumeFound {
  uint64_t Length = 0;  // as far as it can be trusted (0: not a volume)
  bool Boot = false;    // it ends at 4 GiB, where the reset vector looks for the core
};
InspectVolumeFound InspectVolume(const InspectView &View, InspectOut &Out);

// What the core's section searches meet in a file: the first section of each kind
// it looks for, up to the first damaged section, where every search stops.
struct InspectSectionsFound {
  bool Damaged = false;
  bool Depex = false;
  bool DepexValid = false;
  bool Pe32 = false;
  bool Te = false;
};
// The sections of one file's data, as far as the core's searches reach.
InspectSectionsFound InspectSections(const InspectView &Data, InspectOut &Out);
// The image headers in a TE or PE32 section's data.
void InspectTeImage(const InspectView &Te, InspectOut &Out);
void InspectPe32Image(const InspectView &Pe, InspectOut &Out);

}  // namespace peihost
