// The stand-in DXE IPL's report: what it prints for a sound HOB list, and that a
// damaged list ends the run with a failure value instead of a report read from
// garbage.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "DispatchRecordHob.h"
#include "FakePeiServices.h"
#include "Foundation/Library/FwVol/FwVolRules.h"
#include "Foundation/Library/Pei/PeiLib/Perf.h"
#include "Guids.h"
#include "Q35FlashMap.h"
#include "modules/DxeIpl/DxeIpl.h"
#include "sim/SimMachine.h"
#include "tests/helpers/AgentBlockBed.h"
#include "tools/base/GuidText.h"
#include "tools/image/volume/HostImage.h"
#include "tools/image/volume/HostVolume.h"

namespace {

// A HOB list in host memory laid out as the core leaves it after migration.
class HobList {
 public:
  // 0x2000 zeroed bytes, held as 64-bit words so that HOBs start on 8-byte boundaries. Fields that
  // no test sets therefore read as zero, and the hand-off table is the first HOB because it is
  // added here.
  HobList() : Storage(0x2000 / 8, 0) {
    HandOff = Add<EFI_HOB_HANDOFF_INFO_TABLE>(EFI_HOB_TYPE_HANDOFF);
    HandOff->Version = 9;
  }

  // Places a HOB at the current end of the list and moves Used on by Length. Nothing is
  // range-checked: callers keep the total within the 0x2000 bytes and pass lengths that are
  // multiples of 8, or the next header is misaligned.
  template <typename Hob>
  Hob *Add(uint16_t Type, uint16_t Length = sizeof(Hob)) {
    auto *Header = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(Base() + Used);
    Header->HobType = Type;
    Header->HobLength = Length;
    Used += Length;
    return reinterpret_cast<Hob *>(Header);
  }

  // HobLength covers header and data, rounded up to 8. For 0x1D4 data bytes: 0x18 + 0x1D4 = 0x1EC,
  // which becomes 0x1F0. The report can see just the rounded length, so it gives the data size as
  // 0x1D8.
  EFI_HOB_GUID_TYPE *AddGuid(const EFI_GUID &Name, uint16_t DataSize) {
    auto *Hob = Add<EFI_HOB_GUID_TYPE>(EFI_HOB_TYPE_GUID_EXTENSION,
                                       (uint16_t)((sizeof(EFI_HOB_GUID_TYPE) + DataSize + 7) & ~7));
    Hob->Name = Name;
    return Hob;
  }

  // The end HOB and the hand-off table's bookkeeping.
  void Finish() {
    // Must be the last Add, since the free-memory bottom is set to the end HOB's address plus its
    // 8 bytes.
    auto *End = Add<EFI_HOB_GENERIC_HEADER>(EFI_HOB_TYPE_END_OF_HOB_LIST);
    // Addresses go through 32 bits, so they are right only while the storage lies below 4 GiB.
    const uint32_t List = (uint32_t)(uintptr_t)Base();
    HandOff->EfiEndOfHobList = (uint32_t)(uintptr_t)End;
    HandOff->EfiFreeMemoryBottom = HandOff->EfiEndOfHobList + 8;
    HandOff->EfiFreeMemoryTop = List + Storage.size() * 8;
    HandOff->EfiMemoryTop = HandOff->EfiFreeMemoryTop;
    HandOff->EfiMemoryBottom = List;
  }

  uint8_t *Base() { return reinterpret_cast<uint8_t *>(Storage.data()); }
  template <typename Hob>
  Hob *At(uint32_t Offset) {
    return reinterpret_cast<Hob *>(Base() + Offset);
  }

  // HandOff and the addresses Finish writes point into this buffer. Moving a HobList hands the
  // buffer over and keeps them right; a copy would still refer to the original's storage.
  std::vector<uint64_t> Storage;
  uint32_t Used = 0;
  EFI_HOB_HANDOFF_INFO_TABLE *HandOff;
};

// Offsets of HOBs the damage cases reach into. They follow from the order and lengths in
// BootLikeList and must change with it: the stack HOB comes after the 0x38-byte hand-off table.
constexpr uint32_t StackOffset = 0x38;
constexpr uint32_t PerfOffset = StackOffset + 0x30;
// Skips the performance table, private copy, pool, unnamed pages and resource HOB, in that order:
// 0x68 + 0x990 + 0x1F0 + 0x18 + 0x30 + 0x30 = 0xC60.
constexpr uint32_t RecordOffset = PerfOffset + 0x990 + 0x1F0 + 0x18 + 0x30 + 0x30;

// The list a boot leaves: stack, performance table with three records, private
// copy, a pool, unnamed pages, a resource HOB the report does not know.
HobList BootLikeList() {
  HobList List;
  auto *Stack = List.Add<EFI_HOB_MEMORY_ALLOCATION>(EFI_HOB_TYPE_MEMORY_ALLOCATION);
  Stack->Name = gEfiHobMemoryAllocStackGuid;
  Stack->MemoryBaseAddress = 0x01000000;
  Stack->MemoryLength = 0x20000;
  Stack->MemoryType = 7;

  auto *PerfHob = List.AddGuid(gPeiPerformanceHobGuid, sizeof(PERF_MARK_TABLE));
  auto *Table = reinterpret_cast<PERF_MARK_TABLE *>(PerfHob + 1);
  // NumberOfEntries starts at zero from the cleared storage and counts up with each mark.
  auto Mark = [&](const char *Token, const EFI_GUID &Name, uint64_t Start, uint64_t End) {
    PERF_MARK &Entry = Table->Entries[Table->NumberOfEntries++];
    Entry.StartTimeStamp = Start;
    Entry.EndTimeStamp = End;
    Entry.Name = Name;
    // Widens at most 7 characters, which "PostMem" fills exactly. Shorter tokens end in the zeros
    // already there.
    for (int Index = 0; Index < 7 && Token[Index] != 0; Index++) {
      Entry.Token[Index] = (CHAR16)Token[Index];
    }
  };
  Mark("PreMem", EFI_GUID{}, 1000000, 3000000);  // 2,000,000 ticks
  // 200,000 ticks, which is 100 microseconds at the 2000 ticks per microsecond that RunHandOff
  // sets.
  Mark("PEIM", gQ35MemoryInitFileGuid, 2000000, 2200000);
  Mark("PostMem", EFI_GUID{}, 3000000, 0);  // still open

  auto *Copy = List.AddGuid(gCorePrivateHobGuid, 0x1D4);
  *reinterpret_cast<uint32_t *>(Copy + 1) = 0x43696550;
  List.Add<EFI_HOB_GENERIC_HEADER>(EFI_HOB_TYPE_PEI_MEMORY_POOL, 0x18);
  auto *Pages = List.Add<EFI_HOB_MEMORY_ALLOCATION>(EFI_HOB_TYPE_MEMORY_ALLOCATION);
  // Name is left zero, so the report has to print an all-zero GUID without a symbolic name.
  Pages->MemoryBaseAddress = 0x0FFFE000;
  Pages->MemoryLength = 0x2000;
  Pages->MemoryType = EFI_BOOT_SERVICES_DATA;
  List.Add<EFI_HOB_GENERIC_HEADER>(EFI_HOB_TYPE_RESOURCE_DESCRIPTOR, 0x30);
  // A dispatch that met no PEIM and searched no volume: nothing left behind.
  List.AddGuid(gPeiDispatchRecordHobGuid, sizeof(PEI_DISPATCH_RECORD));
  List.Finish();
  return List;
}

// Adding 1 to the HOB pointer steps over the GUID HOB header to its data. It holds for lists laid
// out by BootLikeList, as RecordOffset is fixed.
PEI_DISPATCH_RECORD *RecordOf(HobList &List) {
  return reinterpret_cast<PEI_DISPATCH_RECORD *>(List.At<EFI_HOB_GUID_TYPE>(RecordOffset) + 1);
}

struct ReportRun {
  sim::RunResult Result;
  std::string Output;
  std::vector<std::string> Lines;
};

// CoreList is what the core's GetHobList answers; normally the list handed over.
ReportRun RunHandOff(const void *Hobs, const void *CoreList) {
  sim::Machine Machine;
  test_support::AgentBlockBed Agent(Machine, {.Unlocked = false});  // the hand-off goes through it
  Machine.EnableAcpi();  // the reset vector did this on the real board
  Machine.TscPerMicrosecond = 2000;
  FakePeiServices Services;
  Services.BootMode = 0x11;
  Services.HobList = const_cast<void *>(CoreList);
  ReportRun Run{};
  if (DxeIplEntry(nullptr, Services.Handle()) != EFI_SUCCESS ||
      Services.InstalledPpis.size() != 1) {
    ADD_FAILURE() << "the DXE IPL PPI was not installed";
    return Run;
  }
  auto *Ppi = static_cast<EFI_DXE_IPL_PPI *>(Services.InstalledPpis[0]->Ppi);

  Run.Result = Machine.Run([&] { Ppi->Entry(Ppi, Services.Handle(), const_cast<void *>(Hobs)); });
  Run.Output = Machine.SerialOutput();
  std::istringstream Stream(Run.Output);
  for (std::string Line; std::getline(Stream, Line);) {
    if (!Line.empty() && Line.back() == '\r') {
      Line.pop_back();
    }
    Run.Lines.push_back(Line);
  }
  return Run;
}

// Keeps the printed order. A line shorter than the prefix simply does not match.
std::vector<std::string> LinesStartingWith(const ReportRun &Run, const std::string &Prefix) {
  std::vector<std::string> Found;
  for (const std::string &Line : Run.Lines) {
    if (Line.compare(0, Prefix.size(), Prefix) == 0) {
      Found.push_back(Line);
    }
  }
  return Found;
}

// The same pointer is given as the list and as the core's answer, so the run must get through to
// the end and exit with the success value.
TEST(HandOffReport, ReportsEveryHobThePerformanceRecordsAndTheBootMode) {
  HobList List = BootLikeList();
  const ReportRun Run = RunHandOff(List.Base(), List.Base());

  EXPECT_EQ(Run.Result.End, sim::RunEnd::DebugExit);
  EXPECT_EQ(Run.Result.ExitValue, DXE_IPL_EXIT_SUCCESS);
  char Announced[64];
  std::snprintf(Announced, sizeof(Announced), "dxe-ipl: hand-off with the HOB list at 0x%08x",
                (unsigned)reinterpret_cast<uintptr_t>(List.Base()));
  ASSERT_FALSE(Run.Lines.empty());
  EXPECT_EQ(Run.Lines.front(), Announced);

  const auto Hobs = LinesStartingWith(Run, "hob ");
  // Eight HOBs from BootLikeList, counting the hand-off table its constructor adds, plus the end
  // HOB.
  ASSERT_EQ(Hobs.size(), 9u) << Run.Output;
  // Matched by pattern because the addresses depend on where the host put the storage.
  EXPECT_TRUE(std::regex_match(
      Hobs[0],
      std::regex("hob 0 type=0x0001 hob-length=0x0038 handoff version=9 "
                 "boot-mode=0x00000000 memory-top=0x[0-9A-F]{16} memory-bottom=0x[0-9A-F]{16} "
                 "free-top=0x[0-9A-F]{16} free-bottom=0x[0-9A-F]{16} end-of-list=0x[0-9A-F]{16}")))
      << Hobs[0];
  EXPECT_EQ(Hobs[1],
            "hob 1 type=0x0002 hob-length=0x0030 memory-allocation "
            "name=4ED4BF27-4092-42E9-807D-527B1D00C9BD(gEfiHobMemoryAllocStackGuid) "
            "base=0x0000000001000000 length=0x0000000000020000 memory-type=7");
  EXPECT_EQ(Hobs[2],
            "hob 2 type=0x0004 hob-length=0x0990 guid-extension "
            "name=10F432DE-DEEC-4631-80CD-47F65D8F80BB(gPeiPerformanceHobGuid) "
            "performance-table entries=3");
  EXPECT_EQ(Hobs[3],
            "hob 3 type=0x0004 hob-length=0x01F0 guid-extension "
            "name=D641A0F5-CB7C-4846-A380-1D01B4D9E3B9(gCorePrivateHobGuid) "
            "private-data-copy size=0x000001D8 signature=0x43696550");
  // The size is the HOB length less its 8-byte generic header: 0x18 - 8 = 0x10.
  EXPECT_EQ(Hobs[4], "hob 4 type=0x0007 hob-length=0x0018 memory-pool size=0x00000010");
  EXPECT_EQ(Hobs[5],
            "hob 5 type=0x0002 hob-length=0x0030 memory-allocation "
            "name=00000000-0000-0000-0000-000000000000 "
            "base=0x000000000FFFE000 length=0x0000000000002000 memory-type=4");
  EXPECT_EQ(Hobs[6], "hob 6 type=0x0003 hob-length=0x0030 other");
  // 0x3F0 less the 0x18 bytes of GUID HOB header gives the data size 0x3D8.
  EXPECT_EQ(Hobs[7],
            "hob 7 type=0x0004 hob-length=0x03F0 guid-extension "
            "name=85C97391-F6D1-405A-B5F3-53296B329EDB(gPeiDispatchRecordHobGuid) "
            "data-size=0x000003D8");
  EXPECT_EQ(Hobs[8], "hob 8 type=0xFFFF hob-length=0x0008 end-of-list");

  // The time-stamp counter runs at 2000 ticks per microsecond here.
  const auto Perf = LinesStartingWith(Run, "perf ");
  ASSERT_EQ(Perf.size(), 3u);
  // Groups are ordinal, token, file, start, end and duration. The duration is any non-blank text
  // because an open record has a word there, not a number.
  const std::regex Record(
      "perf (\\d+) token=(\\S*) file=(\\S+) start=0x([0-9A-F]{16}) end=0x([0-9A-F]{16}) "
      "duration-us=(\\S+)");
  std::smatch Match;
  // Match refers into the matched string, so Perf has to stay alive and unchanged while the groups
  // are read.
  ASSERT_TRUE(std::regex_match(Perf[0], Match, Record)) << Perf[0];
  EXPECT_EQ(Match[2], "PreMem");
  EXPECT_EQ(Match[3], "00000000-0000-0000-0000-000000000000");
  // 2,000,000 ticks at 2000 per microsecond make 1000, with 1 percent allowed either way.
  EXPECT_NEAR(std::stod(Match[6]), 1000, 10);
  ASSERT_TRUE(std::regex_match(Perf[1], Match, Record)) << Perf[1];
  EXPECT_EQ(Match[2], "PEIM");
  EXPECT_EQ(Match[3], "EF2750DA-5EE2-46C4-8988-1669267EFF92(MemoryInit)");
  EXPECT_NEAR(std::stod(Match[6]), 100, 1);
  ASSERT_TRUE(std::regex_match(Perf[2], Match, Record)) << Perf[2];
  // An end stamp of zero marks a record that was never closed, so no duration may be worked out
  // from it.
  EXPECT_EQ(Match[6], "open");

  EXPECT_EQ(LinesStartingWith(Run, "dispatch "),
            std::vector<std::string>{"dispatch files=0 not-run=0 beyond-run-map=0 volumes=0 "
                                     "volumes-not-searched=0 migration-status=0x00000000"});
  EXPECT_EQ(LinesStartingWith(Run, "boot-mode "),
            std::vector<std::string>{"boot-mode value=0x00000011"});
  EXPECT_EQ(Run.Lines.back(), "end of hand-off report: status=0x10");
}

// Each case damages the boot-like list in one way.
TEST(HandOffReport, DamagedListsEndTheRunWithAFailureValue) {
  using Damage = std::function<void(HobList &)>;
  // ExitValue names the check that must object first. Setting the end of the list to 4 GiB + 0x40
  // also breaks the free-memory rule, yet the end mismatch is what must be reported. The 0x40
  // would look like a small address if the upper half were dropped.
  const struct {
    const char *Name;
    Damage Apply;
    uint8_t ExitValue;
  } Cases[] = {
      {"first HOB not the hand-off table",
       [](HobList &L) { L.HandOff->Header.HobType = EFI_HOB_TYPE_MEMORY_ALLOCATION; },
       DXE_IPL_EXIT_MALFORMED_HOB},
      {"zero-length HOB",
       [](HobList &L) { L.At<EFI_HOB_GENERIC_HEADER>(StackOffset)->HobLength = 0; },
       DXE_IPL_EXIT_MALFORMED_HOB},
      {"length not a multiple of 8",
       [](HobList &L) { L.At<EFI_HOB_GENERIC_HEADER>(StackOffset)->HobLength = 0x2C; },
       DXE_IPL_EXIT_MALFORMED_HOB},
      {"allocation HOB too short",
       [](HobList &L) {
         // 0x18 + 0x18 is the old length 0x30, so the performance HOB is still found at 0x68 and
         // the short length is the one thing wrong.
         auto *Stack = L.At<EFI_HOB_GENERIC_HEADER>(StackOffset);
         Stack->HobLength = 0x18;
         // Keep the chain intact: an unknown HOB fills the rest.
         L.At<EFI_HOB_GENERIC_HEADER>(StackOffset + 0x18)->HobType =
             EFI_HOB_TYPE_RESOURCE_DESCRIPTOR;
         L.At<EFI_HOB_GENERIC_HEADER>(StackOffset + 0x18)->HobLength = 0x18;
       },
       DXE_IPL_EXIT_MALFORMED_HOB},
      {"free memory not just after the end HOB",
       [](HobList &L) { L.HandOff->EfiFreeMemoryBottom += 8; }, DXE_IPL_EXIT_MALFORMED_HOB},
      {"end HOB before the end the table gives",
       [](HobList &L) {
         // The walk now meets an end HOB at offset 0x68, while the table still gives offset
         // 0x1050.
         L.At<EFI_HOB_GENERIC_HEADER>(PerfOffset)->HobType = EFI_HOB_TYPE_END_OF_HOB_LIST;
       },
       DXE_IPL_EXIT_END_MISMATCH},
      {"table's end short of the real end",
       [](HobList &L) {
         // Both fields move together, so free memory still begins 8 bytes after the stated end and
         // that check passes. The stated end, 0x1020, now falls inside the dispatch record HOB.
         L.HandOff->EfiEndOfHobList -= 0x30;
         L.HandOff->EfiFreeMemoryBottom -= 0x30;
       },
       DXE_IPL_EXIT_END_MISMATCH},
      {"no end HOB where the table says",
       [](HobList &L) {
         // Turns the table's absolute address back into an offset for At. The table stays as it
         // was; just the HOB it points to stops being an end HOB.
         L.At<EFI_HOB_GENERIC_HEADER>((uint32_t)(L.HandOff->EfiEndOfHobList - (uintptr_t)L.Base()))
             ->HobType = EFI_HOB_TYPE_RESOURCE_DESCRIPTOR;
       },
       DXE_IPL_EXIT_END_MISMATCH},
      {"end of list outside the list",
       [](HobList &L) { L.HandOff->EfiEndOfHobList = 0x100000000ull + 0x40; },
       DXE_IPL_EXIT_END_MISMATCH},
      {"dispatch record with more volumes than it has room for",
       [](HobList &L) { RecordOf(L)->VolumeCount = PEI_DISPATCH_RECORD_VOLUMES + 1; },
       DXE_IPL_EXIT_MALFORMED_HOB},
      {"performance table entry count too large",
       [](HobList &L) {
         reinterpret_cast<PERF_MARK_TABLE *>(L.At<EFI_HOB_GUID_TYPE>(PerfOffset) + 1)
             ->NumberOfEntries = 51;
       },
       DXE_IPL_EXIT_MALFORMED_PERFORMANCE},
      {"performance HOB too short for its table",
       [](HobList &L) {
         // The filler takes the remaining 0x890 bytes, so the next HOB is still at 0x9F8 and the
         // list as a chain stays sound. What fails is the table no longer fitting its HOB.
         auto *Perf = L.At<EFI_HOB_GENERIC_HEADER>(PerfOffset);
         Perf->HobLength = 0x100;
         auto *Filler = L.At<EFI_HOB_GENERIC_HEADER>(PerfOffset + 0x100);
         Filler->HobType = EFI_HOB_TYPE_RESOURCE_DESCRIPTOR;
         Filler->HobLength = 0x990 - 0x100;
       },
       DXE_IPL_EXIT_MALFORMED_PERFORMANCE},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // A fresh list for each case, so no damage carries over to the next.
    HobList List = BootLikeList();
    Case.Apply(List);
    const ReportRun Run = RunHandOff(List.Base(), List.Base());

    EXPECT_EQ(Run.Result.End, sim::RunEnd::DebugExit);
    EXPECT_EQ(Run.Result.ExitValue, Case.ExitValue) << Run.Output;
    EXPECT_EQ(LinesStartingWith(Run, "hand-off report failed: ").size(), 1u) << Run.Output;
    // Even damage far down the list must leave no HOB line behind: the whole list is checked
    // before the first one is printed.
    EXPECT_TRUE(LinesStartingWith(Run, "hob ").empty());
  }
}

TEST(HandOffReport, RefusesAMissingListOrOneTheCoreNoLongerUses) {
  // Both pointers are null and so equal, which makes the missing list the reason for the exit, not
  // a mismatch with the core's list.
  ReportRun Run = RunHandOff(nullptr, nullptr);
  EXPECT_EQ(Run.Result.End, sim::RunEnd::DebugExit);
  EXPECT_EQ(Run.Result.ExitValue, DXE_IPL_EXIT_NO_HOB_LIST);

  // A sound list, but the core's current list is another one (the copy it left in
  // temporary memory, say).
  HobList Stale = BootLikeList();
  HobList Current = BootLikeList();
  // The two lists are built alike and are both alive, so they differ by address. Sound contents
  // are not enough; the pointer must be the one GetHobList answers.
  Run = RunHandOff(Stale.Base(), Current.Base());
  EXPECT_EQ(Run.Result.End, sim::RunEnd::DebugExit);
  EXPECT_EQ(Run.Result.ExitValue, DXE_IPL_EXIT_NOT_THE_CORES_LIST);
  EXPECT_TRUE(LinesStartingWith(Run, "hob ").empty());
}

// Gives the host-built PEIMs an entry point. No dispatcher runs here: the test writes the dispatch
// record by hand.
EFI_STATUS EFIAPI NeverRuns(EFI_FFS_FILE_HEADER *, EFI_PEI_SERVICES **) { return EFI_SUCCESS; }

// One distinct GUID per file, for example 0xF11E0003 in the first field for file 3, so a line
// naming the wrong file cannot match.
EFI_GUID FileName(uint32_t Number) {
  return EFI_GUID{0xF11E0000 + Number, 0x0001, 0x0002, {3, 4, 5, 6, 7, 8, 9, 10}};
}

// What the dispatcher's record says turns into one line per volume and one per
// PEIM that did not run, with the reason in words, and the run ends with the value
// for a PEIM left behind.
TEST(HandOffReport, ListsEveryPeimLeftBehindAndEveryVolumeSearchCutShort) {
  peihost::GuidNames Names;
  auto Peim = [&](uint32_t Number, std::string_view Depex = {}) {
    return peihost::FfsHostPeim(FileName(Number), NeverRuns, Depex, Names);
  };
  // Eight files, in the same order as the outcomes in Files below. File 1 depends on three PPIs,
  // but its expected line lists two as missing: the third, the DXE IPL PPI, has been installed by
  // the time the report is written.
  peihost::Volume Described;
  Described.Files = {Peim(0),
                     Peim(1,
                          "gPeiFvFileLoaderPpiGuid AND 01234567-89AB-CDEF-0123-456789ABCDEF AND "
                          "gEfiDxeIplPpiGuid"),
                     Peim(2),
                     Peim(3),
                     Peim(4),
                     Peim(5),
                     Peim(6),
                     Peim(7)};
  // Two volumes with equal contents at different addresses, so that volume lines can be told apart
  // by their base.
  peihost::HostVolume Fv(Described), Cut(Described);
  HobList List = BootLikeList();
  PEI_DISPATCH_RECORD *Record = RecordOf(List);
  const uint32_t Base = peihost::HostAddress(Fv.Header());
  Record->VolumeCount = 3;
  Record->Volumes[0] = {Base, 0x1F8, FFS_SEARCH_FILE_ENDS_WALK, FvFileErased, {}};
  // The bytes of Cut are not damaged. The checksum reason comes from the record alone, with the
  // search ending at file 2.
  Record->Volumes[1] = {peihost::HostAddress(Cut.Header()),
                        Cut.FileOffset(2),
                        FFS_SEARCH_FILE_ENDS_WALK,
                        FvFileBadChecksum,
                        {}};
  Record->Volumes[2] = {0xFFF00000, 0, FFS_SEARCH_VOLUME_REFUSED, FvVolumeNoSignature, {}};
  // A null Reason means no line is expected. PEI_PEIM_NO_ENTRY_POINT needs Status to pick its
  // wording: not found means no image, invalid parameter a damaged one, and out of resources a
  // loader failure shown with its status.
  const struct {
    UINT8 Outcome;
    UINT32 Status;
    const char *Reason;
  } Files[] = {
      {PEI_PEIM_RAN, 0, nullptr},
      {PEI_PEIM_DEPEX_NOT_MET, 0,
       "dependency-not-met missing=7E1F0D85-04FF-4BB2-866A-31A2996A48A8(gPeiFvFileLoaderPpiGuid),"
       "01234567-89AB-CDEF-0123-456789ABCDEF"},
      {PEI_PEIM_DEPEX_INVALID, 0, "dependency-expression-invalid"},
      {PEI_PEIM_SECTIONS_DAMAGED, 0, "image-damaged detail=section-reaches-past-its-file"},
      {PEI_PEIM_NO_ENTRY_POINT, EFI_NOT_FOUND,
       "no-image detail=no-PE32-or-TE-section-and-no-loader"},
      {PEI_PEIM_NO_ENTRY_POINT, EFI_INVALID_PARAMETER,
       "image-damaged detail=image-section-cut-short-or-past-its-file"},
      {PEI_PEIM_NO_ENTRY_POINT, EFI_OUT_OF_RESOURCES, "image-loader-failed status=0x80000009"},
      {PEI_PEIM_REFUSED, 0, "refused-by-the-security-ppi"},
  };
  std::vector<std::string> Expected;
  for (uint32_t Ordinal = 0; Ordinal < std::size(Files); Ordinal++) {
    // The address must lie inside Fv, since the report derives the volume and the offset from it.
    Record->Files[Ordinal] = {
        peihost::HostAddress(Fv.File(Ordinal)), Files[Ordinal].Status, Files[Ordinal].Outcome, {}};
    // File 0 ran and gets no line, but ordinals are not closed up, so the first expected line is
    // "not-run 1".
    if (Files[Ordinal].Reason != nullptr) {
      char Place[64];
      std::snprintf(Place, sizeof(Place), " volume=0x%08X offset=0x%08X reason=", Base,
                    Fv.FileOffset(Ordinal));
      Expected.push_back("not-run " + std::to_string(Ordinal) + " file=" +
                         peihost::GuidFormat(FileName(Ordinal)) + Place + Files[Ordinal].Reason);
    }
  }
  // The address-only entry appended below raises this from 8 to 9. With the 2 beyond the map the
  // report says files=11, and not-run=10 is 7 from Files, that entry and those 2.
  Record->FileCount = std::size(Files);
  Record->FilesBeyondMap = 2;
  // A file the record places outside every volume is not read.
  Record->Files[Record->FileCount++] = {0x1234, 0, PEI_PEIM_DEPEX_NOT_MET, {}};
  // The recorded outcome, an unmet dependency, gives way to the place: with no volume around the
  // address, neither name nor expression can be shown.
  Expected.push_back("not-run 8 file-address=0x00001234 reason=outside-every-searched-volume");

  const ReportRun Run = RunHandOff(List.Base(), List.Base());
  EXPECT_EQ(Run.Result.End, sim::RunEnd::DebugExit);
  EXPECT_EQ(Run.Result.ExitValue, DXE_IPL_EXIT_PEIMS_NOT_RUN);
  EXPECT_EQ(LinesStartingWith(Run, "dispatch "),
            std::vector<std::string>{"dispatch files=11 not-run=10 beyond-run-map=2 volumes=3 "
                                     "volumes-not-searched=0 migration-status=0x00000000"});
  char Volumes[3][128];
  std::snprintf(Volumes[0], sizeof(Volumes[0]),
                "volume 0 base=0x%08X search-end=0x000001F8 search=complete end=erased-space",
                Base);
  std::snprintf(Volumes[1], sizeof(Volumes[1]),
                "volume 1 base=0x%08X search-end=0x%08X search=ended-early "
                "reason=file-header-checksum-fails",
                peihost::HostAddress(Cut.Header()), Cut.FileOffset(2));
  std::snprintf(Volumes[2], sizeof(Volumes[2]),
                "volume 2 base=0xFFF00000 search-end=0x00000000 search=ended-early "
                "reason=no-volume-signature");
  EXPECT_EQ(LinesStartingWith(Run, "volume "),
            (std::vector<std::string>{Volumes[0], Volumes[1], Volumes[2]}));
  EXPECT_EQ(LinesStartingWith(Run, "not-run "), Expected);
  EXPECT_EQ(Run.Lines.back(), "end of hand-off report: status=0x16");

  // A failed move alone is no sound hand-off either; nor is a list without a record.
  HobList Moved = BootLikeList();
  // The record lists no file and no volume here, so the migration status alone must turn success
  // into this exit value.
  RecordOf(Moved)->MigrationStatus = EFI_OUT_OF_RESOURCES;
  EXPECT_EQ(RunHandOff(Moved.Base(), Moved.Base()).Result.ExitValue, DXE_IPL_EXIT_PEIMS_NOT_RUN);
  HobList Bare = BootLikeList();
  // Only the type changes, so the chain stays intact and the record is passed over as an unknown
  // HOB. The report is still written, with a line saying there is no record.
  Bare.At<EFI_HOB_GENERIC_HEADER>(RecordOffset)->HobType = EFI_HOB_TYPE_RESOURCE_DESCRIPTOR;
  const ReportRun Unrecorded = RunHandOff(Bare.Base(), Bare.Base());
  EXPECT_EQ(Unrecorded.Result.ExitValue, DXE_IPL_EXIT_NO_DISPATCH_RECORD);
  EXPECT_EQ(LinesStartingWith(Unrecorded, "dispatch "),
            std::vector<std::string>{"dispatch record=none"});
}

}  // namespace
