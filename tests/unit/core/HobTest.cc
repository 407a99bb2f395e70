/*
 * Checks how the core lays out its HOB list, grows it and refuses to grow it. Apart from the first
 * test, which uses a bare buffer, the tests take a fresh CoreTestBed, call the services table or
 * the builder functions, and read the hand-off table and the HOBs back. The table's end pointer
 * marks the end HOB and the free bottom lies 8 bytes past it; a refused request must leave both
 * alone. The last test takes InitCoreMemory through a first entry and a re-entry.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Foundation/Core/Pei/Hob/HobServices.h"
#include "Guids.h"
#include "tests/unit/core/CoreTestBed.h"
#include "tests/unit/core/CoreTestHelpers.h"

namespace coretest {
namespace {

UINTN Address(const VOID *Pointer) { return reinterpret_cast<UINTN>(Pointer); }

std::vector<UINT8> Snapshot(const VOID *Start, UINTN Length) {
  auto *Bytes = static_cast<const UINT8 *>(Start);
  return std::vector<UINT8>(Bytes, Bytes + Length);
}

TEST(HandOffHob, FreshListHasItsEndHobRightAfterTheTable) {
  alignas(8) UINT8 Memory[0x100];
  // A fill other than 0, so that a field the builder fails to clear and a byte it should not touch
  // both show.
  std::memset(Memory, 0xAA, sizeof(Memory));
  const UINTN Begin = Address(Memory);
  ASSERT_EQ(BuildHandOffHob(0x11, Begin, 0x100), EFI_SUCCESS);

  auto *HandOff = reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(Memory);
  EXPECT_EQ(HandOff->Header.HobType, EFI_HOB_TYPE_HANDOFF);
  EXPECT_EQ(HandOff->Header.HobLength, 0x38);
  EXPECT_EQ(HandOff->Header.Reserved, 0u);
  EXPECT_EQ(HandOff->Version, 9u);
  EXPECT_EQ(HandOff->BootMode, 0x11u);
  EXPECT_EQ(HandOff->EfiMemoryTop, Begin + 0x100ull);
  EXPECT_EQ(HandOff->EfiMemoryBottom, Begin);
  EXPECT_EQ(HandOff->EfiFreeMemoryTop, Begin + 0x100ull);
  // The table takes 0x38 bytes and the end HOB 8, so free memory starts at 0x40, while
  // EfiEndOfHobList points at the end HOB itself.
  EXPECT_EQ(HandOff->EfiFreeMemoryBottom, Begin + 0x40ull);
  EXPECT_EQ(HandOff->EfiEndOfHobList, Begin + 0x38ull);
  auto *End = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(Memory + 0x38);
  EXPECT_EQ(End->HobType, EFI_HOB_TYPE_END_OF_HOB_LIST);
  EXPECT_EQ(End->HobLength, 8);
  EXPECT_EQ(End->Reserved, 0u);
  EXPECT_EQ(Memory[0x40], 0xAA) << "nothing written past the end HOB";
}

TEST(CreateHob, RoundsUpToEightAndAppendsAtTheEnd) {
  struct Case {
    UINT16 Length;
    UINT16 HobLength;
  };
  // Lengths go up to the next multiple of 8: 0x19 becomes 0x20, and 0xFFF1 becomes 0xFFF8, the
  // largest such multiple a 16-bit length can hold.
  for (Case C : {Case{1, 8}, Case{8, 8}, Case{0x18, 0x18}, Case{0x19, 0x20}, Case{0xFFF1, 0xFFF8},
                 Case{0xFFF8, 0xFFF8}}) {
    SCOPED_TRACE(C.Length);
    // Half of 0x40000 leaves the list 0x20000 bytes. The default bed gives it only 0x8000, too
    // little for a HOB of 0xFFF8.
    CoreTestBed Bed(0x40000);
    UINT64 OldEnd = Bed.HandOff()->EfiEndOfHobList;
    VOID *Hob = nullptr;
    ASSERT_EQ(Bed.Services()->CreateHob(Bed.Handle(), 0x1234, C.Length, &Hob), EFI_SUCCESS);
    // The new HOB takes the place of the old end HOB, and a new end HOB is written behind it,
    // which is why the free bottom is a further 8 bytes on.
    EXPECT_EQ(Address(Hob), OldEnd);
    auto *Header = static_cast<EFI_HOB_GENERIC_HEADER *>(Hob);
    EXPECT_EQ(Header->HobType, 0x1234);
    EXPECT_EQ(Header->HobLength, C.HobLength);
    EXPECT_EQ(Header->Reserved, 0u);
    EXPECT_EQ(Bed.HandOff()->EfiEndOfHobList, OldEnd + C.HobLength);
    EXPECT_EQ(Bed.HandOff()->EfiFreeMemoryBottom, OldEnd + C.HobLength + 8);
    EXPECT_EQ(Bed.Hobs().size(), 3u) << "hand-off, new HOB, end HOB";
  }
}

TEST(CreateHob, RefusesLengthsThatRoundToNothingAndLeavesTheListAlone) {
  struct Case {
    UINT16 Length;
    EFI_STATUS Status;
  };
  // The two refusals have different statuses. 0 asks for no HOB at all, while 0xFFF9 + 7 is
  // 0x10000, which wraps to 0 in 16 bits.
  for (Case C : {Case{0, EFI_INVALID_PARAMETER}, Case{0xFFF9, EFI_OUT_OF_RESOURCES},
                 Case{0xFFFF, EFI_OUT_OF_RESOURCES}}) {
    SCOPED_TRACE(C.Length);
    CoreTestBed Bed(0x40000);
    // The 0x48 bytes are the table, the end HOB and the 8 bytes after it, so a write just past the
    // list would show too.
    auto Before = Snapshot(Bed.TempBase(), 0x48);
    VOID *Hob = nullptr;
    EXPECT_EQ(Bed.Services()->CreateHob(Bed.Handle(), 3, C.Length, &Hob), C.Status);
    // The out pointer is set even on a refusal, to the start of the list, so a caller must go by
    // the status and not by the pointer.
    EXPECT_EQ(Hob, Bed.HandOff());
    EXPECT_EQ(Snapshot(Bed.TempBase(), 0x48), Before);
  }
  CoreTestBed Bed;
  VOID *List = nullptr;
  EXPECT_EQ(Bed.Services()->CreateHob(Bed.Handle(), 3, 8, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bed.Services()->GetHobList(Bed.Handle(), nullptr), EFI_INVALID_PARAMETER);
  ASSERT_EQ(Bed.Services()->GetHobList(Bed.Handle(), &List), EFI_SUCCESS);
  EXPECT_EQ(List, Bed.HandOff());
}

TEST(CreateHob, MayUseTheGapToItsLastByte) {
  CoreTestBed Bed;
  EFI_HOB_HANDOFF_INFO_TABLE *HandOff = Bed.HandOff();
  const UINT64 Bottom = HandOff->EfiFreeMemoryBottom;
  VOID *Hob = nullptr;

  // 0x19 rounds to 0x20, so a gap of 0x1F is one byte short and a gap of 0x20 is filled exactly.
  // The end HOB needs no extra room, as its 8 bytes already lie below the free bottom.
  HandOff->EfiFreeMemoryTop = Bottom + 0x1F;
  EXPECT_EQ(Bed.Services()->CreateHob(Bed.Handle(), 3, 0x19, &Hob), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(HandOff->EfiFreeMemoryBottom, Bottom);

  HandOff->EfiFreeMemoryTop = Bottom + 0x20;
  ASSERT_EQ(Bed.Services()->CreateHob(Bed.Handle(), 3, 0x19, &Hob), EFI_SUCCESS);
  EXPECT_EQ(HandOff->EfiFreeMemoryBottom, HandOff->EfiFreeMemoryTop);
  EXPECT_EQ(Bed.Services()->CreateHob(Bed.Handle(), 3, 1, &Hob), EFI_OUT_OF_RESOURCES);

  // A free top below the bottom (page alignment can leave it there) is no gap at
  // all, not a huge one.
  HandOff->EfiFreeMemoryTop = HandOff->EfiFreeMemoryBottom - 0x800;
  EXPECT_EQ(Bed.Services()->CreateHob(Bed.Handle(), 3, 8, &Hob), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(HandOff->EfiFreeMemoryBottom, HandOff->EfiFreeMemoryTop + 0x800);
}

TEST(HobBuilders, GuidHobsCarryTheNameAndACopyOfTheData) {
  CoreTestBed Bed(0x40000);
  const EFI_GUID Name = TestGuid(1);
  VOID *Hob = nullptr;
  // Header and name take 0x18 bytes, so 4 bytes of data make 0x1C, rounded to 0x20. The 5 bytes
  // used further down make 0x1D and end at the same length.
  ASSERT_EQ(CreateGuidHob(Bed.Handle(), &Name, 4, &Hob), EFI_SUCCESS);
  auto *GuidHob = static_cast<EFI_HOB_GUID_TYPE *>(Hob);
  EXPECT_EQ(GuidHob->Header.HobType, EFI_HOB_TYPE_GUID_EXTENSION);
  EXPECT_EQ(GuidHob->Header.HobLength, 0x20);
  EXPECT_EQ(std::memcmp(&GuidHob->Name, &Name, sizeof(Name)), 0);

  const UINT8 Data[5] = {1, 2, 3, 4, 5};
  const EFI_GUID Other = TestGuid(2);
  ASSERT_EQ(CreateGuidDataHob(Bed.Handle(), &Other, Data, sizeof(Data)), EFI_SUCCESS);
  auto *Copy = Bed.FindGuidHob(Other);
  ASSERT_NE(Copy, nullptr);
  EXPECT_EQ(Copy->Header.HobLength, 0x20);
  EXPECT_EQ(std::memcmp(Copy + 1, Data, sizeof(Data)), 0);

  // The largest data block fills the largest HOB; one byte more is refused rather
  // than cut short by the 16-bit length.
  std::vector<UINT8> Big(0xFFE1, 0x5A);
  const UINT64 Bottom = Bed.HandOff()->EfiFreeMemoryBottom;
  // 0x18 + 0xFFE0 is 0xFFF8, the largest HOB, and 0xFFE1 goes past it. A length of 0x10004 cut to
  // 16 bits would look like a harmless 4.
  EXPECT_EQ(CreateGuidDataHob(Bed.Handle(), &Name, Big.data(), 0xFFE1), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(CreateGuidHob(Bed.Handle(), &Name, 0x10000 + 4, &Hob), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Bed.HandOff()->EfiFreeMemoryBottom, Bottom);
  ASSERT_EQ(CreateGuidDataHob(Bed.Handle(), &Name, Big.data(), 0xFFE0), EFI_SUCCESS);
  // The HOB starts where the old end HOB was, 8 bytes below the old free bottom.
  auto *Largest = reinterpret_cast<EFI_HOB_GUID_TYPE *>(static_cast<UINTN>(Bottom - 8));
  EXPECT_EQ(Largest->Header.HobLength, 0xFFF8);
  // The last of the 0xFFE0 data bytes, which shows that the copy ran to its end.
  EXPECT_EQ(reinterpret_cast<UINT8 *>(Largest + 1)[0xFFDF], 0x5A);
}

TEST(HobBuilders, AllocationHobsAreWrittenFieldByField) {
  CoreTestBed Bed;
  // Dirty the gap so that every byte the builders leave alone would show.
  std::memset(Bed.TempBase() + 0x40, 0xAA, 0x100);
  const EFI_GUID Name = TestGuid(3);
  // A base above 4 GiB shows that the address is stored in all its 64 bits.
  ASSERT_EQ(CreateStackHob(Bed.Handle(), 0x123456789ull, 0x20000), EFI_SUCCESS);
  ASSERT_EQ(CreateMemoryAllocationHob(Bed.Handle(), 0x1000, 0x1800, nullptr, 4), EFI_SUCCESS);
  ASSERT_EQ(CreateMemoryAllocationHob(Bed.Handle(), 0x2000, 0x800, &Name, 6), EFI_SUCCESS);

  auto Hobs = Bed.HobsOfType(EFI_HOB_TYPE_MEMORY_ALLOCATION);
  ASSERT_EQ(Hobs.size(), 3u);
  struct Expected {
    EFI_GUID Name;
    UINT64 Base;
    UINT64 Length;
    UINT32 Type;
  };
  // The stack HOB gets its GUID and type 7 from the builder, as the call passes neither. A null
  // name is stored as a zero GUID.
  const Expected Want[] = {{gEfiHobMemoryAllocStackGuid, 0x123456789ull, 0x20000, 7},
                           {EFI_GUID{}, 0x1000, 0x1800, 4},
                           {Name, 0x2000, 0x800, 6}};
  for (size_t Index = 0; Index < 3; Index++) {
    SCOPED_TRACE(Index);
    auto *Hob = reinterpret_cast<EFI_HOB_MEMORY_ALLOCATION *>(Hobs[Index]);
    EXPECT_EQ(Hob->Header.HobLength, 0x30);
    EXPECT_EQ(Hob->Header.Reserved, 0u);
    EXPECT_EQ(std::memcmp(&Hob->Name, &Want[Index].Name, sizeof(EFI_GUID)), 0);
    EXPECT_EQ(Hob->MemoryBaseAddress, Want[Index].Base);
    EXPECT_EQ(Hob->MemoryLength, Want[Index].Length);
    EXPECT_EQ(Hob->MemoryType, Want[Index].Type);
    // These bytes were 0xAA before the call, so zeros here mean that the builder wrote them.
    EXPECT_EQ(std::memcmp(Hob->Reserved, "\0\0\0\0", 4), 0);
  }
}

TEST(HobBuilders, PassOnTheRefusalWhenTheGapIsFull) {
  CoreTestBed Bed;
  // The gap is 8 bytes short of the 0x30 an allocation HOB takes, and the GUID HOB needs 0x18 +
  // 0x20 = 0x38, so all three calls meet the same refusal.
  Bed.HandOff()->EfiFreeMemoryTop = Bed.HandOff()->EfiFreeMemoryBottom + 0x28;
  const EFI_GUID Name = TestGuid(4);
  UINT32 Data = 0;
  EXPECT_EQ(CreateStackHob(Bed.Handle(), 0, 0x1000), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(CreateMemoryAllocationHob(Bed.Handle(), 0, 0x1000, nullptr, 4), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(CreateGuidDataHob(Bed.Handle(), &Name, &Data, 0x20), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Bed.Hobs().size(), 2u);
}

// InitCoreMemory finds the temporary memory from its own stack, so it must run on
// the simulated temporary memory.
TEST(InitCoreMemory, BuildsTheListInTheLowerHalfOfTheTemporaryMemory) {
  CoreTestBed Bed(0x20000);
  // Removes the list built by the bed, so that what is found there afterwards is the work of
  // InitCoreMemory.
  std::memset(Bed.TempBase(), 0, Bed.TempSize());
  PEI_CORE_PRIVATE_DATA Private{};
  Private.Signature = PEI_CORE_SIGNATURE;
  Private.Services = const_cast<EFI_PEI_SERVICES *>(&PeiServicesTemplate);
  // Both flags start the wrong way round, so the FALSE checked below has to come from the first
  // entry.
  Private.SwitchStackPending = TRUE;
  Private.PeiMemoryInstalled = TRUE;
  EFI_PEI_SERVICES **Handle = &Private.Services;
  Bed.RunOnTempStack([&] { InitCoreMemory(Handle, &Bed.Descriptor, nullptr); });

  const UINTN Base = Address(Bed.TempBase());
  EXPECT_EQ(Address(Private.HobList), Base);
  EXPECT_EQ(Private.HobList->EfiMemoryBottom, Base);
  EXPECT_EQ(Private.HobList->EfiFreeMemoryTop, Base + 0x10000ull);
  EXPECT_EQ(Private.HobList->BootMode, 0u);
  EXPECT_EQ(Private.Services, &Private.ServicesTable);
  EXPECT_EQ(std::memcmp(&Private.ServicesTable, &PeiServicesTemplate, sizeof(EFI_PEI_SERVICES)), 0);
  EXPECT_FALSE(Private.SwitchStackPending);
  EXPECT_FALSE(Private.PeiMemoryInstalled);

  // On re-entry nothing is rebuilt; only the table pointer is re-aimed at this
  // record and the pending switch is cleared.
  PEI_CORE_PRIVATE_DATA Copy = Private;
  // Leaves the copied record pointing at the table of the old one, the state a plain copy of the
  // record is in.
  Copy.Services = &Private.ServicesTable;
  Copy.SwitchStackPending = TRUE;
  Copy.PeiMemoryInstalled = TRUE;
  // The third argument, the earlier record, marks this as a re-entry. The list is kept, so the
  // call does not need the temporary stack.
  InitCoreMemory(&Copy.Services, &Bed.Descriptor, &Private);
  EXPECT_EQ(Copy.Services, &Copy.ServicesTable);
  EXPECT_EQ(Copy.HobList, Private.HobList);
  EXPECT_FALSE(Copy.SwitchStackPending);
  // Unlike on the first entry this flag survives; otherwise the core would forget that it already
  // runs with permanent memory.
  EXPECT_TRUE(Copy.PeiMemoryInstalled);
}

}  // namespace
}  // namespace coretest
