// The flash layout file: which volumes lie where and which modules go in them.
//
//   # comment to end of line; blank lines ignored; tokens separated by spaces
//   image size 0x80000
//   volume <name> base <address> size <bytes> [erase-polarity 0|1]
//     file <name> type <pei-core|peim|combined|driver|raw|freeform> guid <8-4-4-4-12>
//          module <elf> [align <bytes>] [depex <expression to end of line>]
//     top module <elf>
//
// (a file entry is one line). The image ends at 4 GiB. Numbers are decimal or 0x
// hex. Module paths are relative to the modules directory unless they start with
// "/". For image files, align raises the alignment of the image base; for raw and
// freeform files it aligns the file's data. Every error names the file and line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "EfiTypes.h"

namespace peihost {

struct LayoutEntry {
  int Line = 0;
  bool Top = false;  // the volume-top file; only Module is set
  std::string Name;
  uint8_t Type = 0;  // FFS file type
  EFI_GUID Guid{};
  std::string Module;  // relative to the modules directory
  uint32_t Align = 0;
  bool HasDepex = false;
  std::string Depex;
};

struct LayoutVolume {
  int Line = 0;
  std::string Name;
  uint64_t Base = 0;
  uint64_t Size = 0;
  bool ErasePolarity = true;
  std::vector<LayoutEntry> Entries;
};

struct Layout {
  std::string Path;
  uint64_t ImageSize = 0;
  int ImageLine = 0;  // of the "image size" statement
  std::vector<LayoutVolume> Volumes;
  uint64_t ImageBase() const { return 0x100000000ull - ImageSize; }
};

// Throws ToolError "<path>:<line>: <what is wrong>".
Layout LayoutParse(const std::string &Text, const std::string &Path);
Layout LayoutLoad(const std::string &Path);

// A number as the layout and the command line write them: decimal or 0x hex.
bool LayoutNumber(const std::string &Text, uint64_t *Value);

}  // namespace peihost
