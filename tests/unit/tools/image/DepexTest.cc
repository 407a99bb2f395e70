// Dependency expressions: text to opcodes with the right precedence, and back.
#include <gtest/gtest.h>

#include "FirmwareVolume.h"
#include "Guids.h"
#include "tools/base/GuidText.h"
#include "tools/base/ToolError.h"
#include "tools/image/depex/Depex.h"

namespace peihost {
namespace {

// Takes dependency expressions through DepexCompile, DepexDecode and DepexEvaluate. Text becomes
// postfix opcodes, the decoder replays them on a counted stack and words them, and the evaluator
// adds a verdict for a given set of PPIs. Several expected strings depend on the compiler and the
// decoder together, so a change to either shows up here. Invalid code is written as raw opcodes,
// because the compiler refuses to produce it.
TEST(HostDepex, CompilesWithPrecedenceAndDecodesBack) {
  struct Case {
    const char *Text;
    const char *Words;
  };
  // NOT binds tighter than AND, and AND tighter than OR: in TRUE OR FALSE AND g the AND comes out
  // first, as TRUE FALSE PUSH g AND OR. Equal operators group from the left, keywords may be in
  // lower case, and a GUID written in digits decodes to its name if it has a known one, else to
  // upper-case digits.
  const Case Cases[] = {
      {"TRUE", "TRUE END"},
      {"gPeiResetPpiGuid", "PUSH gPeiResetPpiGuid END"},
      {"NOT gPeiResetPpiGuid AND gPeiCpuIoPpiGuid",
       "PUSH gPeiResetPpiGuid NOT PUSH gPeiCpuIoPpiGuid AND END"},
      {"TRUE OR FALSE AND gPeiResetPpiGuid", "TRUE FALSE PUSH gPeiResetPpiGuid AND OR END"},
      {"(TRUE OR FALSE) AND gPeiResetPpiGuid", "TRUE FALSE OR PUSH gPeiResetPpiGuid AND END"},
      {"TRUE AND FALSE AND TRUE", "TRUE FALSE AND TRUE AND END"},
      {"not not (true)", "TRUE NOT NOT END"},
      {"NOT TRUE OR FALSE", "TRUE NOT FALSE OR END"},
      {"F894643D-C449-42D1-8EA8-85BDD8C65BDE or 01234567-89ab-cdef-0123-456789abcdef",
       "PUSH gEfiPeiMemoryDiscoveredPpiGuid PUSH 01234567-89AB-CDEF-0123-456789ABCDEF OR END"},
  };
  for (const Case &C : Cases) {
    Bytes Code = DepexCompile(C.Text);
    DepexWords Words = DepexDecode(Code);
    EXPECT_EQ(Words.Text, C.Words) << C.Text;
    EXPECT_TRUE(Words.Valid) << C.Text;
    // For valid code the stop offset is one past END, so nothing may follow END in what the
    // compiler made.
    EXPECT_EQ(Words.StopOffset, Code.size());
  }
}

TEST(HostDepex, PushCarriesTheGuidBytes) {
  Bytes Code = DepexCompile("gEfiPeiMemoryDiscoveredPpiGuid");
  // One opcode byte, 16 bytes of GUID and the END byte.
  ASSERT_EQ(Code.size(), 18u);
  EXPECT_EQ(Code[0], EFI_DEP_PUSH);
  // The operand is the GUID as it lies in memory, not in the digit order of its text form.
  EXPECT_EQ(std::memcmp(&Code[1], &gEfiPeiMemoryDiscoveredPpiGuid, 16), 0);
  EXPECT_EQ(Code[17], EFI_DEP_END);
}

TEST(HostDepex, CompileErrorsNameTheColumn) {
  // Columns count from 1, and something missing at the end is reported one past the last
  // character: TRUE AND has 8 characters, so its operand is missing at column 9.
  const std::pair<const char *, const char *> Cases[] = {
      {"", "empty"},
      {"gNoSuchGuid", "unknown GUID name 'gNoSuchGuid' at column 1"},
      {"TRUE AND", "operand missing at column 9"},
      {"(TRUE", "')' expected at column 6"},
      {"TRUE FALSE", "unexpected 'FALSE' at column 6"},
      {"AND TRUE", "operand expected before 'AND' at column 1"},
      {"TRUE ) ", "unexpected ')' at column 6"},
      {"TRUE $", "unexpected '$'"},
  };
  // Layout text can nest without end; the evaluator's stack holds 256 entries.
  std::string Nested = "TRUE", Deep = "TRUE", Nots = "TRUE";
  // The right-hand nesting puts all 257 TRUEs on the stack before the first AND runs, one more
  // than it holds. The parentheses are 256 deep, just within the parser's own limit, so the stack
  // check is the one that answers.
  for (int I = 0; I < 256; I++) Nested = "TRUE AND (" + Nested + ")";
  // The code for this would be a lone TRUE and END; only the depth of the text is refused.
  for (int I = 0; I < 257; I++) Deep = "(" + Deep + ")";
  // A chain of NOTs counts towards the same depth limit as parentheses, though it needs a single
  // stack entry.
  for (int I = 0; I < 257; I++) Nots = "NOT " + Nots;
  const std::pair<std::string, const char *> Built[] = {
      {Nested, "the evaluator would refuse the code of 'TRUE AND (TRUE"},
      {Deep, "nested more than 256 levels deep"},
      {Nots, "nested more than 256 levels deep"},
  };
  for (const auto &[Text, Message] : Built) {
    try {
      DepexCompile(Text);
      // Reached only if nothing was thrown; the text is cut because the nested one runs to 2820
      // characters.
      ADD_FAILURE() << "compiled: " << Text.substr(0, 40);
    } catch (const ToolError &Error) {
      EXPECT_NE(std::string(Error.what()).find(Message), std::string::npos) << Error.what();
    }
  }
  for (auto [Text, Message] : Cases) {
    try {
      DepexCompile(Text);
      ADD_FAILURE() << "compiled: " << Text;
    } catch (const ToolError &Error) {
      EXPECT_NE(std::string(Error.what()).find(Message), std::string::npos)
          << Text << ": " << Error.what();
    }
  }
}

TEST(HostDepex, DecodeStopsWhereTheEvaluatorWould) {
  Bytes Push = DepexCompile("gPeiResetPpiGuid");
  Push.pop_back();  // PUSH g, without END
  struct Case {
    Bytes Code;
    const char *Words;
    size_t Stop;
  };
  // The words decoded before the fault are kept and the reason follows in angle brackets. Stop is
  // the offset of the opcode at fault, so a PUSH without its 16 bytes stops at the PUSH itself; a
  // missing END is reported at the end of the code.
  const Case Cases[] = {
      {{EFI_DEP_END}, "<END with 0 entries on the stack at offset 0>", 0},
      {{EFI_DEP_TRUE, EFI_DEP_TRUE, EFI_DEP_END},
       "TRUE TRUE <END with 2 entries on the stack at offset 2>",
       2},
      {{EFI_DEP_TRUE, EFI_DEP_AND}, "TRUE <AND without two operands at offset 1>", 1},
      {{EFI_DEP_OR}, "<OR without two operands at offset 0>", 0},
      {{EFI_DEP_NOT}, "<NOT without an operand at offset 0>", 0},
      {{EFI_DEP_TRUE, EFI_DEP_SOR}, "TRUE <invalid opcode 0x09 at offset 1>", 1},
      {{EFI_DEP_BEFORE}, "<invalid opcode 0x00 at offset 0>", 0},
      {{EFI_DEP_TRUE}, "TRUE <no END at offset 1>", 1},
      {{EFI_DEP_PUSH, 1, 2, 3}, "<PUSH cut short at offset 0>", 0},
      {Push, "PUSH gPeiResetPpiGuid <no END at offset 17>", 17},
  };
  for (const Case &C : Cases) {
    DepexWords Words = DepexDecode(C.Code);
    EXPECT_EQ(Words.Text, C.Words);
    EXPECT_FALSE(Words.Valid);
    EXPECT_EQ(Words.StopOffset, C.Stop);
  }
  // The evaluator's stack holds 256 entries; the 257th push is refused.
  Bytes Deep(256, EFI_DEP_TRUE);
  // 255 ANDs bring the 256 entries down to the single one that END requires.
  Deep.insert(Deep.end(), 255, EFI_DEP_AND);
  Deep.push_back(EFI_DEP_END);
  EXPECT_TRUE(DepexDecode(Deep).Valid);
  // With one more TRUE in front, the 257th push sits at offset 256, and decoding stops there
  // before any AND is reached.
  Deep.insert(Deep.begin(), EFI_DEP_TRUE);
  DepexWords Overflow = DepexDecode(Deep);
  EXPECT_FALSE(Overflow.Valid);
  EXPECT_EQ(Overflow.StopOffset, 256u);
}

// Against the PPIs a machine has, an expression holds or not, and the operands
// named are the ones that decide it: the missing PPIs of an AND, every operand of
// an OR, the installed PPI under a NOT.
TEST(HostDepex, EvaluatesAgainstTheInstalledPpisAndNamesTheDecidingTerms) {
  GuidNames Names;
  // The tables below hold pointers to these three, so they have to outlive the loop.
  const EFI_GUID A = *Names.Find("gPeiResetPpiGuid"), B = *Names.Find("gPeiCpuIoPpiGuid"),
                 C = *Names.Find("gPeiSecurityPpiGuid");
  struct Term {
    const EFI_GUID *Guid;  // null for a literal
    // For a literal this is its own value: false for FALSE, true for TRUE.
    bool Installed;
  };
  struct Case {
    const char *Text;
    std::vector<const EFI_GUID *> Installed;
    bool Holds;
    const char *Infix;
    std::vector<Term> Blocking;
  };
  // A term is listed once even if the text names it twice, as in the row with gPeiResetPpiGuid on
  // both sides. Under NOT (A OR B) with B installed, B alone made the OR true, so B alone is
  // named.
  const Case Cases[] = {
      {"gPeiResetPpiGuid", {&A}, true, "gPeiResetPpiGuid", {}},
      {"gPeiResetPpiGuid AND gPeiCpuIoPpiGuid",
       {&A},
       false,
       "gPeiResetPpiGuid AND gPeiCpuIoPpiGuid",
       {{&B, false}}},
      {"gPeiResetPpiGuid OR gPeiCpuIoPpiGuid",
       {},
       false,
       "gPeiResetPpiGuid OR gPeiCpuIoPpiGuid",
       {{&A, false}, {&B, false}}},
      {"gPeiResetPpiGuid AND NOT gPeiSecurityPpiGuid",
       {&A, &C},
       false,
       "gPeiResetPpiGuid AND NOT gPeiSecurityPpiGuid",
       {{&C, true}}},
      {"gPeiResetPpiGuid AND (gPeiCpuIoPpiGuid OR NOT gPeiSecurityPpiGuid)",
       {&C},
       false,
       "gPeiResetPpiGuid AND (gPeiCpuIoPpiGuid OR NOT gPeiSecurityPpiGuid)",
       {{&A, false}, {&B, false}, {&C, true}}},
      {"NOT (gPeiResetPpiGuid OR gPeiCpuIoPpiGuid)",
       {&B},
       false,
       "NOT (gPeiResetPpiGuid OR gPeiCpuIoPpiGuid)",
       {{&B, true}}},
      {"gPeiResetPpiGuid AND (gPeiCpuIoPpiGuid AND gPeiResetPpiGuid)",
       {},
       false,
       "gPeiResetPpiGuid AND (gPeiCpuIoPpiGuid AND gPeiResetPpiGuid)",
       {{&A, false}, {&B, false}}},
      {"FALSE OR NOT TRUE", {}, false, "FALSE OR NOT TRUE", {{nullptr, false}, {nullptr, true}}},
  };
  // C is the table row from here on and hides the GUID of that name, which the rows still reach by
  // pointer.
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Text);
    const Bytes Code = DepexCompile(C.Text);
    const DepexVerdict Verdict = DepexEvaluate(
        Code.data(), Code.size(),
        [&](const EFI_GUID &Guid) {
          for (const EFI_GUID *Installed : C.Installed)
            if (GuidEqual(*Installed, Guid)) return true;
          return false;
        },
        Names);
    ASSERT_TRUE(Verdict.Words.Valid);
    EXPECT_EQ(Verdict.Holds, C.Holds);
    // The infix text is rebuilt from the opcodes, so parentheses have to be put back wherever the
    // grouping needs them.
    EXPECT_EQ(Verdict.Infix, C.Infix);
    // Fatal on a mismatch, since the loop below indexes both lists by the same position.
    ASSERT_EQ(Verdict.Blocking.size(), C.Blocking.size());
    for (size_t At = 0; At < C.Blocking.size(); At++) {
      const DepexTerm &Got = Verdict.Blocking[At];
      EXPECT_EQ(Got.Literal, C.Blocking[At].Guid == nullptr) << At;
      EXPECT_EQ(Got.Installed, C.Blocking[At].Installed) << At;
      if (C.Blocking[At].Guid) {
        EXPECT_TRUE(GuidEqual(Got.Guid, *C.Blocking[At].Guid)) << At;
      }
    }
  }
  // An invalid expression never holds, and keeps the decoder's reason.
  const Bytes Invalid = {EFI_DEP_TRUE, EFI_DEP_TRUE, EFI_DEP_END};
  // The callback reports every PPI as installed, so a false verdict can come only from the code
  // being invalid.
  const DepexVerdict Refused =
      DepexEvaluate(Invalid.data(), Invalid.size(), [](const EFI_GUID &) { return true; });
  EXPECT_FALSE(Refused.Words.Valid);
  EXPECT_FALSE(Refused.Holds);
  // The same reason the decoded text shows, here without the angle brackets.
  EXPECT_EQ(Refused.Words.Problem, "END with 2 entries on the stack at offset 2");
}

}  // namespace
}  // namespace peihost
