// PEI dependency expressions: infix text compiled to the opcodes the dispatcher
// evaluates, and opcodes decoded back into words.
//
//   Bytes Code = DepexCompile("gPeiResetPpiGuid AND NOT (gPeiSecurityPpiGuid OR FALSE)");
//   // PUSH gPeiResetPpiGuid PUSH gPeiSecurityPpiGuid FALSE OR NOT AND END
//
// Operands are GUID names (GuidNames) or GUID literals in 8-4-4-4-12 form; keywords
// are AND, OR, NOT, TRUE, FALSE in any case; NOT binds tighter than AND, AND tighter
// than OR, and both binary operators group to the left.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tools/base/Bytes.h"
#include "tools/image/depex/KnownGuids.h"

namespace peihost {

// Throws ToolError naming the column of the first fault.
Bytes DepexCompile(std::string_view Text, const GuidNames &Names = GuidNames());

struct DepexWords {
  std::string Text;       // "PUSH gEfiPeiMemoryDiscoveredPpiGuid END"
  bool Valid = false;     // the evaluator would accept it
  size_t StopOffset = 0;  // where decoding ended: past END, or at the fault
  std::string Problem;    // why an invalid expression stops, empty when valid
};

// Follows the evaluator's rules (opcodes 0x02-0x08, operand counts, the 256-entry
// stack, exactly one entry at END) and stops at the first byte it would refuse.
DepexWords DepexDecode(const uint8_t *Code, size_t Size, const GuidNames &Names = GuidNames());
inline DepexWords DepexDecode(const Bytes &Code, const GuidNames &Names = GuidNames()) {
  return DepexDecode(Code.data(), Code.size(), Names);
}

}  // namespace peihost
