/*
 * Runs the dispatcher and the core's re-entry over firmware volumes built in memory, whose PEIMs
 * are host functions. A test lays out the files, attaches actions to some of them, starts the
 * dispatcher and then compares the order of runs, the POST codes, the bit map of dispatched files
 * and the HOBs left behind. Files get ordinals in search order, and ordinal n owns bit n of the
 * map. The volumes, actions and PPI objects must live until the dispatcher returns, as the core
 * works on their addresses.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "Foundation/Core/Pei/Dispatcher/Dispatcher.h"
#include "Foundation/Core/Pei/Hob/HobServices.h"
#include "Foundation/Library/FwVol/FwVolRules.h"
#include "Foundation/Library/Pei/PeiLib/Perf.h"
#include "Guids.h"
#include "tests/unit/core/CoreTestBed.h"
#include "tests/unit/dispatcher/DispatchTestKit.h"
#include "tools/image/volume/HostImage.h"
#include "tools/image/volume/HostVolume.h"

namespace {

using dispatchtest::Named;
using dispatchtest::PostCodes16;

constexpr uint32_t PPI_B = 0xB0;  // "gTestPpiB" in dependency expressions

// Holds a started core, the log of PEIM runs and the PPI descriptors for one test. Tests that need
// several cores build their own beds and logs beside these.
class Dispatch : public testing::Test {
 protected:
  void SetUp() override {
    // The recorder has to go in before the core services start, so that lookups find it ahead of
    // the core's own status-code PPI. The clear further down drops assertions raised during that
    // start.
    dispatchtest::InstallAssertRecorder(Bed.Handle());
    Bed.StartCoreServices();
    dispatchtest::ReportedAsserts().clear();
    Names.Add("gTestPpiB", Named(PPI_B));
  }

  // The number becomes the first word of the file's name, the key for actions and for the recorded
  // order. Without an expression the PEIM is runnable at once.
  peihost::FfsFile Peim(uint32_t Number, std::string_view Depex = {}) {
    return peihost::FfsHostPeim(Named(Number), dispatchtest::RecordingPeimEntry, Depex, Names);
  }
  // Sets the action for a PEIM, replacing one set before. The log's destructor fails the test if
  // that PEIM never runs, so call this only for files expected to run.
  void InstallsPpi(uint32_t PeimNumber, uint32_t PpiNumber, VOID *Interface = nullptr) {
    Log.Actions[PeimNumber] = [this, PpiNumber, Interface](auto, EFI_PEI_SERVICES **Handle) {
      Shelf.Install(Handle, PpiNumber, Interface);
    };
  }

  // Sets up dispatch as on a first entry, with no old core data. The volume's address must be in
  // the descriptor before InitDispatchData reads it, and the port log is cleared last so that it
  // holds only what the dispatcher writes.
  EFI_STATUS RunDispatcher(const peihost::HostVolume &Boot) {
    Bed.Descriptor.BootFirmwareVolume = peihost::HostAddress(Boot.Header());
    InitDispatchData(Bed.Handle(), nullptr, &Bed.Descriptor);
    Bed.Machine.PortLog.clear();
    return DispatchPeims(&Bed.Descriptor, &Bed.Private(), &Bed.Private().DispatchData);
  }

  // The files named by the "PEIM" measurements, in order, each closed.
  std::vector<uint32_t> PeimMeasurements() {
    std::vector<uint32_t> Files;
    auto *Table = Bed.GuidHobData<PERF_MARK_TABLE>(gPeiPerformanceHobGuid);
    if (Table == nullptr) {
      ADD_FAILURE() << "no performance table";
      return Files;
    }
    const CHAR16 Peim[] = {'P', 'E', 'I', 'M', 0};
    for (UINT32 Index = 0; Index < Table->NumberOfEntries; Index++) {
      const PERF_MARK &Mark = Table->Entries[Index];
      // Compares all 10 bytes, the terminator included, so a longer token that merely begins with
      // these letters does not match.
      if (std::memcmp(Mark.Token, Peim, sizeof(Peim)) == 0) {
        EXPECT_NE(Mark.StartTimeStamp, 0u);
        EXPECT_GE(Mark.EndTimeStamp, Mark.StartTimeStamp);
        Files.push_back(Mark.Name.Data1);
      }
    }
    return Files;
  }

  coretest::CoreTestBed Bed;
  dispatchtest::PeimLog Log;
  dispatchtest::PpiShelf Shelf;
  peihost::GuidNames Names;
};

using Order = std::vector<uint32_t>;
using Codes = std::vector<uint16_t>;

TEST_F(Dispatch, LaterPeimSatisfiesAnEarlierOneInTheNextPass) {
  peihost::Volume Layout;
  Layout.Files = {Peim(0xA, "gTestPpiB"), Peim(0xB)};
  InstallsPpi(0xB, PPI_B);
  peihost::HostVolume Boot(Layout);

  // EFI_NOT_FOUND is the ordinary end of a dispatch here: the passes are over and no stack switch
  // took place.
  EXPECT_EQ(RunDispatcher(Boot), EFI_NOT_FOUND);
  // In the first pass A waits and B runs as 0x1001, installing the PPI. The second pass runs A as
  // 0x1002, so the codes follow the order of runs, not of files.
  EXPECT_EQ(Log.Order(), (Order{0xB, 0xA}));
  EXPECT_EQ(Log.Runs[0].File, Boot.File(1));
  EXPECT_EQ(Log.Runs[0].Handle, Bed.Handle());
  EXPECT_EQ(PostCodes16(Bed.Machine), (Codes{0x1001, 0x1002}));
  EXPECT_EQ(PeimMeasurements(), (Order{0xB, 0xA}));
  // Both files ran: bit 0 for A and bit 1 for B give 0x3.
  EXPECT_EQ(Bed.Private().DispatchData.DispatchedPeims, 0x3u);
  EXPECT_TRUE(dispatchtest::ReportedAsserts().empty());
}

TEST_F(Dispatch, AfterMemoryTheProgressCodesStartAt0x2001) {
  EFI_PEI_PPI_DESCRIPTOR MemoryDiscovered = {
      EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
      GuidPtr(gEfiPeiMemoryDiscoveredPpiGuid), nullptr};
  // Installing this PPI before the run is all that moves the codes from the 0x1000 range to the
  // 0x2000 range; the null interface does not matter.
  ASSERT_EQ(Bed.Services()->InstallPpi(Bed.Handle(), &MemoryDiscovered), EFI_SUCCESS);
  peihost::Volume Layout;
  Layout.Files = {Peim(1), Peim(2)};
  peihost::HostVolume Boot(Layout);

  EXPECT_EQ(RunDispatcher(Boot), EFI_NOT_FOUND);
  EXPECT_EQ(PostCodes16(Bed.Machine), (Codes{0x2001, 0x2002}));
}

// A PEIM file whose entry point cannot be found is tried again in every pass and
// counted each time it is met runnable.
TEST_F(Dispatch, FileWithoutAnImageIsRetriedAndCountedEachPass) {
  peihost::FfsFile NoImage;
  NoImage.Name = Named(0xE);
  NoImage.Sections.push_back(peihost::FfsRawSection({1, 2, 3, 4}));
  peihost::Volume Layout;
  Layout.Files = {NoImage, Peim(0xA, "gTestPpiB"), Peim(0xB)};
  InstallsPpi(0xB, PPI_B);
  peihost::HostVolume Boot(Layout);

  EXPECT_EQ(RunDispatcher(Boot), EFI_NOT_FOUND);
  EXPECT_EQ(Log.Order(), (Order{0xB, 0xA}));
  // The first pass counts the file without an image as 1 and B as 2, the second counts that file
  // again as 3 and A as 4. Only PEIMs that were entered write a code, hence 0x1002 and 0x1004.
  EXPECT_EQ(PostCodes16(Bed.Machine), (Codes{0x1002, 0x1004}));
  // Bits 1 and 2 are set for A and B. Bit 0 stays clear, which is what lets the first file be
  // tried again.
  EXPECT_EQ(Bed.Private().DispatchData.DispatchedPeims, 0x6u);
}

TEST_F(Dispatch, DispatchNotificationsRunBetweenPeims) {
  // The callback must convert to a plain function pointer and so cannot capture; it reaches the
  // test's list through this static pointer.
  static std::vector<std::string> *Events;
  std::vector<std::string> Seen;
  Events = &Seen;
  static EFI_GUID Watched = Named(0xC0);
  static EFI_PEI_NOTIFY_DESCRIPTOR Notify = {
      EFI_PEI_PPI_DESCRIPTOR_NOTIFY_DISPATCH | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &Watched,
      [](EFI_PEI_SERVICES **, EFI_PEI_NOTIFY_DESCRIPTOR *, VOID *) -> EFI_STATUS {
        Events->push_back("notified");
        return EFI_SUCCESS;
      }};
  ASSERT_EQ(Bed.Services()->NotifyPpi(Bed.Handle(), &Notify), EFI_SUCCESS);
  Log.Actions[1] = [&](auto, EFI_PEI_SERVICES **Handle) {
    Shelf.Install(Handle, 0xC0);
    Seen.push_back("1 installed");
  };
  Log.Actions[2] = [&](auto, auto) { Seen.push_back("2 ran"); };
  peihost::Volume Layout;
  Layout.Files = {Peim(1), Peim(2)};
  peihost::HostVolume Boot(Layout);

  EXPECT_EQ(RunDispatcher(Boot), EFI_NOT_FOUND);
  // The callback waits until PEIM 1 has returned, although the PPI went in during its run, and it
  // is served before PEIM 2 starts.
  EXPECT_EQ(Seen, (std::vector<std::string>{"1 installed", "notified", "2 ran"}));
}

// One answer of the security PPI, and whether the judged PEIM may run after it.
struct Verdict {
  const char *Name;
  BOOLEAN Defer;
  EFI_STATUS Status;
  bool Runs;
};

// Authenticate has no context of its own, so the current answer and the list of judged files are
// static. Both must be set afresh before each run, or a case would see the one before it.
class SecurityVerdict : public Dispatch, public testing::WithParamInterface<Verdict> {
 protected:
  static inline const Verdict *Current;
  static inline std::vector<uint32_t> Judged;
  static EFI_STATUS EFIAPI Authenticate(EFI_PEI_SERVICES **, PEI_SECURITY_PPI *, UINT32,
                                        EFI_FFS_FILE_HEADER *File, BOOLEAN *Defer) {
    Judged.push_back(File->Name.Data1);
    // Only file 0xC gets the answer under test. Everything else is accepted, so A can be held back
    // only by its dependency.
    if (File->Name.Data1 != 0xC) {
      *Defer = FALSE;
      return EFI_SUCCESS;
    }
    *Defer = Current->Defer;
    return Current->Status;
  }
  static inline PEI_SECURITY_PPI Security = {Authenticate};
};

// The PEIM that installs the security PPI is not judged: the core takes the PPI up
// in a dispatch notification, after that PEIM returns. A refused PEIM is marked as
// run, so it is never judged again, and its pass counts as progress.
TEST_P(SecurityVerdict, RefusedPeimIsMarkedAndNeverTriedAgain) {
  Current = &GetParam();
  Judged.clear();
  dispatchtest::CountLookups(Bed.Private());
  peihost::Volume Layout;
  Layout.Files = {Peim(0x5), Peim(0xA, "gTestPpiB"), Peim(0xC)};
  Log.Actions[0x5] = [this](auto, EFI_PEI_SERVICES **Handle) {
    EFI_PEI_PPI_DESCRIPTOR *Descriptor = Shelf.Ppi(0, &Security);
    Descriptor->Guid = GuidPtr(gPeiSecurityPpiGuid);
    EXPECT_EQ((*Handle)->InstallPpi(Handle, Descriptor), EFI_SUCCESS);
  };
  // A refused 0xC never runs, and its action with it (the order below shows it).
  if (GetParam().Runs) {
    InstallsPpi(0xC, PPI_B);
  }
  peihost::HostVolume Boot(Layout);

  EXPECT_EQ(RunDispatcher(Boot), EFI_NOT_FOUND);
  if (GetParam().Runs) {
    EXPECT_EQ(Log.Order(), (Order{0x5, 0xC, 0xA}));
    // File 0x5 is missing here because the PPI was not yet in use when it started. A is judged in
    // the second pass, once 0xC has installed what it waits for.
    EXPECT_EQ(Judged, (Order{0xC, 0xA}));
    EXPECT_EQ(PostCodes16(Bed.Machine), (Codes{0x1001, 0x1002, 0x1003}));
  } else {
    EXPECT_EQ(Log.Order(), (Order{0x5}));
    EXPECT_EQ(Judged, (Order{0xC}));
    // A second pass looked at A's expression again.
    EXPECT_EQ(dispatchtest::LookupCounts()[PPI_B], 2);
    // The refused file still uses up a count and a code: 0x1002 goes out although 0xC is not
    // entered.
    EXPECT_EQ(PostCodes16(Bed.Machine), (Codes{0x1001, 0x1002}));
  }
  // 0xC is the third file, ordinal 2, so its bit is 0x4. It must be set whether the file ran or
  // was refused.
  EXPECT_EQ(Bed.Private().DispatchData.DispatchedPeims & 0x4u, 0x4u);
  // A refused file also leaves a closed measurement, since the helper checks the end time of each
  // entry it returns.
  EXPECT_EQ(PeimMeasurements(), GetParam().Runs ? (Order{0x5, 0xC, 0xA}) : (Order{0x5, 0xC}));
}

// Either Defer or EFI_SECURITY_VIOLATION is enough to refuse a file. Another error status without
// Defer, as in the third row, lets it run.
INSTANTIATE_TEST_SUITE_P(Answers, SecurityVerdict,
                         testing::Values(Verdict{"Deferred", TRUE, EFI_SUCCESS, false},
                                         Verdict{"Accepted", FALSE, EFI_SUCCESS, true},
                                         Verdict{"ErrorButNotDeferred", FALSE, EFI_NOT_FOUND, true},
                                         Verdict{"ViolationStatus", FALSE, EFI_SECURITY_VIOLATION,
                                                 false}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// A Find-FV PPI that numbers the boot volume 0 and a second volume 1.
struct TwoVolumeFinder {
  // Must stay the first member: Find receives only the address of the PPI and casts it back to the
  // whole finder.
  PEI_FIND_FV_PPI Ppi = {Find};
  EFI_FIRMWARE_VOLUME_HEADER *Volumes[2] = {};
  std::vector<UINT8> Numbers;
  bool Advance = true;

  static EFI_STATUS EFIAPI Find(PEI_FIND_FV_PPI *This, EFI_PEI_SERVICES **, UINT8 *Number,
                                EFI_FIRMWARE_VOLUME_HEADER **Fv) {
    auto *Self = reinterpret_cast<TwoVolumeFinder *>(This);
    // Noted before the range check, so the list also shows the query that ends the search.
    Self->Numbers.push_back(*Number);
    if (*Number >= 2) {
      return EFI_NOT_FOUND;
    }
    *Fv = Self->Volumes[*Number];
    // Without the step the caller's number stays at 0 and the same volume is reported again on
    // each call.
    if (Self->Advance) {
      (*Number)++;
    }
    return EFI_SUCCESS;
  }
};
// Keeps the cast in Find valid if members are ever moved.
static_assert(offsetof(TwoVolumeFinder, Ppi) == 0);

// Ordinals run on from the boot volume into the next; the boot volume, which the
// PPI also reports, is searched once per pass; each pass asks from number 0.
TEST_F(Dispatch, FurtherVolumesComeFromTheFindFvPpi) {
  peihost::Volume BootSpec, SecondSpec;
  BootSpec.Files = {Peim(1), Peim(2, "gTestPpiB")};
  SecondSpec.Files = {Peim(3), Peim(4)};
  peihost::HostVolume Boot(BootSpec), Second(SecondSpec);
  TwoVolumeFinder Finder;
  Finder.Volumes[0] = Boot.Header();
  Finder.Volumes[1] = Second.Header();
  Log.Actions[1] = [&](auto, EFI_PEI_SERVICES **Handle) {
    EFI_PEI_PPI_DESCRIPTOR *Descriptor = Shelf.Ppi(0, &Finder.Ppi);
    Descriptor->Guid = GuidPtr(gPeiFindFvPpiGuid);
    EXPECT_EQ((*Handle)->InstallPpi(Handle, Descriptor), EFI_SUCCESS);
  };
  InstallsPpi(4, PPI_B);

  EXPECT_EQ(RunDispatcher(Boot), EFI_NOT_FOUND);
  // The first pass runs 1, leaves 2 waiting, then goes on to 3 and 4 in the second volume. PEIM 4
  // installs the PPI, so the second pass runs 2 last.
  EXPECT_EQ(Log.Order(), (Order{1, 3, 4, 2}));
  // Each pass asks for 0 and 1 and is turned away at 2. Two rounds are expected: after the second
  // pass nothing is left waiting.
  EXPECT_EQ(Finder.Numbers, (std::vector<UINT8>{0, 1, 2, 0, 1, 2}));
  // Two files from each volume take ordinals 0 to 3 in one shared map, giving 0xF.
  EXPECT_EQ(Bed.Private().DispatchData.DispatchedPeims, 0xFu);
  EXPECT_EQ(PostCodes16(Bed.Machine), (Codes{0x1001, 0x1002, 0x1003, 0x1004}));
}

TEST_F(Dispatch, FindFvPpiThatNeverAdvancesEndsThePass) {
  peihost::Volume Layout;
  Layout.Files = {Peim(1)};
  peihost::HostVolume Boot(Layout);
  TwoVolumeFinder Finder;
  Finder.Volumes[0] = Boot.Header();
  Finder.Advance = false;
  EFI_PEI_PPI_DESCRIPTOR *Descriptor = Shelf.Ppi(0, &Finder.Ppi);
  Descriptor->Guid = GuidPtr(gPeiFindFvPpiGuid);
  ASSERT_EQ(Bed.Services()->InstallPpi(Bed.Handle(), Descriptor), EFI_SUCCESS);

  EXPECT_EQ(RunDispatcher(Boot), EFI_NOT_FOUND);
  EXPECT_EQ(Log.Order(), Order{1});
  // The number has 8 bits and thus 256 values, which sets the upper limit for the queries. Without
  // some limit the pass would ask for ever.
  EXPECT_LE(Finder.Numbers.size(), 256u);
}

// A volume the Find-FV PPI reports again later in the same pass, not right after
// itself, is passed over like the boot volume: its PEIMs get no second ordinal, so
// none of them runs twice.
TEST_F(Dispatch, AVolumeReportedTwiceInAPassIsSearchedOnce) {
  peihost::Volume BootSpec, SecondSpec, ThirdSpec;
  BootSpec.Files = {Peim(1)};
  SecondSpec.Files = {Peim(3), Peim(4, "gTestPpiB")};
  ThirdSpec.Files = {Peim(5)};
  peihost::HostVolume Boot(BootSpec), Second(SecondSpec), Third(ThirdSpec);
  struct Finder {
    PEI_FIND_FV_PPI Ppi = {Find};
    EFI_FIRMWARE_VOLUME_HEADER *Volumes[4] = {};
    std::vector<UINT8> Numbers;
    static EFI_STATUS EFIAPI Find(PEI_FIND_FV_PPI *This, EFI_PEI_SERVICES **, UINT8 *Number,
                                  EFI_FIRMWARE_VOLUME_HEADER **Fv) {
      auto *Self = reinterpret_cast<Finder *>(This);
      Self->Numbers.push_back(*Number);
      if (*Number >= 4) {
        return EFI_NOT_FOUND;
      }
      *Fv = Self->Volumes[(*Number)++];
      return EFI_SUCCESS;
    }
  } Reports;
  Reports.Volumes[0] = Boot.Header();
  Reports.Volumes[1] = Second.Header();
  Reports.Volumes[2] = Third.Header();
  Reports.Volumes[3] = Second.Header();
  Shelf.InstallAs(Bed.Handle(), gPeiFindFvPpiGuid, &Reports.Ppi);
  InstallsPpi(5, PPI_B);

  EXPECT_EQ(RunDispatcher(Boot), EFI_NOT_FOUND);
  // PEIM 4 waits in the first pass until 5, in the third volume, installs the PPI, and runs in the
  // second pass. A second search of its volume would give its files new ordinals with clear bits
  // and run 3 again.
  EXPECT_EQ(Log.Order(), (Order{1, 3, 5, 4}));
  // Number 3 is still asked for and answered in both passes; the repeated volume is skipped only
  // after it was reported.
  EXPECT_EQ(Reports.Numbers, (std::vector<UINT8>{0, 1, 2, 3, 4, 0, 1, 2, 3, 4}));
  EXPECT_EQ(Bed.Private().DispatchData.DispatchedPeims, 0xFu);
  EXPECT_EQ(PostCodes16(Bed.Machine), (Codes{0x1001, 0x1002, 0x1003, 0x1004}));
}

// A located PPI whose member the core would call counts as absent when that member
// is null, and so does a descriptor without an interface: the boot goes on as if
// the PPI had never been installed.
TEST_F(Dispatch, APpiWithoutItsMemberCountsAsAbsent) {
  static PEI_FIND_FV_PPI MemberlessFindFv = {nullptr};
  static PEI_SECURITY_PPI MemberlessSecurity = {nullptr};
  static PEI_FV_FILE_LOADER_PPI MemberlessLoader = {nullptr};
  struct Case {
    const char *Name;
    const EFI_GUID *Guid;
    VOID *Interface;
  };
  const Case Cases[] = {
      {"find-fv", &gPeiFindFvPpiGuid, &MemberlessFindFv},
      {"find-fv descriptor", &gPeiFindFvPpiGuid, nullptr},
      {"security", &gPeiSecurityPpiGuid, &MemberlessSecurity},
      {"security descriptor", &gPeiSecurityPpiGuid, nullptr},
      {"loader", &gPeiFvFileLoaderPpiGuid, &MemberlessLoader},
      {"loader descriptor", &gPeiFvFileLoaderPpiGuid, nullptr},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    // Each row needs its own core, because an installed PPI would stay in the database for the
    // next row. The local log takes over from the fixture's for the same reason.
    coretest::CoreTestBed Fresh;
    Fresh.StartCoreServices();
    dispatchtest::PeimLog Runs;
    Shelf.InstallAs(Fresh.Handle(), *C.Guid, C.Interface);
    peihost::FfsFile NoImage;
    NoImage.Name = Named(0xE);
    NoImage.Sections.push_back(peihost::FfsRawSection({1, 2, 3, 4}));
    peihost::Volume Layout;
    Layout.Files = {Peim(1), NoImage, Peim(2)};
    peihost::HostVolume Boot(Layout);
    Fresh.Descriptor.BootFirmwareVolume = peihost::HostAddress(Boot.Header());
    InitDispatchData(Fresh.Handle(), nullptr, &Fresh.Descriptor);

    EFI_FIRMWARE_VOLUME_HEADER *Fv = nullptr;
    // Volume 1 would have to come from the Find-FV PPI, so asking for it also tries the service
    // outside the dispatcher.
    EXPECT_EQ(Fresh.Services()->FfsFindNextVolume(Fresh.Handle(), 1, &Fv), EFI_NOT_FOUND);
    EXPECT_EQ(DispatchPeims(&Fresh.Descriptor, &Fresh.Private(), &Fresh.Private().DispatchData),
              EFI_NOT_FOUND);
    EXPECT_EQ(Runs.Order(), (Order{1, 2}));
    EXPECT_EQ(Fresh.Private().SecurityPpi, nullptr);
    // PEIMs 1 and 2 hold ordinals 0 and 2, which gives 0x5. The file without an image, ordinal 1,
    // stays unmarked in the loader rows too.
    EXPECT_EQ(Fresh.Private().DispatchData.DispatchedPeims, 0x5u);
  }
}

// The record the dispatcher leaves in its HOB says, for each PEIM file of the last
// pass, what became of it, and for each volume where its file search stopped.
TEST_F(Dispatch, TheRecordSaysWhatBecameOfEachPeimAndWhereEachSearchStopped) {
  // Refuses file 6 and accepts the others. It is installed by PEIM 1 and so judges only the files
  // after that one.
  static PEI_SECURITY_PPI Security = {[](EFI_PEI_SERVICES **, PEI_SECURITY_PPI *, UINT32,
                                         EFI_FFS_FILE_HEADER *File, BOOLEAN *Defer) -> EFI_STATUS {
    *Defer = File->Name.Data1 == 6;
    return EFI_SUCCESS;
  }};
  peihost::FfsFile InvalidDepex = Peim(3);
  // The section goes in front of the image, and its single byte 0x08 is an expression the core
  // must report as invalid, not merely as unmet.
  InvalidDepex.Sections.insert(InvalidDepex.Sections.begin(), peihost::FfsDepexCodeSection({0x08}));
  peihost::FfsFile NoImage;
  NoImage.Name = Named(4);
  NoImage.Sections.push_back(peihost::FfsRawSection({1, 2, 3, 4}));
  peihost::Volume BootSpec, SecondSpec;
  BootSpec.Files = {Peim(1), Peim(2, "gTestPpiB"), InvalidDepex, NoImage, Peim(5, "TRUE"), Peim(6)};
  SecondSpec.Files = {Peim(7), Peim(8), Peim(9)};
  peihost::HostVolume Boot(BootSpec), Second(SecondSpec);
  // File 5's dependency section claims to reach past its file.
  reinterpret_cast<EFI_COMMON_SECTION_HEADER *>(Boot.File(4) + 1)->Size[2] = 0x7F;
  // File 8's header no longer sums to zero: the search of the second volume ends.
  Second.File(1)->Type ^= 0x80;
  TwoVolumeFinder Finder;
  Finder.Volumes[0] = Boot.Header();
  Finder.Volumes[1] = Second.Header();
  Log.Actions[1] = [&](auto, EFI_PEI_SERVICES **Handle) {
    Shelf.InstallAs(Handle, gPeiFindFvPpiGuid, &Finder.Ppi);
    Shelf.InstallAs(Handle, gPeiSecurityPpiGuid, &Security);
  };

  EXPECT_EQ(RunDispatcher(Boot), EFI_NOT_FOUND);
  // 1 and 7 are the only files with nothing in their way. 9 is sound, but the search of its volume
  // has already stopped at 8.
  EXPECT_EQ(Log.Order(), (Order{1, 7}));
  auto *Record = Bed.GuidHobData<PEI_DISPATCH_RECORD>(gPeiDispatchRecordHobGuid);
  ASSERT_NE(Record, nullptr);
  struct Expected {
    EFI_FFS_FILE_HEADER *File;
    UINT8 Outcome;
    UINT32 Status;
  };
  // Listed by ordinal: the boot volume's six files take 0 to 5, and file 7 follows as 6. Files 8
  // and 9 get no entry, because the search ends before either is handed to the dispatcher.
  const Expected Files[] = {
      {Boot.File(0), PEI_PEIM_RAN, 0},
      {Boot.File(1), PEI_PEIM_DEPEX_NOT_MET, 0},
      {Boot.File(2), PEI_PEIM_DEPEX_INVALID, 0},
      {Boot.File(3), PEI_PEIM_NO_ENTRY_POINT, EFI_NOT_FOUND},
      {Boot.File(4), PEI_PEIM_SECTIONS_DAMAGED, 0},
      {Boot.File(5), PEI_PEIM_REFUSED, 0},
      {Second.File(0), PEI_PEIM_RAN, 0},
  };
  ASSERT_EQ(Record->FileCount, std::size(Files));
  for (UINT32 Ordinal = 0; Ordinal < std::size(Files); Ordinal++) {
    SCOPED_TRACE(Ordinal);
    EXPECT_EQ(Record->Files[Ordinal].Address, peihost::HostAddress(Files[Ordinal].File));
    EXPECT_EQ(Record->Files[Ordinal].Outcome, Files[Ordinal].Outcome);
    EXPECT_EQ(Record->Files[Ordinal].Status, Files[Ordinal].Status);
  }
  EXPECT_EQ(Record->FilesBeyondMap, 0u);
  EXPECT_EQ(Record->MigrationStatus, 0u);
  ASSERT_EQ(Record->VolumeCount, 2u);
  EXPECT_EQ(Record->Volumes[0].Address, peihost::HostAddress(Boot.Header()));
  EXPECT_EQ(Record->Volumes[0].EndKind, FFS_SEARCH_END_OF_VOLUME);
  EXPECT_EQ(Record->Volumes[1].Address, peihost::HostAddress(Second.Header()));
  EXPECT_EQ(Record->Volumes[1].EndKind, FFS_SEARCH_FILE_ENDS_WALK);
  EXPECT_EQ(Record->Volumes[1].EndCheck, FvFileBadChecksum);
  // The offset names the file that stopped the search, the one with the changed header, not the
  // last good one before it.
  EXPECT_EQ(Record->Volumes[1].EndOffset, Second.FileOffset(1));
}

// One volume size, with the number of files expected to run and of limit assertions expected over
// all passes.
struct PassSize {
  uint32_t Files;
  bool FirstWaitsForOrdinal63;
  size_t Runs;
  size_t Asserts;
};

class ManyPeims : public Dispatch, public testing::WithParamInterface<PassSize> {};

// The run map has 64 bits and the ordinal 8: past 40 files the design limit is
// reported at the end of each pass, past 64 the extra files never run, and no file
// runs twice or shares another's bit.
TEST_P(ManyPeims, EachRunsOnceWithinTheMap) {
  const PassSize &Case = GetParam();
  peihost::Volume Layout;
  for (uint32_t Index = 0; Index < Case.Files; Index++) {
    Layout.Files.push_back(
        Peim(0x100 + Index, Index == 0 && Case.FirstWaitsForOrdinal63 ? "gTestPpiB" : ""));
  }
  if (Case.FirstWaitsForOrdinal63) {
    // The file at ordinal 63 owns the last bit of the map. Making it release the first file forces
    // a second pass with the map full.
    InstallsPpi(0x100 + 63, PPI_B);
  }
  peihost::HostVolume Boot(Layout);

  EXPECT_EQ(RunDispatcher(Boot), EFI_NOT_FOUND);
  std::vector<uint32_t> Ran = Log.Order();
  // In the two-pass case the first file runs last, so the names are sorted before comparing.
  // Duplicates remain and would still fail the test.
  std::sort(Ran.begin(), Ran.end());
  std::vector<uint32_t> Expected;
  for (uint32_t Index = 0; Index < Case.Runs; Index++) {
    Expected.push_back(0x100 + Index);
  }
  EXPECT_EQ(Ran, Expected);
  const dispatchtest::ReportedAssert Limit{"Foundation/Core/Pei/Dispatcher/Dispatcher", 413,
                                           "DispatchData->CurrentPeim < 40"};
  // Round brackets build a vector of Case.Asserts copies of Limit, so a count of 0 gives an empty
  // list.
  EXPECT_EQ(dispatchtest::ReportedAsserts(), std::vector(Case.Asserts, Limit));
}

// 39 files stay under the limit, while 40 break CurrentPeim < 40 once. With 300 files an 8-bit
// ordinal would wrap at 256 back to 0 and meet used bits again; two passes over them report the
// limit twice.
INSTANTIATE_TEST_SUITE_P(Files, ManyPeims,
                         testing::Values(PassSize{39, false, 39, 0}, PassSize{40, false, 40, 1},
                                         PassSize{64, false, 64, 1}, PassSize{70, false, 64, 1},
                                         PassSize{300, true, 64, 2}),
                         [](const auto &Info) {
                           return std::to_string(Info.param.Files) +
                                  (Info.param.FirstWaitsForOrdinal63 ? "TwoPasses" : "");
                         });

TEST_F(Dispatch, FailedMigrationReturnsItsStatusOnTheOldStack) {
  static int PreMigrationCalls = 0;
  static PEI_PRE_MIGRATION_PPI PreMigration = {[](EFI_PEI_SERVICES **) -> EFI_STATUS {
    PreMigrationCalls++;
    return EFI_SUCCESS;
  }};
  EFI_PEI_PPI_DESCRIPTOR *Descriptor = Shelf.Ppi(0, &PreMigration);
  Descriptor->Guid = GuidPtr(gPeiPreMigrationPpiGuid);
  ASSERT_EQ(Bed.Services()->InstallPpi(Bed.Handle(), Descriptor), EFI_SUCCESS);
  // The PEIM "installs memory" and leaves no room for the private data's copy.
  Log.Actions[1] = [](auto, EFI_PEI_SERVICES **Handle) {
    VOID *Hob;
    // Fills the HOB area with ever smaller blocks, from 0xFFF8 bytes down to 15, asking for each
    // size until it fails. What is left cannot hold a copy of the private data.
    for (UINT16 Length = 0xFFF8; Length >= 8; Length /= 2) {
      while (CreateHob(Handle, EFI_HOB_TYPE_PEI_MEMORY_POOL, Length, &Hob) == EFI_SUCCESS) {
      }
    }
    // Asks for the move to the new stack, which the dispatcher attempts once this PEIM has
    // returned.
    PeiCoreGetPrivate(Handle)->SwitchStackPending = TRUE;
  };
  peihost::Volume Layout;
  Layout.Files = {Peim(1), Peim(2)};
  peihost::HostVolume Boot(Layout);

  // The failure ends the dispatch at once and its status comes back in place of the usual
  // EFI_NOT_FOUND, so PEIM 2 is not reached.
  EXPECT_EQ(RunDispatcher(Boot), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Log.Order(), Order{1});
  // The copy of the private data comes before the pre-migration call, so a copy that fails must
  // leave the PPI uncalled.
  EXPECT_EQ(PreMigrationCalls, 0);
  EXPECT_EQ(Bed.FindGuidHob(gCorePrivateHobGuid), nullptr);
}

// The core goes on towards the hand-off after a move that failed, and then finds
// no DXE IPL either; the failure's own status code, carrying the status, tells
// the two apart.
TEST_F(Dispatch, AFailedMoveReadsOtherwiseThanAMissingDxeIpl) {
  for (const bool MoveFails : {true, false}) {
    SCOPED_TRACE(MoveFails ? "the move fails" : "no move");
    coretest::CoreTestBed Fresh;
    // This bed has a PPI database of its own, so the recorder installed by the fixture does not
    // serve it.
    dispatchtest::InstallAssertRecorder(Fresh.Handle());
    Fresh.StartCoreServices();
    dispatchtest::PeimLog Runs;
    if (MoveFails) {
      Runs.Actions[1] = [](auto, EFI_PEI_SERVICES **Handle) {
        VOID *Hob;
        for (UINT16 Length = 0xFFF8; Length >= 8; Length /= 2) {
          while (CreateHob(Handle, EFI_HOB_TYPE_PEI_MEMORY_POOL, Length, &Hob) == EFI_SUCCESS) {
          }
        }
        PeiCoreGetPrivate(Handle)->SwitchStackPending = TRUE;
      };
    }
    peihost::Volume Layout;
    Layout.Files = {Peim(0x30), Peim(1)};
    peihost::HostVolume Boot(Layout);
    Fresh.Descriptor.BootFirmwareVolume = peihost::HostAddress(Boot.Header());
    InitDispatchData(Fresh.Handle(), nullptr, &Fresh.Descriptor);
    // The re-entry pass after the first file, ordinal 0, installed memory.
    Fresh.Private().PeiMemoryInstalled = TRUE;
    // Bit 0 marks file 0x30 as already run. With CurrentPeim at 0, the re-entry goes on with
    // ordinal 1, which is why only PEIM 1 shows up in the order.
    Fresh.Private().DispatchData.DispatchedPeims = 1;
    Fresh.Private().DispatchData.CurrentPeimFile = Boot.File(0);
    // PeiCoreMain gets the prepared state as a separate object, the way a core started again
    // receives the data of the one before it.
    PEI_CORE_PRIVATE_DATA Copy = Fresh.Private();
    CORE_START_RECORD Record{};
    Record.StartupDescriptor = &Fresh.Descriptor;
    // Cleared right before the call, so the lists hold only what PeiCoreMain itself reports.
    dispatchtest::ReportedStatusCodes().clear();
    dispatchtest::ReportedAsserts().clear();

    // Status and assertion are the same in both cases, so a caller could not tell them apart by
    // these.
    EXPECT_EQ(PeiCoreMain(&Record, &Copy), EFI_NOT_FOUND);
    EXPECT_EQ(Runs.Order(), Order{1});
    const dispatchtest::ReportedAssert NoIpl{"Foundation/Core/Pei/PeiMain/PeiMain", 424,
                                             "!(((INTN) (Status)) < 0)"};
    EXPECT_EQ(dispatchtest::ReportedAsserts(), std::vector{NoIpl});
    std::vector<dispatchtest::ReportedStatusCode> Errors;
    for (const auto &Code : dispatchtest::ReportedStatusCodes()) {
      // Assertions are checked above. Whatever else was reported is kept, so an unexpected code of
      // another type fails the test as well.
      if (Code.Type != 0x90000002) {
        Errors.push_back(Code);
      }
    }
    if (!MoveFails) {
      EXPECT_TRUE(Errors.empty());
      continue;
    }
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0].Type, 0x80000002u);
    EXPECT_EQ(Errors[0].Value, 0x03021001u);
    // The 24 bytes are a 20-byte header and a 4-byte status. In the header the GUID starts at byte
    // 4, after the two 16-bit sizes, and the status follows at byte 20.
    ASSERT_EQ(Errors[0].Data.size(), 24u);
    EXPECT_EQ(std::memcmp(Errors[0].Data.data() + 4, &gPeiCoreStatusDataGuid, 16), 0);
    UINT32 Status;
    std::memcpy(&Status, Errors[0].Data.data() + 20, sizeof(Status));
    EXPECT_EQ(Status, EFI_OUT_OF_RESOURCES);
  }
}

TEST_F(Dispatch, PrivateDataIsCopiedIntoItsHob) {
  // A value other than the initial 0 shows that the live state is copied, not a fresh one.
  Bed.Private().DispatchData.CurrentPeim = 7;
  PEI_CORE_PRIVATE_DATA *Copy = nullptr;
  ASSERT_EQ(SaveCoreDataToHob(&Bed.Private(), &Copy), EFI_SUCCESS);
  EFI_HOB_GUID_TYPE *Hob = Bed.FindGuidHob(gCorePrivateHobGuid);
  ASSERT_NE(Hob, nullptr);
  EXPECT_EQ(reinterpret_cast<VOID *>(Hob + 1), Copy);
  // The length covers the 24-byte HOB header and the data, rounded up to a multiple of 8. For 100
  // bytes of data that would be (100 + 24 + 7) & ~7 = 128.
  EXPECT_EQ(Hob->Header.HobLength, (sizeof(PEI_CORE_PRIVATE_DATA) + 24 + 7) & ~7u);
  // Compares byte for byte, so pointers in the copy still have their old values at this stage.
  EXPECT_EQ(std::memcmp(Copy, &Bed.Private(), sizeof(PEI_CORE_PRIVATE_DATA)), 0);
}

TEST_F(Dispatch, DispatchStateOnEachPass) {
  // A zeroed header will do, because only its address is compared and no file is searched for.
  EFI_FIRMWARE_VOLUME_HEADER Boot{};
  Bed.Descriptor.BootFirmwareVolume = peihost::HostAddress(&Boot);
  InitDispatchData(Bed.Handle(), nullptr, &Bed.Descriptor);
  EXPECT_EQ(Bed.Private().DispatchData.BootFv, &Boot);
  EXPECT_EQ(Bed.Private().DispatchData.CurrentFv, &Boot);
  EXPECT_EQ(Bed.Private().DispatchData.CurrentPeim, 0);

  // The copy was taken while the memory PEIM, ordinal 5, was current.
  PEI_CORE_PRIVATE_DATA Old = Bed.Private();
  Old.DispatchData.CurrentPeim = 5;
  InitDispatchData(Bed.Handle(), &Old, &Bed.Descriptor);
  // The new core starts one past the saved ordinal, 5 + 1 = 6, so the PEIM that installed memory
  // is not met again in the resumed pass.
  EXPECT_EQ(Bed.Private().DispatchData.CurrentPeim, 6);
}

}  // namespace
