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
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

// One operand that keeps an expression from holding: a PPI that is missing, one that
// is installed where NOT wants it absent, or a FALSE (a TRUE under NOT).
struct DepexTerm {
  bool Literal = false;  // TRUE or FALSE rather than a PPI
  EFI_GUID Guid{};
  bool Installed = false;  // the PPI's state, or the literal's value
};

struct DepexVerdict {
  DepexWords Words;                 // the opcodes in words, and why an invalid one stops
  bool Holds = false;               // with the PPIs installed now; never for an invalid one
  std::string Infix;                // "gA AND (gB OR NOT gC)", empty for an invalid one
  std::vector<DepexTerm> Blocking;  // why it does not hold, each operand once
};

// The expression's value with the PPIs Installed says are there, as the evaluator
// would find it (its lookups have no side effects, so the order of evaluation does
// not change the value), and the operands that decide a false one.
DepexVerdict DepexEvaluate(const uint8_t *Code, size_t Size,
                           const std::function<bool(const EFI_GUID &)> &Installed,
                           const GuidNames &Names = GuidNames());

}  // namespace peihost
