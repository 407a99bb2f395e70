/*
 * Checks how dependency expressions decide whether a PEIM may run, with PPIs 1 and 2 installed and
 * 3 absent. The Depex tests pass bare opcode bytes to EvaluateDepex; the Runnable tests wrap them
 * in sections of a firmware file and ask IsPeimRunnable. A counting LocatePpi in the services
 * table records each lookup before doing it, so the tests see which PPIs were asked for and in
 * what order, besides the result.
 */
#include <gtest/gtest.h>

#include "Foundation/Core/Pei/Dispatcher/Dispatcher.h"
#include "Foundation/Core/Pei/Ppi/PpiDatabase.h"
#include "tests/unit/core/CoreTestBed.h"
#include "tests/unit/dispatcher/DispatchTestKit.h"
#include "tests/unit/fwvol/VolumeBytes.h"

namespace {

using dispatchtest::Named;

// The GUIDs looked up, by their first word, in order.
std::vector<uint32_t> Lookups;

// Stands in the services table as a plain function pointer, which carries no context; that is why
// the list it fills is global.
EFI_STATUS EFIAPI CountingLocatePpi(EFI_PEI_SERVICES **Handle, EFI_GUID *Guid, UINTN Instance,
                                    EFI_PEI_PPI_DESCRIPTOR **Descriptor, VOID **Ppi) {
  Lookups.push_back(Guid->Data1);
  // In the expression a GUID follows a one-byte opcode and can start at an odd address, so the
  // evaluator has to pass an aligned copy.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(Guid) % alignof(EFI_GUID), 0u);
  return LocatePpi(Handle, Guid, Instance, Descriptor, Ppi);
}

// An expression written as opcodes, with PUSH taking a test GUID's number.
struct Op {
  uint8_t Code;
  uint32_t Guid = 0;
};
Op Push(uint32_t Number) { return {EFI_DEP_PUSH, Number}; }
const Op And{EFI_DEP_AND}, Or{EFI_DEP_OR}, Not{EFI_DEP_NOT}, True{EFI_DEP_TRUE},
    False{EFI_DEP_FALSE}, End{EFI_DEP_END};

// PUSH becomes 17 bytes, opcode and GUID, and the other opcodes one: {Push(1), End} gives 18. No
// END is added, so a test can leave it out on purpose.
std::vector<uint8_t> Encode(const std::vector<Op> &Ops) {
  std::vector<uint8_t> Code;
  for (const Op &Op : Ops) {
    Code.push_back(Op.Code);
    if (Op.Code == EFI_DEP_PUSH) {
      const EFI_GUID Guid = Named(Op.Guid);
      const auto *Bytes = reinterpret_cast<const uint8_t *>(&Guid);
      Code.insert(Code.end(), Bytes, Bytes + sizeof(Guid));
    }
  }
  return Code;
}

class Depex : public testing::Test {
 protected:
  void SetUp() override {
    Bed.Private().ServicesTable.LocatePpi = CountingLocatePpi;
    Shelf.Install(Bed.Handle(), 1);
    Shelf.Install(Bed.Handle(), 2);
    // The list outlives the fixture, so entries from an earlier test or from the installs above
    // are dropped.
    Lookups.clear();
  }

  // Evaluates exactly these bytes: the buffer ends where the expression does.
  EFI_STATUS Evaluate(const std::vector<uint8_t> &Code, BOOLEAN *Runnable) {
    // With a block of the exact size a memory checker can catch a read past the end. An empty
    // expression still gets one byte of storage, but its length is passed as 0.
    std::unique_ptr<uint8_t[]> Exact(new uint8_t[Code.size() + (Code.empty() ? 1 : 0)]);
    std::copy(Code.begin(), Code.end(), Exact.get());
    *Runnable = TRUE;
    // Runnable was set to TRUE above, so a FALSE seen by the caller was written by the evaluator.
    return EvaluateDepex(Bed.Handle(), Exact.get(), (UINT32)Code.size(), Runnable);
  }

  coretest::CoreTestBed Bed;
  dispatchtest::PpiShelf Shelf;
};

// PPIs 1 and 2 are installed, 3 is not. The top entry is evaluated first, and a
// lookup is made only where its value can still decide.
TEST_F(Depex, OpcodesAndShortCircuit) {
  struct Case {
    const char *Name;
    std::vector<Op> Ops;
    bool Runnable;
    std::vector<uint32_t> Lookups;
  };
  // PUSH defers its lookup until an operator or END needs the value, and nothing is remembered:
  // "or, neither" asks for 3 twice. In "nested", NOT looks up 1 and gives false, OR then needs 3
  // and gives false, the second NOT gives true, and AND looks up 2 on top: 1, 3, 2.
  const Case Cases[] = {
      {"push installed", {Push(1), End}, true, {1}},
      {"push absent", {Push(3), End}, false, {3}},
      {"and, both", {Push(1), Push(2), And, End}, true, {2, 1}},
      {"and, top absent", {Push(1), Push(3), And, End}, false, {3}},
      {"and, lower absent", {Push(3), Push(1), And, End}, false, {1, 3}},
      {"or, top installed", {Push(3), Push(2), Or, End}, true, {2}},
      {"or, top absent", {Push(1), Push(3), Or, End}, true, {3, 1}},
      {"or, neither", {Push(3), Push(3), Or, End}, false, {3, 3}},
      {"not installed", {Push(1), Not, End}, false, {1}},
      {"not absent", {Push(3), Not, End}, true, {3}},
      {"true", {True, End}, true, {}},
      {"false", {False, End}, false, {}},
      {"true and false", {True, False, And, End}, false, {}},
      {"false or push", {False, Push(2), Or, End}, true, {2}},
      {"nested", {Push(3), Push(1), Not, Or, Not, Push(2), And, End}, true, {1, 3, 2}},
  };
  for (const Case &Case : Cases) {
    Lookups.clear();
    BOOLEAN Runnable;
    EXPECT_EQ(Evaluate(Encode(Case.Ops), &Runnable), EFI_SUCCESS) << Case.Name;
    EXPECT_EQ(Runnable, Case.Runnable ? TRUE : FALSE) << Case.Name;
    EXPECT_EQ(Lookups, Case.Lookups) << Case.Name;
  }
}

TEST_F(Depex, InvalidExpressionsAreNeverRunnable) {
  auto Raw = [](std::vector<uint8_t> Bytes) { return Bytes; };
  struct Case {
    const char *Name;
    std::vector<uint8_t> Code;
  };
  // An expression must reach END inside its length with exactly one entry on the stack. BEFORE,
  // AFTER and SOR are refused like an unknown opcode, and the cut-off PUSH has 5 of its 16 operand
  // bytes.
  const Case Cases[] = {
      {"end alone", Encode({End})},
      {"two entries at end", Encode({True, True, End})},
      {"and with one entry", Encode({True, And, End})},
      {"or with none", Encode({Or, End})},
      {"not with none", Encode({Not, End})},
      {"before", Raw({EFI_DEP_BEFORE, EFI_DEP_TRUE, EFI_DEP_END})},
      {"after", Raw({EFI_DEP_TRUE, EFI_DEP_AFTER, EFI_DEP_END})},
      {"sor", Raw({EFI_DEP_SOR, EFI_DEP_TRUE, EFI_DEP_END})},
      {"no opcode", Raw({EFI_DEP_TRUE, 0xFF, EFI_DEP_END})},
      {"runs off the end", Encode({True})},
      {"operand cut off", Raw({EFI_DEP_PUSH, 1, 0, 0, 0, 0x5A})},
      {"empty", {}},
  };
  for (const Case &Case : Cases) {
    BOOLEAN Runnable;
    EXPECT_EQ(Evaluate(Case.Code, &Runnable), EFI_INVALID_PARAMETER) << Case.Name;
    EXPECT_EQ(Runnable, FALSE) << Case.Name;
  }
}

TEST_F(Depex, StackHoldsTwoHundredFiftySixEntries) {
  std::vector<Op> Full(256, True);
  // Each AND turns two entries into one, so 255 of them leave the single entry END needs: 256 -
  // 255 = 1.
  Full.insert(Full.end(), 255, And);
  Full.push_back(End);
  BOOLEAN Runnable;
  EXPECT_EQ(Evaluate(Encode(Full), &Runnable), EFI_SUCCESS);
  EXPECT_EQ(Runnable, TRUE);

  // TRUE, FALSE and PUSH are the opcodes that add an entry, so each has to check for a full stack.
  for (const Op &Extra : {True, False, Push(1)}) {
    std::vector<Op> Over(256, True);
    Over.push_back(Extra);
    // 256 ANDs would bring 257 entries down to one, so the expression is balanced and only its
    // depth can make it invalid.
    Over.insert(Over.end(), 256, And);
    Over.push_back(End);
    EXPECT_EQ(Evaluate(Encode(Over), &Runnable), EFI_INVALID_PARAMETER) << (int)Extra.Code;
  }
}

class Runnable : public Depex {
 protected:
  // Builds a PEIM file at offset 0x48 of the volume and returns its header. Each call writes to
  // the same place, so a pointer from an earlier call then shows the new file; use it before
  // calling again.
  EFI_FFS_FILE_HEADER *FileWith(
      const std::vector<std::pair<uint8_t, std::vector<uint8_t>>> &Sections,
      uint32_t ExtraFileBytes = 0) {
    // 24 bytes of file header, then each section with its 4-byte header on a 4-byte boundary. A
    // dependency of 18 bytes and an image of 40 give 24 + 22 = 46, rounded to 48, + 44 = 92; the
    // last section gets no padding.
    uint32_t Size = 24;
    for (const auto &Section : Sections) {
      Size = ((Size + 3) & ~3u) + 4 + (uint32_t)Section.second.size();
    }
    EFI_FFS_FILE_HEADER *File = Volume.File(0x48, EFI_FV_FILETYPE_PEIM, Size + ExtraFileBytes);
    // Counts from the start of the volume, where Size counts from the file. 0x48 is a multiple of
    // 4, so both round at the same places and must be changed together.
    uint32_t At = 0x48 + 24;
    for (const auto &[Type, Data] : Sections) {
      uint8_t *Body = Volume.Section(At, Type, 4 + (uint32_t)Data.size());
      std::copy(Data.begin(), Data.end(), Body);
      At = (At + 4 + (uint32_t)Data.size() + 3) & ~3u;
    }
    return File;
  }
  fwvoltest::VolumeBytes Volume{0x400};
};

TEST_F(Runnable, DependencySectionDecides) {
  const std::vector<uint8_t> Image(40, 0);
  // Without a dependency section the file may run at once.
  EXPECT_TRUE(IsPeimRunnable(Bed.Handle(), FileWith({{EFI_SECTION_TE, Image}})));
  EXPECT_TRUE(IsPeimRunnable(
      Bed.Handle(),
      FileWith({{EFI_SECTION_PEI_DEPEX, Encode({Push(1), End})}, {EFI_SECTION_TE, Image}})));
  EXPECT_FALSE(IsPeimRunnable(
      Bed.Handle(),
      FileWith({{EFI_SECTION_PEI_DEPEX, Encode({Push(3), End})}, {EFI_SECTION_TE, Image}})));
  // The expression ends with its section, even where an END follows in the file.
  EFI_FFS_FILE_HEADER *Cut =
      FileWith({{EFI_SECTION_PEI_DEPEX, Encode({True})}, {EFI_SECTION_TE, Image}});
  // Byte 29 is the first padding byte after the one-byte expression; the next section starts at
  // 32. An evaluator that read past the section would find this END and answer TRUE.
  reinterpret_cast<uint8_t *>(Cut)[24 + 4 + 1] = EFI_DEP_END;
  EXPECT_FALSE(IsPeimRunnable(Bed.Handle(), Cut));
  // Only the file's sections are DXE dependencies: that type is not the PEI one.
  EXPECT_TRUE(IsPeimRunnable(Bed.Handle(), FileWith({{EFI_SECTION_DXE_DEPEX, Encode({False, End})},
                                                     {EFI_SECTION_TE, Image}})));
}

// A damaged section in front could hide the dependency section.
TEST_F(Runnable, DamagedSectionListIsNeverRunnable) {
  // The section ends at 24 + 4 + 40 = 68 but the file at 70, and the 2 bytes left cannot hold a
  // section header.
  EFI_FFS_FILE_HEADER *File = FileWith({{EFI_SECTION_TE, std::vector<uint8_t>(40, 0)}}, 2);
  EXPECT_FALSE(IsPeimRunnable(Bed.Handle(), File));
}

}  // namespace
