// Decoding keeps only the stack depth: values are not known on the host, but every
// refusal of the evaluator depends on the opcode and the depth alone.
#include <cstring>

#include "FirmwareVolume.h"
#include "tools/base/GuidText.h"
#include "tools/base/HexText.h"
#include "tools/image/depex/Depex.h"

namespace peihost {

namespace {

constexpr size_t DepexStackEntries = 256;

}  // namespace

DepexWords DepexDecode(const uint8_t *Code, size_t Size, const GuidNames &Names) {
  DepexWords Words;
  size_t Depth = 0;
  size_t Offset = 0;
  auto Say = [&](const std::string &Word) {
    if (!Words.Text.empty()) Words.Text += ' ';
    Words.Text += Word;
  };
  auto Stop = [&](const std::string &Why) {
    Words.StopOffset = Offset;
    Words.Problem = Why + " at offset " + std::to_string(Offset);
    Say("<" + Words.Problem + ">");
    return Words;
  };
  while (Offset < Size) {
    uint8_t Opcode = Code[Offset];
    switch (Opcode) {
      case EFI_DEP_PUSH: {
        if (Depth == DepexStackEntries) return Stop("stack full at PUSH");
        if (Size - Offset < 17) return Stop("PUSH cut short");
        EFI_GUID Guid;
        std::memcpy(&Guid, Code + Offset + 1, sizeof Guid);
        Say("PUSH " + std::string(Names.NameOf(Guid) ? Names.NameOf(Guid) : GuidFormat(Guid)));
        Depth++;
        Offset += 17;
        continue;
      }
      case EFI_DEP_TRUE:
      case EFI_DEP_FALSE:
        if (Depth == DepexStackEntries) return Stop("stack full");
        Say(Opcode == EFI_DEP_TRUE ? "TRUE" : "FALSE");
        Depth++;
        break;
      case EFI_DEP_AND:
      case EFI_DEP_OR:
        if (Depth < 2)
          return Stop(std::string(Opcode == EFI_DEP_AND ? "AND" : "OR") + " without two operands");
        Say(Opcode == EFI_DEP_AND ? "AND" : "OR");
        Depth--;
        break;
      case EFI_DEP_NOT:
        if (Depth < 1) return Stop("NOT without an operand");
        Say("NOT");
        break;
      case EFI_DEP_END:
        if (Depth != 1) return Stop("END with " + std::to_string(Depth) + " entries on the stack");
        Say("END");
        Words.Valid = true;
        Words.StopOffset = Offset + 1;
        return Words;
      default:
        return Stop("invalid opcode " + HexText(Opcode, 2));
    }
    Offset++;
  }
  return Stop("no END");
}

}  // namespace peihost
