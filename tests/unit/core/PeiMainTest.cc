#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "Foundation/Core/Pei/Dispatcher/Dispatcher.h"
#include "Foundation/Core/Pei/Hob/HobServices.h"
#include "Foundation/Library/Pei/PeiLib/Perf.h"
#include "Guids.h"
#include "support/Guid.h"
#include "tests/unit/core/CoreTestBed.h"
#include "tests/unit/core/CoreTestHelpers.h"

namespace coretest {
namespace {

// A boot volume with no files: the dispatcher finds nothing and returns at once.
struct EmptyVolume {
  // The order matters: the 0xFF fill comes first, the header fields overwrite it, and the checksum
  // is computed last over the finished header. With the erase polarity attribute set, 0xFF is the
  // erased state, so the space behind the header reads as free and no file is found there.
  EmptyVolume() {
    std::memset(Bytes, 0xFF, sizeof(Bytes));
    auto *Header = reinterpret_cast<EFI_FIRMWARE_VOLUME_HEADER *>(Bytes);
    std::memset(Header->ZeroVector, 0, sizeof(Header->ZeroVector));
    Header->FileSystemGuid = gEfiFirmwareFileSystemGuid;
    Header->FvLength = sizeof(Bytes);
    Header->Signature = EFI_FVH_SIGNATURE;
    Header->Attributes = EFI_FVB_ERASE_POLARITY;
    Header->HeaderLength = 0x48;
    Header->Revision = 1;
    Header->Reserved[0] = Header->Reserved[1] = Header->Reserved[2] = 0;
    Header->FvBlockMap[0] = {1, sizeof(Bytes)};
    // A zero entry ends the block map. The one real entry, a single block of 0x200 bytes, sits at
    // 0x38, so the terminator fills 0x40 to 0x47 and the header ends at 0x48, matching
    // HeaderLength.
    std::memset(Bytes + 0x40, 0, 8);
    // The checksum field lies inside the summed range and still holds the 0xFF fill, so it must be
    // zero before the loop.
    Header->Checksum = 0;
    UINT16 Sum = 0;
    for (UINT32 Offset = 0; Offset < 0x48; Offset += 2) {
      UINT16 Word;
      std::memcpy(&Word, Bytes + Offset, 2);
      Sum = static_cast<UINT16>(Sum + Word);
    }
    // The negated sum makes the header's 16-bit words add up to zero modulo 0x10000. A Sum of
    // 0x1234, for example, gives 0xEDCC.
    Header->Checksum = static_cast<UINT16>(0 - Sum);
  }
  // Keeps the low 32 bits of the pointer, so the object must lie below 4 GiB for the core to find
  // it. It must also outlive the run, since the volume is read in place.
  UINT32 Address() const { return static_cast<UINT32>(reinterpret_cast<UINTN>(Bytes)); }
  alignas(8) UINT8 Bytes[0x200];
};

// What the DXE IPL stand-in saw when the core handed off.
struct HandOffSeen {
  bool Called = false;
  EFI_PEI_SERVICES **Handle = nullptr;
  VOID *HobList = nullptr;
  PEI_CORE_PRIVATE_DATA Private{};
  UINT64 Mm7 = 0;
  EFI_STATUS Answer = EFI_SUCCESS;
};
// Global because the IPL entry is a plain function pointer with no context argument of its own.
HandOffSeen Seen;

// The services handle is the address of the Services field inside the private record, so stepping
// back by that field's offset gives the record. This holds only for handles that point into such a
// record.
PEI_CORE_PRIVATE_DATA *RecordBehind(EFI_PEI_SERVICES **Handle) {
  return reinterpret_cast<PEI_CORE_PRIVATE_DATA *>(reinterpret_cast<UINT8 *>(Handle) -
                                                   offsetof(PEI_CORE_PRIVATE_DATA, Services));
}

EFI_STATUS EFIAPI DxeIplEntry(EFI_DXE_IPL_PPI *, EFI_PEI_SERVICES **PeiServices, VOID *HobList) {
  Seen.Called = true;
  Seen.Handle = PeiServices;
  Seen.HobList = HobList;
  // Copies the whole record now, because in the first pass it sits on the temporary stack and is
  // gone once the core returns. The copy is shallow: pointers inside it still refer to the
  // original places.
  std::memcpy(&Seen.Private, RecordBehind(PeiServices), sizeof(PEI_CORE_PRIVATE_DATA));
  Seen.Mm7 = sim::Machine::Current().Mm7;
  return Seen.Answer;
}
const EFI_DXE_IPL_PPI DxeIpl = {DxeIplEntry};

EFI_PEI_PPI_DESCRIPTOR DxeIplList[] = {
    {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, GuidPtr(gEfiDxeIplPpiGuid),
     const_cast<EFI_DXE_IPL_PPI *>(&DxeIpl)}};
// An IPL descriptor without an interface: found, but there is nothing to call.
EFI_PEI_PPI_DESCRIPTOR EmptyIplList[] = {
    {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, GuidPtr(gEfiDxeIplPpiGuid),
     nullptr}};
// An IPL whose Entry is null: as good as none.
const EFI_DXE_IPL_PPI EntrylessIpl = {nullptr};
EFI_PEI_PPI_DESCRIPTOR EntrylessIplList[] = {
    {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, GuidPtr(gEfiDxeIplPpiGuid),
     const_cast<EFI_DXE_IPL_PPI *>(&EntrylessIpl)}};
// Lacks the PPI flag, so InstallPpi refuses it.
EFI_PEI_PPI_DESCRIPTOR BadList[] = {{EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                                     GuidPtr(gEfiDxeIplPpiGuid),
                                     const_cast<EFI_DXE_IPL_PPI *>(&DxeIpl)}};

void KnownProcessor(sim::Machine &Machine) {
  Machine.Cpuid[1] = {0x306C3, 0, 0, 0};
  Machine.Msrs[0xCE] = 0x1800;
}

// Compares whole tokens, so "PEI" does not find "PEIM". The scan runs from the oldest entry, so
// with duplicates the first one recorded is returned. A token without a terminator ends after
// eight characters.
PERF_MARK *FindMark(PERF_MARK_TABLE *Table, const std::string &Token) {
  for (UINT32 Index = 0; Index < Table->NumberOfEntries; Index++) {
    PERF_MARK &Mark = Table->Entries[Index];
    std::string Stored;
    for (UINT32 Char = 0; Char < 8 && Mark.Token[Char] != 0; Char++) {
      Stored.push_back(static_cast<char>(Mark.Token[Char]));
    }
    if (Stored == Token) {
      return &Mark;
    }
  }
  return nullptr;
}

// The type is checked before the name, because only a GUID extension HOB has a GUID behind its
// generic header. The table starts directly after that GUID.
PERF_MARK_TABLE *PerfTable(EFI_HOB_HANDOFF_INFO_TABLE *HandOff) {
  for (EFI_HOB_GENERIC_HEADER *Hob : WalkHobs(HandOff)) {
    auto *GuidHob = reinterpret_cast<EFI_HOB_GUID_TYPE *>(Hob);
    if (Hob->HobType == EFI_HOB_TYPE_GUID_EXTENSION &&
        CompareGuid(&GuidHob->Name, &gPeiPerformanceHobGuid)) {
      return reinterpret_cast<PERF_MARK_TABLE *>(GuidHob + 1);
    }
  }
  return nullptr;
}

// Counts installed PPIs, not notifications: the second-pass test registers a notify for the
// memory-discovered GUID and still expects a count of one. The slots hold pointers, so the
// descriptors must still be alive when a snapshot is counted.
int CountPpis(const PEI_CORE_PRIVATE_DATA &Private, const EFI_GUID &Guid) {
  int Count = 0;
  for (INT32 Slot = 0; Slot < Private.PpiDatabase.PpiCount; Slot++) {
    Count += CompareGuid(Private.PpiDatabase.Entries[Slot].Ppi->Guid, &Guid) ? 1 : 0;
  }
  return Count;
}

// The first pass from the image's entry, on the simulated temporary memory, with no
// PEIM to run: it ends without permanent memory, which is the assertion at line
// 413, and then tries the hand-off.
TEST(CoreFirstPass, RunsFromTheEntryToTheHandOff) {
  enum class Table { DxeIpl, DxeIplFails, EmptyIpl, EntrylessIpl, None, Bad };
  struct Case {
    Table DispatchTable;
    UINT64 SerialStart;
    UINT64 SerialEnd;
    size_t Breakpoints;  // 308 for a bad table, 413 always, 424 without IPL, 433
    bool HandedOff;
  };
  // The breakpoint counts add up per path. A refused table leaves no IPL either, so Bad hits 308,
  // 413 and 424, which makes three. DxeIplFails reaches the IPL, so it hits 413 and then 433 once
  // the IPL returns an error. The None row also passes zero serial times, which makes the core
  // take its own time stamps.
  const Case Cases[] = {
      {Table::DxeIpl, 1000, 2000, 1, true},    {Table::DxeIplFails, 1000, 2000, 2, true},
      {Table::EmptyIpl, 1000, 2000, 2, false}, {Table::EntrylessIpl, 1000, 2000, 2, false},
      {Table::None, 0, 0, 2, false},           {Table::Bad, 1000, 2000, 3, false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(static_cast<int>(C.DispatchTable));
    CoreTestBed Bed(0x40000);
    KnownProcessor(Bed.Machine);
    EmptyVolume Volume;
    Bed.Descriptor.BootFirmwareVolume = Volume.Address();
    Bed.Descriptor.DispatchTable = C.DispatchTable == Table::None           ? nullptr
                                   : C.DispatchTable == Table::Bad          ? BadList
                                   : C.DispatchTable == Table::EmptyIpl     ? EmptyIplList
                                   : C.DispatchTable == Table::EntrylessIpl ? EntrylessIplList
                                                                            : DxeIplList;
    Seen = HandOffSeen();
    Seen.Answer = C.DispatchTable == Table::DxeIplFails ? EFI_NOT_FOUND : EFI_SUCCESS;
    Agent().SerialStartTime = C.SerialStart;
    Agent().SerialEndTime = C.SerialEnd;
    // Clears only the half that will hold the HOB list. The upper half is the stack the entry runs
    // on.
    std::memset(Bed.TempBase(), 0, Bed.TempSize() / 2);

    // Starts as a value the core is not expected to return, so the success check below proves that
    // the entry really wrote a status.
    EFI_STATUS Status = 0xFFFFFFFF;
    Bed.RunOnTempStack([&] { Status = _ModuleEntryPoint(&Bed.Descriptor); });

    EXPECT_EQ(Status, EFI_SUCCESS);
    ASSERT_EQ(Agent().Calls.size(), 1u);
    EXPECT_EQ(Agent().Calls[0].Code, 9u);
    EXPECT_EQ(Agent().Calls[0].Callback, &PeiCoreStart);
    EXPECT_EQ(static_cast<CORE_START_RECORD *>(Agent().Calls[0].Record)->StartupDescriptor,
              &Bed.Descriptor);
    // Two results exist side by side: the entry reports success to its caller, while the core's
    // own EFI_NOT_FOUND is visible only as the status of the agent's callback.
    EXPECT_EQ(Agent().CallbackStatus, EFI_NOT_FOUND);
    EXPECT_EQ(Bed.Machine.Breakpoints.size(), C.Breakpoints);
    EXPECT_EQ(Seen.Called, C.HandedOff);

    // The list fills the lower half of the temporary memory and holds the ratio and
    // the first pass's marks.
    auto *HandOff = reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(Bed.TempBase());
    // Half of the 0x40000 bytes given to the bed, so the list may grow up to base + 0x20000, where
    // the stack half begins.
    EXPECT_EQ(HandOff->EfiMemoryTop, reinterpret_cast<UINTN>(Bed.TempBase()) + 0x20000ull);
    PERF_MARK_TABLE *Perf = PerfTable(HandOff);
    ASSERT_NE(Perf, nullptr);
    EXPECT_EQ(Perf->NumberOfEntries, 2u);
    PERF_MARK *PreMem = FindMark(Perf, "PreMem");
    PERF_MARK *Serial = FindMark(Perf, "Serial");
    ASSERT_NE(PreMem, nullptr);
    ASSERT_NE(Serial, nullptr);
    EXPECT_NE(PreMem->StartTimeStamp, 0u) << "the entry's time stamp";
    // The mark stays open because its end belongs to the second pass, which the other test checks.
    EXPECT_EQ(PreMem->EndTimeStamp, 0u);
    if (C.SerialStart != 0) {
      EXPECT_EQ(Serial->StartTimeStamp, C.SerialStart);
      EXPECT_EQ(Serial->EndTimeStamp, C.SerialEnd);
    } else {
      EXPECT_GT(Serial->StartTimeStamp, PreMem->StartTimeStamp) << "taken at the call";
      EXPECT_GT(Serial->EndTimeStamp, Serial->StartTimeStamp);
    }

    if (!C.HandedOff) {
      continue;
    }
    // The handle lies in the upper half, on the temporary stack.
    const UINTN Handle = reinterpret_cast<UINTN>(Seen.Handle);
    EXPECT_GE(Handle, reinterpret_cast<UINTN>(Bed.TempBase()) + 0x20000);
    EXPECT_LT(Handle, reinterpret_cast<UINTN>(Bed.TempBase()) + 0x40000);
    EXPECT_EQ(Seen.Mm7, Handle);
    EXPECT_EQ(Seen.HobList, HandOff);
    EXPECT_EQ(Seen.Private.Signature, PEI_CORE_SIGNATURE);
    // Only an address is computed from the old handle here. The record behind it no longer exists
    // and must not be read.
    EXPECT_EQ(Seen.Private.Services, &RecordBehind(Seen.Handle)->ServicesTable);
    EXPECT_FALSE(Seen.Private.PeiMemoryInstalled);
    // Progress code, status code, the dispatch table's IPL, CPU I/O, PCI
    // configuration, the performance table.
    const EFI_GUID *Order[] = {&gPeiProgressCodePpiGuid, &gPeiStatusCodePpiGuid,
                               &gEfiDxeIplPpiGuid,       &gPeiCpuIoPpiGuid,
                               &gPeiPciCfgPpiGuid,       &gPeiPerformanceHobGuid};
    ASSERT_EQ(Seen.Private.PpiDatabase.PpiCount, 6);
    for (int Slot = 0; Slot < 6; Slot++) {
      EXPECT_TRUE(CompareGuid(Seen.Private.PpiDatabase.Entries[Slot].Ppi->Guid, Order[Slot]))
          << Slot;
    }
    EXPECT_EQ(Seen.Private.DispatchData.BootFv,
              reinterpret_cast<EFI_FIRMWARE_VOLUME_HEADER *>(Volume.Bytes));
  }
}

// A callback on the memory-discovered PPI, which runs between the "DisMem" marks.
struct MemoryCallbackSeen {
  EFI_PEI_SERVICES **Handle = nullptr;
  bool DisMemOpen = false;
};
MemoryCallbackSeen MemorySeen;

// Reads the live record through the handle rather than a snapshot, since the core is still
// running. An end stamp of zero means the mark is open, which shows that the callback fires before
// "DisMem" is closed.
EFI_STATUS EFIAPI OnMemoryDiscovered(EFI_PEI_SERVICES **PeiServices, EFI_PEI_NOTIFY_DESCRIPTOR *,
                                     VOID *) {
  MemorySeen.Handle = PeiServices;
  PERF_MARK_TABLE *Perf = PerfTable(RecordBehind(PeiServices)->HobList);
  PERF_MARK *DisMem = Perf != nullptr ? FindMark(Perf, "DisMem") : nullptr;
  MemorySeen.DisMemOpen = DisMem != nullptr && DisMem->EndTimeStamp == 0;
  return EFI_SUCCESS;
}

// The second pass as the dispatcher starts it after migration: a record holding only
// the descriptor, and the private data's copy in its HOB.
TEST(CoreReEntry, RebuildsTheRecordFromTheCopyAndAnnouncesMemory) {
  CoreTestBed Bed;
  KnownProcessor(Bed.Machine);
  EmptyVolume Volume;
  Bed.Descriptor.BootFirmwareVolume = Volume.Address();
  Bed.StartCoreServices();
  Descriptors D;
  // Installed by hand because this test enters at the second pass, which takes over the PPI
  // database instead of reading the dispatch table again.
  ASSERT_EQ(Bed.Services()->InstallPpi(Bed.Handle(), DxeIplList), EFI_SUCCESS);
  auto *OnMemory = D.Callback(0, OnMemoryDiscovered);
  OnMemory->Guid = GuidPtr(gEfiPeiMemoryDiscoveredPpiGuid);
  ASSERT_EQ(Bed.Services()->NotifyPpi(Bed.Handle(), OnMemory), EFI_SUCCESS);
  RecordPerfMark(Bed.Handle(), "PreMem", nullptr, FALSE, 5);

  // The first pass's dispatcher: the memory PEIM, ordinal 0, installed memory.
  InitDispatchData(Bed.Handle(), nullptr, &Bed.Descriptor);
  void *Memory = std::aligned_alloc(0x10000, 0x100000);
  Agent().RelocationSize = 0x1398;
  ASSERT_EQ(
      Bed.Services()->InstallPeiMemory(Bed.Handle(), reinterpret_cast<UINTN>(Memory), 0x100000),
      EFI_SUCCESS);
  // Must be set before the copy is saved, since the second pass learns from the copy that ordinal
  // 0 has already run.
  Bed.Private().DispatchData.DispatchedPeims = 1;
  PEI_CORE_PRIVATE_DATA *Copy = nullptr;
  ASSERT_EQ(SaveCoreDataToHob(&Bed.Private(), &Copy), EFI_SUCCESS);

  Seen = HandOffSeen();
  MemorySeen = MemoryCallbackSeen();
  CORE_START_RECORD Record{};
  Record.StartupDescriptor = &Bed.Descriptor;
  // The status is the same whether or not the hand-off works, so the checks on Seen are what prove
  // that the IPL was called.
  EXPECT_EQ(PeiCoreMain(&Record, Copy), EFI_NOT_FOUND) << "even though the IPL answered success";

  ASSERT_TRUE(Seen.Called);
  // The handle differs from both the old record and the HOB copy, so the second pass works on a
  // record of its own.
  EXPECT_NE(Seen.Handle, Bed.Handle());
  EXPECT_NE(Seen.Handle, &Copy->Services);
  EXPECT_EQ(Seen.Private.Signature, PEI_CORE_SIGNATURE);
  EXPECT_EQ(Seen.Private.Services, &RecordBehind(Seen.Handle)->ServicesTable);
  EXPECT_EQ(std::memcmp(&Seen.Private.ServicesTable, &PeiServicesTemplate, 0x68), 0);
  EXPECT_EQ(Seen.Mm7, reinterpret_cast<UINTN>(Seen.Handle));
  EXPECT_EQ(Seen.HobList, Bed.Private().HobList);
  EXPECT_FALSE(Seen.Private.SwitchStackPending);
  EXPECT_TRUE(Seen.Private.PeiMemoryInstalled);
  // The relocation size of 0x1398 is taken off as 0x13A0, which leaves 0x1EC60 bytes of the
  // 0x20000.
  EXPECT_EQ(Seen.Private.StackSize, 0x20000u - 0x13A0);
  EXPECT_EQ(Seen.Private.DispatchData.CurrentPeim, 1) << "resumes after the memory PEIM";
  EXPECT_EQ(CountPpis(Seen.Private, gEfiPeiMemoryDiscoveredPpiGuid), 1);
  EXPECT_EQ(CountPpis(Seen.Private, gPeiCpuIoPpiGuid), 2) << "installed on both passes";
  EXPECT_EQ(MemorySeen.Handle, Seen.Handle);
  EXPECT_TRUE(MemorySeen.DisMemOpen);
  // With permanent memory installed and an IPL that succeeds, none of the first pass's assertions
  // may fire.
  EXPECT_TRUE(Bed.Machine.Breakpoints.empty());

  PERF_MARK_TABLE *Perf = PerfTable(Bed.Private().HobList);
  ASSERT_NE(Perf, nullptr);
  for (const char *Token : {"PreMem", "PostMem", "DisMem"}) {
    SCOPED_TRACE(Token);
    PERF_MARK *Mark = FindMark(Perf, Token);
    ASSERT_NE(Mark, nullptr);
    EXPECT_NE(Mark->StartTimeStamp, 0u);
    EXPECT_NE(Mark->EndTimeStamp, 0u);
  }
  EXPECT_EQ(FindMark(Perf, "PreMem")->StartTimeStamp, 5u);
  std::free(Memory);
}

}  // namespace
}  // namespace coretest
