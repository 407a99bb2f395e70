// Which PEIMs ran and why the others did not, read by tools/pei from the state the
// real dispatcher leaves: one boot volume and a second one reported by a Find-FV
// PPI, holding a PEIM of each kind of verdict, read at the end of dispatch and
// while a PEIM of the first pass runs.
#include <gtest/gtest.h>

#include <optional>

#include "Foundation/Core/Pei/Dispatcher/Dispatcher.h"
#include "Guids.h"
#include "tests/unit/core/CoreTestBed.h"
#include "tests/unit/dispatcher/DispatchTestKit.h"
#include "tests/unit/tools/pei/ProcessMemory.h"
#include "tools/base/GuidText.h"
#include "tools/base/HexText.h"
#include "tools/image/volume/HostImage.h"
#include "tools/image/volume/HostVolume.h"
#include "tools/pei/PeiWords.h"

namespace {

using dispatchtest::Named;
using peihost::PeiPeimState;
using peihost::PeiPeimWhy;

constexpr uint32_t PPI_A = 0xA0, PPI_B = 0xB0, PPI_C = 0xC0;
constexpr uint32_t REFUSED = 6;

struct TwoVolumeFinder {
  PEI_FIND_FV_PPI Ppi = {Find};
  EFI_FIRMWARE_VOLUME_HEADER *Volumes[2] = {};
  static EFI_STATUS EFIAPI Find(PEI_FIND_FV_PPI *This, EFI_PEI_SERVICES **, UINT8 *Number,
                                EFI_FIRMWARE_VOLUME_HEADER **Fv) {
    auto *Self = reinterpret_cast<TwoVolumeFinder *>(This);
    if (*Number >= 2) return EFI_NOT_FOUND;
    *Fv = Self->Volumes[(*Number)++];
    return EFI_SUCCESS;
  }
};
static_assert(offsetof(TwoVolumeFinder, Ppi) == 0);

EFI_STATUS EFIAPI Authenticate(EFI_PEI_SERVICES **, PEI_SECURITY_PPI *, UINT32,
                               EFI_FFS_FILE_HEADER *File, BOOLEAN *Defer) {
  *Defer = File->Name.Data1 == REFUSED;
  return EFI_SUCCESS;
}
PEI_SECURITY_PPI Security = {Authenticate};

// What one look at the state gives, as peihost's commands take it.
struct Seen {
  peihost::PeiMemory Memory{ProcessMemoryRead};
  peihost::PeiCoreState Core;
  peihost::PeiHobList Hobs;
  peihost::PeiDispatch Dispatch;
};

class PeiState : public testing::Test {
 protected:
  void SetUp() override {
    dispatchtest::InstallAssertRecorder(Bed.Handle());
    Bed.StartCoreServices();
    Names.Add("gTestPpiA", Named(PPI_A));
    Names.Add("gTestPpiB", Named(PPI_B));
    Names.Add("gTestPpiC", Named(PPI_C));
    for (uint32_t File = 1; File <= 10; File++)
      Names.Add("Peim" + std::to_string(File), Named(File));
  }

  peihost::FfsFile Peim(uint32_t Number, std::string_view Depex = {}) {
    return peihost::FfsHostPeim(Named(Number), dispatchtest::RecordingPeimEntry, Depex, Names);
  }

  // PEIM 1 installs the Find-FV and security PPIs and PPI C. PEIM 2 waits for
  // A AND (B OR NOT C); 3's expression is END alone; 4 has no image; 5's dependency
  // section reaches past its file; 6 is refused; 7 waits for C. The second volume
  // holds 8, then 9 whose header no longer sums to zero, then 10, which the core
  // never finds.
  void Build() {
    peihost::FfsFile InvalidDepex = Peim(3);
    InvalidDepex.Sections.insert(InvalidDepex.Sections.begin(),
                                 peihost::FfsDepexCodeSection({EFI_DEP_END}));
    peihost::FfsFile NoImage;
    NoImage.Name = Named(4);
    NoImage.Sections.push_back(peihost::FfsRawSection({1, 2, 3, 4}));
    peihost::Volume BootSpec, SecondSpec;
    BootSpec.Files = {Peim(1),
                      Peim(2, "gTestPpiA AND (gTestPpiB OR NOT gTestPpiC)"),
                      InvalidDepex,
                      NoImage,
                      Peim(5, "TRUE"),
                      Peim(REFUSED),
                      Peim(7, "gTestPpiC")};
    SecondSpec.Files = {Peim(8), Peim(9), Peim(10)};
    Boot.emplace(BootSpec);
    Second.emplace(SecondSpec);
    reinterpret_cast<EFI_COMMON_SECTION_HEADER *>(Boot->File(4) + 1)->Size[2] = 0x7F;
    Second->File(1)->Type ^= 0x80;
    Finder.Volumes[0] = Boot->Header();
    Finder.Volumes[1] = Second->Header();
    Log.Actions[1] = [&](auto, EFI_PEI_SERVICES **Handle) {
      Shelf.InstallAs(Handle, gPeiFindFvPpiGuid, &Finder.Ppi);
      Shelf.InstallAs(Handle, gPeiSecurityPpiGuid, &Security);
      Shelf.Install(Handle, PPI_C);
    };
  }

  EFI_STATUS Dispatch() {
    Bed.Descriptor.BootFirmwareVolume = peihost::HostAddress(Boot->Header());
    InitDispatchData(Bed.Handle(), nullptr, &Bed.Descriptor);
    return DispatchPeims(&Bed.Descriptor, &Bed.Private(), &Bed.Private().DispatchData);
  }

  void Look(Seen &Out) {
    Out.Core = peihost::PeiCoreRead(Out.Memory, peihost::HostAddress(&Bed.Private()));
    Out.Hobs = peihost::PeiHobsRead(Out.Memory, peihost::PeiAddress(Out.Core.Record.HobList));
    Out.Dispatch = peihost::PeiDispatchRead(Out.Memory, &Out.Core, &Out.Hobs, {}, Names);
  }

  const peihost::PeiPeim &Find(const Seen &State, uint32_t Number) {
    for (const peihost::PeiPeim &Peim : State.Dispatch.Peims)
      if (Peim.File.Name.Data1 == Number) return Peim;
    ADD_FAILURE() << "no PEIM " << Number;
    return State.Dispatch.Peims.front();
  }

  std::string Text(const Seen &State) {
    const peihost::PeiModules NoModules;
    return peihost::PeiPeimsText(State.Dispatch, {Names, NoModules, &State.Dispatch});
  }

  coretest::CoreTestBed Bed;
  dispatchtest::PeimLog Log;
  dispatchtest::PpiShelf Shelf;
  peihost::GuidNames Names;
  std::optional<peihost::HostVolume> Boot, Second;
  TwoVolumeFinder Finder;
};

TEST_F(PeiState, AtTheEndOfDispatchEachPeimSaysWhyItDidNotRun) {
  Build();
  ASSERT_EQ(Dispatch(), EFI_NOT_FOUND);
  Seen State;
  Look(State);
  ASSERT_TRUE(State.Core.Ppis.Problem.empty()) << State.Core.Ppis.Problem;

  struct Expected {
    uint32_t Peim;
    std::optional<uint32_t> Ordinal;
    PeiPeimState State;
    PeiPeimWhy Why;
  };
  const Expected Table[] = {
      {1, 0, PeiPeimState::RAN, PeiPeimWhy::NONE},
      {2, 1, PeiPeimState::PASSED_OVER, PeiPeimWhy::DEPEX_NOT_MET},
      {3, 2, PeiPeimState::PASSED_OVER, PeiPeimWhy::DEPEX_INVALID},
      {4, 3, PeiPeimState::PASSED_OVER, PeiPeimWhy::NO_IMAGE},
      {5, 4, PeiPeimState::PASSED_OVER, PeiPeimWhy::SECTIONS_DAMAGED},
      {REFUSED, 5, PeiPeimState::REFUSED, PeiPeimWhy::NONE},
      {7, 6, PeiPeimState::RAN, PeiPeimWhy::NONE},
      {8, 7, PeiPeimState::RAN, PeiPeimWhy::NONE},
  };
  ASSERT_EQ(State.Dispatch.Peims.size(), std::size(Table)) << Text(State);
  for (const Expected &Row : Table) {
    SCOPED_TRACE(Row.Peim);
    const peihost::PeiPeim &Peim = Find(State, Row.Peim);
    EXPECT_EQ(Peim.Ordinal, Row.Ordinal);
    EXPECT_EQ(Peim.State, Row.State);
    EXPECT_EQ(Peim.Why, Row.Why);
  }
  // A is missing, B too (so the OR needs C absent), and C is installed.
  const peihost::DepexVerdict &Depex = Find(State, 2).Depex;
  ASSERT_EQ(Depex.Blocking.size(), 3u);
  EXPECT_TRUE(peihost::GuidEqual(Depex.Blocking[0].Guid, Named(PPI_A)));
  EXPECT_FALSE(Depex.Blocking[0].Installed);
  EXPECT_TRUE(peihost::GuidEqual(Depex.Blocking[1].Guid, Named(PPI_B)));
  EXPECT_TRUE(peihost::GuidEqual(Depex.Blocking[2].Guid, Named(PPI_C)));
  EXPECT_TRUE(Depex.Blocking[2].Installed);

  // The second volume's search ends at 9's header: 9 and 10 are never met.
  ASSERT_EQ(State.Dispatch.Volumes.size(), 2u);
  const peihost::PeiVolume &Partial = State.Dispatch.Volumes[1].Volume;
  EXPECT_FALSE(Partial.SearchComplete());
  EXPECT_EQ(Partial.End.Check, FvFileBadChecksum);
  EXPECT_EQ(Partial.End.Offset, Second->FileOffset(1));
  EXPECT_TRUE(State.Dispatch.Volumes[1].Recorded.has_value());

  const std::string Words = Text(State);
  const std::vector<std::string> Lines = {
      "   1 Peim2          passed over: its dependency does not hold: PPI ",
      " gTestPpiA is not installed; PPI ",
      " gTestPpiC is installed (NOT wants it absent) (it needs "
      "gTestPpiA AND (gTestPpiB OR NOT gTestPpiC))",
      "   2 Peim3          passed over: its dependency expression is invalid: END with 0 entries",
      "   3 Peim4          passed over: it has no PE32 or TE section, and no FV file loader PPI",
      "   4 Peim5          passed over: its image is damaged: the section at offset 0x0 of its "
      "sections: reaches past the end of its file",
      "   5 Peim6          refused by the security PPI: marked as run, never called",
      "its file search ends early at offset " + peihost::HexText(Second->FileOffset(1)) +
          ": header checksum fails; the files after it are never searched"};
  for (const std::string &Line : Lines)
    EXPECT_NE(Words.find(Line), std::string::npos) << Line << "\n" << Words;

  // The database and the list in words: the core's security notification was
  // delivered for PEIM 1's PPI; the list ends where its hand-off table says.
  const peihost::PeiModules NoModules;
  const peihost::PeiNaming Naming{Names, NoModules, &State.Dispatch};
  const std::string Ppis = peihost::PeiPpisText(State.Core, State.Hobs, Naming);
  EXPECT_NE(Ppis.find("   8 gTestPpiC                        interface 0x00000000"),
            std::string::npos)
      << Ppis;
  EXPECT_NE(Ppis.find("  95 gPeiSecurityPpiGuid              dispatch notification "),
            std::string::npos)
      << Ppis;
  EXPECT_NE(Ppis.find(": delivered, for 1 PPI\n"), std::string::npos) << Ppis;
  EXPECT_TRUE(State.Hobs.EndReached);
  const std::string Hobs = peihost::PeiHobsText(State.Hobs, Naming);
  EXPECT_NE(Hobs.find(" GUID gPeiDispatchRecordHobGuid: the dispatcher's record, 2 volumes and 8 "
                      "PEIM files in its last pass\n"),
            std::string::npos)
      << Hobs;
}

// Inside PEIM 7 of the first pass: it is the dispatcher's current PEIM, the second
// volume is not reported yet, and the PEIMs passed over so far say why.
TEST_F(PeiState, WhileAPeimRunsItIsCurrentAndLaterOnesAreNotDispatchedYet) {
  Build();
  std::optional<Seen> During;
  Log.Actions[7] = [&](auto, EFI_PEI_SERVICES **) {
    During.emplace();
    Look(*During);
  };
  ASSERT_EQ(Dispatch(), EFI_NOT_FOUND);
  ASSERT_TRUE(During);
  const Seen &State = *During;
  EXPECT_TRUE(State.Dispatch.Started);
  EXPECT_FALSE(State.Dispatch.Over);
  ASSERT_NE(State.Dispatch.Current(), nullptr);
  EXPECT_EQ(State.Dispatch.Current()->File.Name.Data1, 7u);
  EXPECT_EQ(State.Dispatch.Current()->Ordinal, 6u);
  EXPECT_EQ(Find(State, 2).State, PeiPeimState::PASSED_OVER);
  EXPECT_EQ(Find(State, 1).State, PeiPeimState::RAN);
  // Only the boot volume is known; the layout's second volume is not.
  ASSERT_EQ(State.Dispatch.Volumes.size(), 1u);
  EXPECT_TRUE(State.Dispatch.Volumes[0].Boot);
  const std::string Words = Text(State);
  EXPECT_NE(Words.find("dispatch: in progress at Peim7 (ordinal 6); before permanent memory"),
            std::string::npos)
      << Words;
  EXPECT_NE(Words.find("   6 Peim7          the dispatcher's current PEIM"), std::string::npos)
      << Words;
}

// Told about the second volume (as the layout tells peihost), the look inside
// PEIM 7 lists its PEIMs as not dispatched yet, with what their expressions need.
TEST_F(PeiState, VolumesTheCoreHasNotReachedListTheirPeimsAsNotDispatchedYet) {
  Build();
  std::optional<std::string> Words;
  std::optional<PeiPeimState> Eighth;
  Log.Actions[7] = [&](auto, EFI_PEI_SERVICES **) {
    Seen State;
    State.Core = peihost::PeiCoreRead(State.Memory, peihost::HostAddress(&Bed.Private()));
    State.Hobs = peihost::PeiHobsRead(State.Memory, peihost::PeiAddress(State.Core.Record.HobList));
    State.Dispatch = peihost::PeiDispatchRead(State.Memory, &State.Core, &State.Hobs,
                                              {peihost::HostAddress(Second->Header())}, Names);
    Eighth = Find(State, 8).State;
    Words = Text(State);
  };
  ASSERT_EQ(Dispatch(), EFI_NOT_FOUND);
  ASSERT_TRUE(Words);
  EXPECT_EQ(Eighth, PeiPeimState::NOT_YET);
  EXPECT_NE(
      Words->find(", not reported to the core in this pass (yet): its file search ends early"),
      std::string::npos)
      << *Words;
  EXPECT_NE(Words->find("   - Peim8          not yet dispatched; it can run when its turn comes"),
            std::string::npos)
      << *Words;
}

}  // namespace
