/*
 * Checks the move from temporary to permanent memory and the handing out of pages and pool. The
 * install tests give the core host memory and follow the stack region, the copied HOB list, the
 * agent's share and the pointers that must move with the list. The page tests then set the free
 * top by hand, so that a request just fits or just fails. Pages come down from the free top while
 * pool and other HOBs grow up from the free bottom, so both draw on one gap.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Foundation/Core/Pei/Hob/HobServices.h"
#include "Foundation/Core/Pei/Memory/MemoryServices.h"
#include "Guids.h"
#include "tests/unit/core/CoreTestBed.h"
#include "tests/unit/core/CoreTestHelpers.h"

namespace coretest {
namespace {

UINTN Address(const VOID *Pointer) { return reinterpret_cast<UINTN>(Pointer); }

// Host memory standing in for permanent memory, aligned as a memory PEIM would
// report it.
struct PermanentMemory {
  // Length should be a multiple of the 0x10000 alignment, as aligned_alloc expects.
  explicit PermanentMemory(UINT32 Length)
      : Bytes(static_cast<UINT8 *>(std::aligned_alloc(0x10000, Length))), Length(Length) {
    // The fill lets a test see that a refused install left the block untouched.
    std::memset(Bytes, 0xCC, Length);
  }
  ~PermanentMemory() { std::free(Bytes); }
  UINTN Base() const { return Address(Bytes); }
  UINT8 *Bytes;
  UINT32 Length;
};

std::vector<UINT8> Snapshot(const VOID *Start, UINTN Length) {
  auto *Bytes = static_cast<const UINT8 *>(Start);
  return std::vector<UINT8>(Bytes, Bytes + Length);
}

class InstallPeiMemoryTest : public ::testing::Test {
 protected:
  EFI_STATUS Install(UINT64 Begin, UINT64 Length) {
    return Bed.Services()->InstallPeiMemory(Bed.Handle(), Begin, Length);
  }
  // gtest makes a new fixture for each test, and the bed's constructor resets the fake agent, so
  // neither core state nor agent settings carry over.
  CoreTestBed Bed;
};

TEST_F(InstallPeiMemoryTest, StackRegionAtTheBaseThenTheCopiedList) {
  struct Case {
    UINT32 Length;
    UINT32 StackSize;
  };
  // The stack gets half of a small block, 0x30000 / 2 = 0x18000. For 1 MiB half would be 0x80000,
  // and it gets 0x20000 instead.
  for (Case C : {Case{0x100000, 0x20000}, Case{0x30000, 0x18000}}) {
    SCOPED_TRACE(C.Length);
    // Hides the fixture's bed on purpose. A core accepts one install only, and a new bed also
    // empties the agent's call list, which is counted below.
    CoreTestBed Bed;
    PermanentMemory Memory(C.Length);
    ASSERT_EQ(Bed.Services()->SetBootMode(Bed.Handle(), 0x11), EFI_SUCCESS);
    VOID *Pool = nullptr;
    ASSERT_EQ(Bed.Services()->AllocatePool(Bed.Handle(), 0x20, &Pool), EFI_SUCCESS);
    std::memset(Pool, 0x5A, 0x20);
    EFI_HOB_HANDOFF_INFO_TABLE *Old = Bed.HandOff();
    // The whole list with its end HOB: 0x40 for a fresh one plus 0x28 for the pool HOB, so 0x68
    // here.
    const UINT32 Used = static_cast<UINT32>(Old->EfiFreeMemoryBottom - Address(Old));
    const auto OldBytes = Snapshot(Old, Used);

    ASSERT_EQ(Bed.Services()->InstallPeiMemory(Bed.Handle(), Memory.Base(), C.Length), EFI_SUCCESS);

    PEI_CORE_PRIVATE_DATA &Private = Bed.Private();
    const UINTN B = Memory.Base();
    EXPECT_TRUE(Private.SwitchStackPending);
    EXPECT_TRUE(Private.PeiMemoryInstalled);
    EXPECT_EQ(Private.StackBase, B);
    EXPECT_EQ(Private.StackSize, C.StackSize) << "the agent moved nothing";
    EFI_HOB_HANDOFF_INFO_TABLE *New = Bed.HandOff();
    // The new list starts right above the stack region, so the stack grows down and away from it.
    EXPECT_EQ(Address(New), B + C.StackSize);
    EXPECT_EQ(New->EfiMemoryTop, B + C.Length);
    EXPECT_EQ(New->EfiFreeMemoryTop, B + C.Length);
    EXPECT_EQ(New->EfiMemoryBottom, B);
    EXPECT_EQ(New->BootMode, 0x11u);
    EXPECT_EQ(New->Version, 9u);
    // The pool HOB came over byte for byte; the old list is left as it was.
    EXPECT_EQ(
        std::memcmp(reinterpret_cast<UINT8 *>(New) + 0x38, OldBytes.data() + 0x38, Used - 0x38 - 8),
        0);
    EXPECT_EQ(Snapshot(Old, Used), OldBytes);

    // After the copy comes the stack HOB for the whole region, and nothing else:
    // no agent context to publish.
    auto Hobs = Bed.Hobs();
    // The table, the pool HOB, the stack HOB and the end HOB.
    ASSERT_EQ(Hobs.size(), 4u);
    EXPECT_EQ(Hobs[1]->HobType, EFI_HOB_TYPE_PEI_MEMORY_POOL);
    auto *Stack = reinterpret_cast<EFI_HOB_MEMORY_ALLOCATION *>(Hobs[2]);
    // The stack HOB takes the place of the copied end HOB, Used - 8 = 0x60 bytes into the new
    // list.
    EXPECT_EQ(Address(Stack), B + C.StackSize + Used - 8);
    EXPECT_EQ(std::memcmp(&Stack->Name, &gEfiHobMemoryAllocStackGuid, 16), 0);
    EXPECT_EQ(Stack->MemoryBaseAddress, B);
    EXPECT_EQ(Stack->MemoryLength, C.StackSize);
    EXPECT_EQ(Stack->MemoryType, 7u);
    EXPECT_EQ(New->EfiEndOfHobList, Address(Hobs[3]));
    EXPECT_EQ(New->EfiFreeMemoryBottom, Address(Hobs[3]) + 8ull);

    ASSERT_EQ(Agent().Calls.size(), 1u);
    EXPECT_EQ(Agent().Calls[0].Code, 0xEu);
    // The agent is offered the top of the stack region less 16 bytes, not the very end of it.
    EXPECT_EQ(Agent().Calls[0].TopIn, B + C.StackSize - 16);
    EXPECT_EQ(Agent().Calls[0].Callback, nullptr);
    // MM7 must hold the address of the Services pointer, which is what callers pass as the handle,
    // and not that of the table.
    EXPECT_EQ(Bed.Machine.Mm7, Address(Bed.Handle()));
    EXPECT_EQ(Bed.FindGuidHob(gDebugAgentContextHobGuid), nullptr);
  }
}

TEST_F(InstallPeiMemoryTest, TheAgentsShareComesOffTheStackRoundedTo16) {
  PermanentMemory Memory(0x100000);
  Agent().RelocationSize = 0x1398;
  ASSERT_EQ(Install(Memory.Base(), 0x100000), EFI_SUCCESS);

  const UINTN B = Memory.Base();
  // 0x1398 rounded up to a multiple of 16 is 0x13A0, which leaves 0x1EC60 bytes of stack.
  EXPECT_EQ(Bed.Private().StackSize, 0x20000u - 0x13A0);
  // The dispatcher starts the new stack 16 bytes below the lowered top.
  EXPECT_EQ(Bed.Private().StackBase + Bed.Private().StackSize - 16, B + 0x20000 - 0x13B0);
  auto *AgentBase = Bed.GuidHobData<UINT32>(gDebugAgentContextHobGuid);
  ASSERT_NE(AgentBase, nullptr);
  // The published address uses the size before rounding: 0x20000 - 0x10 - 0x1398 is offset
  // 0x1EC58. The new stack starts at 0x1EC60 - 0x10 = 0x1EC50, just below it, so the two do not
  // overlap.
  EXPECT_EQ(*AgentBase, B + 0x20000 - 16 - 0x1398);
  EXPECT_EQ(Bed.FindGuidHob(gDebugAgentContextHobGuid)->Header.HobLength, 0x20);
  auto Stack = Bed.HobsOfType(EFI_HOB_TYPE_MEMORY_ALLOCATION);
  ASSERT_EQ(Stack.size(), 1u);
  EXPECT_EQ(reinterpret_cast<EFI_HOB_MEMORY_ALLOCATION *>(Stack[0])->MemoryLength, 0x20000u)
      << "the stack HOB keeps the agent's part";
}

TEST_F(InstallPeiMemoryTest, DescriptorsBuiltInPoolFollowTheList) {
  // In pool: a GUID, an interface, a PPI descriptor naming both, a PPI descriptor
  // naming things outside the list, and a notify descriptor with its GUID in pool.
  struct PoolBlock {
    EFI_GUID Guid;
    UINT32 Interface;
    EFI_PEI_PPI_DESCRIPTOR Inside;
    EFI_PEI_PPI_DESCRIPTOR Outside;
    EFI_PEI_NOTIFY_DESCRIPTOR Notify;
  };
  static const EFI_GUID OutsideGuid = TestGuid(2);
  static UINT32 OutsideInterface = 0;
  VOID *Pool = nullptr;
  ASSERT_EQ(Bed.Services()->AllocatePool(Bed.Handle(), sizeof(PoolBlock), &Pool), EFI_SUCCESS);
  auto *Block = static_cast<PoolBlock *>(Pool);
  Block->Guid = TestGuid(1);
  Block->Interface = 0x1234;
  Block->Inside = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &Block->Guid,
                   &Block->Interface};
  Block->Outside = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                    const_cast<EFI_GUID *>(&OutsideGuid), &OutsideInterface};
  Block->Notify = {EFI_PEI_PPI_DESCRIPTOR_NOTIFY_DISPATCH | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                   &Block->Guid, RecordNotify};
  Descriptors D;
  // A descriptor outside the HOB list, the contrast to those in pool: neither its address nor its
  // contents may change.
  auto *InImage = D.Ppi(3);
  ASSERT_EQ(Bed.Services()->InstallPpi(Bed.Handle(), InImage), EFI_SUCCESS);
  ASSERT_EQ(Bed.Services()->InstallPpi(Bed.Handle(), &Block->Inside), EFI_SUCCESS);
  ASSERT_EQ(Bed.Services()->InstallPpi(Bed.Handle(), &Block->Outside), EFI_SUCCESS);
  ASSERT_EQ(Bed.Services()->NotifyPpi(Bed.Handle(), &Block->Notify), EFI_SUCCESS);
  const EFI_GUID *InImageGuid = InImage->Guid;

  PermanentMemory Memory(0x100000);
  const UINTN OldList = Address(Bed.HandOff());
  ASSERT_EQ(Install(Memory.Base(), 0x100000), EFI_SUCCESS);
  // All parts of the list move by the same distance, so an object's new address is its old one
  // plus Delta. Unsigned arithmetic wraps, so this also holds when the new memory lies lower than
  // the old.
  const UINTN Delta = Address(Bed.HandOff()) - OldList;
  auto *Moved = reinterpret_cast<PoolBlock *>(Address(Block) + Delta);

  // A copy on the stack, so the lookup has to match the GUID by value through the moved
  // descriptor.
  EFI_GUID Guid = TestGuid(1);
  EFI_PEI_PPI_DESCRIPTOR *Descriptor = nullptr;
  VOID *Interface = nullptr;
  ASSERT_EQ(Bed.Services()->LocatePpi(Bed.Handle(), &Guid, 0, &Descriptor, &Interface),
            EFI_SUCCESS);
  EXPECT_EQ(Descriptor, &Moved->Inside);
  EXPECT_EQ(Descriptor->Guid, &Moved->Guid);
  EXPECT_EQ(Interface, &Moved->Interface);
  EXPECT_EQ(*static_cast<UINT32 *>(Interface), 0x1234u);

  // PPIs are entered from the front in the order of installation, so entry 2 is Outside. Its
  // descriptor has moved, yet the pointers in it lead outside the list and are kept: each pointer
  // is judged by itself.
  EXPECT_EQ(Bed.Database().Entries[2].Ppi, &Moved->Outside);
  EXPECT_EQ(Moved->Outside.Guid, &OutsideGuid);
  EXPECT_EQ(Moved->Outside.Ppi, &OutsideInterface);
  // Notifications are entered from the other end of the same array, and entry 95 is the first of
  // them.
  EXPECT_EQ(Bed.Database().Entries[95].Notify, &Moved->Notify);
  EXPECT_EQ(Moved->Notify.Guid, &Moved->Guid);
  EXPECT_EQ(Moved->Notify.Notify, RecordNotify);
  EXPECT_EQ(Bed.Database().Entries[0].Ppi, InImage);
  EXPECT_EQ(InImage->Guid, InImageGuid);
  // The old copy is not rewritten.
  EXPECT_EQ(Block->Inside.Guid, &Block->Guid);
}

TEST_F(InstallPeiMemoryTest, RefusedCallsChangeNothing) {
  PermanentMemory Memory(0x100000);
  // Compares the core's record and the used part of the list before and after a call that must
  // fail. Breakpoints is how many the call itself may add: 1 where an assertion fires, 0 where the
  // refusal is an ordinary status.
  auto Refused = [&](UINT64 Begin, UINT64 Length, EFI_STATUS Status, size_t Breakpoints) {
    const auto Before = Snapshot(&Bed.Private(), sizeof(PEI_CORE_PRIVATE_DATA));
    const auto List =
        Snapshot(Bed.HandOff(), Bed.HandOff()->EfiFreeMemoryBottom - Address(Bed.HandOff()));
    const size_t HookCalls = Agent().Calls.size();
    const size_t BreakpointsBefore = Bed.Machine.Breakpoints.size();
    EXPECT_EQ(Install(Begin, Length), Status);
    EXPECT_EQ(Snapshot(&Bed.Private(), sizeof(PEI_CORE_PRIVATE_DATA)), Before);
    EXPECT_EQ(Snapshot(Bed.HandOff(), List.size()), List);
    EXPECT_EQ(Agent().Calls.size(), HookCalls);
    EXPECT_EQ(Bed.Machine.Breakpoints.size() - BreakpointsBefore, Breakpoints);
  };
  // The used list is 0x40 bytes: it must be below half the new memory, or the
  // "EfiFreeMemorySize < PeiHeapSize" assertion fires and nothing is copied.
  {
    SCOPED_TRACE("list too large");
    // Half of 0x80 is 0x40, exactly the size of the used list, and being equal is already too
    // large.
    Refused(Memory.Base(), 0x80, EFI_OUT_OF_RESOURCES, 1);
    EXPECT_EQ(Memory.Bytes[0x40], 0xCC);
  }
  {
    SCOPED_TRACE("beyond 4 GiB");
    // The end would be 0xFFFF0000 + 0x20000 = 0x100010000. In 32 bits that sum would wrap to
    // 0x10000 and look valid, so it has to be checked at full width.
    Refused(0xFFFF0000ull, 0x20000, EFI_INVALID_PARAMETER, 0);
  }
  ASSERT_EQ(Install(Memory.Base(), 0x100000), EFI_SUCCESS);
  {
    SCOPED_TRACE("second call");
    PermanentMemory Other(0x100000);
    // The bed's list now lies in the first block, so the comparison here guards the state that the
    // successful install left behind.
    Refused(Other.Base(), 0x100000, EFI_ALREADY_STARTED, 0);
    EXPECT_EQ(Other.Bytes[0], 0xCC);
  }
}

TEST(AllocatePages, WaitsForPermanentMemory) {
  CoreTestBed Bed;
  const auto Before = Bed.HandOff()->EfiFreeMemoryTop;
  EFI_PHYSICAL_ADDRESS Memory = 0;
  // Temporary memory is not used as a fallback: the free top stays put and no allocation HOB is
  // added to the table and the end HOB.
  EXPECT_EQ(Bed.Services()->AllocatePages(Bed.Handle(), 4, 1, &Memory), EFI_NOT_AVAILABLE_YET);
  EXPECT_EQ(Bed.HandOff()->EfiFreeMemoryTop, Before);
  EXPECT_EQ(Bed.Hobs().size(), 2u);
}

// Permanent memory at a fixed low address, so that page numbers read as a memory
// map would show them; a 32-bit process normally has this range free.
struct FixedMemory {
  FixedMemory(UINTN Address, UINT32 Length) : Length(Length) {
    VOID *Mapped = mmap(reinterpret_cast<VOID *>(Address), Length, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    // A null Base means that the range could not be had, and the test then skips itself instead of
    // failing.
    Base = Mapped == MAP_FAILED ? nullptr : Mapped;
    // A kernel that does not know MAP_FIXED_NOREPLACE treats the address as a hint and may map
    // elsewhere. Such a mapping is given back and counts as no memory.
    if (Base != nullptr && Base != reinterpret_cast<VOID *>(Address)) {
      munmap(Base, Length);
      Base = nullptr;
    }
  }
  ~FixedMemory() {
    if (Base != nullptr) {
      munmap(Base, Length);
    }
  }
  VOID *Base;
  UINT32 Length;
};

TEST(AllocatePages, AlignsTheFreeTopDownAndCoversTheSlack) {
  FixedMemory Memory(0x07F00000, 0x100000);
  if (Memory.Base == nullptr) {
    GTEST_SKIP() << "0x07F00000 is taken in this process";
  }
  CoreTestBed Bed;
  ASSERT_EQ(Bed.Services()->InstallPeiMemory(Bed.Handle(), 0x07F00000, 0x100000), EFI_SUCCESS);
  EFI_HOB_HANDOFF_INFO_TABLE *HandOff = Bed.HandOff();
  // The top is put in the middle of a page. It goes down to 0x07FF1000 and then by one page to
  // 0x07FF0000; the HOB covers the page and the 0x800 bytes of slack above it, 0x1800 in all.
  HandOff->EfiFreeMemoryTop = 0x07FF1800;
  EFI_PHYSICAL_ADDRESS Address = 0;
  ASSERT_EQ(Bed.Services()->AllocatePages(Bed.Handle(), 4, 1, &Address), EFI_SUCCESS);
  EXPECT_EQ(Address, 0x07FF0000u);
  EXPECT_EQ(HandOff->EfiFreeMemoryTop, 0x07FF0000u);
  auto Hobs = Bed.HobsOfType(EFI_HOB_TYPE_MEMORY_ALLOCATION);
  ASSERT_EQ(Hobs.size(), 2u);
  // The first allocation HOB is the stack's, made by the install, so the pages are in the second.
  auto *Hob = reinterpret_cast<EFI_HOB_MEMORY_ALLOCATION *>(Hobs[1]);
  EXPECT_EQ(Hob->MemoryBaseAddress, 0x07FF0000u);
  EXPECT_EQ(Hob->MemoryLength, 0x1800u);
  EXPECT_EQ(Hob->MemoryType, 4u);
  const EFI_GUID Zero{};
  EXPECT_EQ(std::memcmp(&Hob->Name, &Zero, sizeof(Zero)), 0);
}

TEST(AllocatePages, RefusesWhatWouldReachTheListKeepingTheAlignment) {
  CoreTestBed Bed;
  PermanentMemory Memory(0x100000);
  ASSERT_EQ(Bed.Services()->InstallPeiMemory(Bed.Handle(), Memory.Base(), 0x100000), EFI_SUCCESS);
  EFI_HOB_HANDOFF_INFO_TABLE *HandOff = Bed.HandOff();
  const UINT64 Bottom = HandOff->EfiFreeMemoryBottom;
  // A page boundary more than 0x2000 and at most 0x3000 bytes above the free bottom.
  const UINT64 AlignedTop = (Bottom + 0x3000) & ~0xFFFull;
  EFI_PHYSICAL_ADDRESS Address = 0;
  struct Case {
    UINT64 Top;
    UINTN Pages;
    EFI_STATUS Status;
  };
  // The gap must keep 0x30 bytes for the allocation HOB.
  const UINT64 Room = AlignedTop - Bottom;
  // Both tops lie 0x10 above the boundary, so the alignment has something to do. The first count
  // is one page more than the whole pages in the gap; the second makes 0xFFFFFFFF000 bytes, which
  // does not fit in 32 bits.
  const Case Cases[] = {
      {AlignedTop + 0x10, (UINTN)(Room / 0x1000) + 1, EFI_OUT_OF_RESOURCES},
      {AlignedTop + 0x10, 0xFFFFFFFF, EFI_OUT_OF_RESOURCES},
  };
  for (const Case &C : Cases) {
    HandOff->EfiFreeMemoryTop = C.Top;
    EXPECT_EQ(Bed.Services()->AllocatePages(Bed.Handle(), 4, C.Pages, &Address), C.Status);
    EXPECT_EQ(HandOff->EfiFreeMemoryTop, AlignedTop) << "the alignment stays done";
  }
  // Only the install's stack HOB: the refused calls added none.
  EXPECT_EQ(Bed.HobsOfType(EFI_HOB_TYPE_MEMORY_ALLOCATION).size(), 1u);

  // Exactly the pages plus the HOB fit: pad the list with pool until the bottom
  // sits 0x30 below a page boundary.
  const UINT32 Pad = (0x1000 - ((HandOff->EfiFreeMemoryBottom + 0x30) & 0xFFF)) & 0xFFF;
  if (Pad != 0) {
    VOID *Buffer = nullptr;
    // The bottom moves in steps of 8, so a Pad other than 0 covers at least the pool HOB's header.
    // Asking for Pad - 8 bytes then moves the bottom by exactly Pad.
    ASSERT_GE(Pad, 8u);
    ASSERT_EQ(Bed.Services()->AllocatePool(Bed.Handle(), Pad - 8, &Buffer), EFI_SUCCESS);
  }
  HandOff->EfiFreeMemoryTop = HandOff->EfiFreeMemoryBottom + 0x30 + 0x2000;
  ASSERT_EQ(HandOff->EfiFreeMemoryTop & 0xFFF, 0u);
  ASSERT_EQ(Bed.Services()->AllocatePages(Bed.Handle(), 4, 2, &Address), EFI_SUCCESS);
  // The two pages came off the top and the 0x30 bytes of their HOB off the bottom, so the two ends
  // meet and nothing is left.
  EXPECT_EQ(HandOff->EfiFreeMemoryBottom, HandOff->EfiFreeMemoryTop);
  EXPECT_EQ(Bed.Services()->AllocatePages(Bed.Handle(), 4, 1, nullptr), EFI_INVALID_PARAMETER);

  // The pages fit but their HOB does not: nothing is taken, since pages no HOB
  // describes would be lost to every later phase.
  HandOff->EfiFreeMemoryTop = Memory.Base() + Memory.Length;
  // The bottom now sits on a page boundary, so Short is 0x1000 - 0x28 = 0xFD8. The next line adds
  // a page if the result could not hold a pool HOB's header.
  UINT32 Short = (0x1000 - ((HandOff->EfiFreeMemoryBottom + 0x28) & 0xFFF)) & 0xFFF;
  Short += Short < 8 ? 0x1000 : 0;
  VOID *Buffer = nullptr;
  ASSERT_EQ(Bed.Services()->AllocatePool(Bed.Handle(), Short - 8, &Buffer), EFI_SUCCESS);
  // One page and 0x28 bytes: enough for the page, but 8 bytes short of its HOB.
  HandOff->EfiFreeMemoryTop = HandOff->EfiFreeMemoryBottom + 0x28 + 0x1000;
  ASSERT_EQ(HandOff->EfiFreeMemoryTop & 0xFFF, 0u);
  // Already on a page boundary, so the top can be expected back unchanged. An unaligned one would
  // be lowered even by a refused call, as in the cases above.
  const UINT64 Top = HandOff->EfiFreeMemoryTop;
  const size_t Allocations = Bed.HobsOfType(EFI_HOB_TYPE_MEMORY_ALLOCATION).size();
  Address = 0x1234;
  EXPECT_EQ(Bed.Services()->AllocatePages(Bed.Handle(), 4, 1, &Address), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(HandOff->EfiFreeMemoryTop, Top);
  EXPECT_EQ(Bed.HobsOfType(EFI_HOB_TYPE_MEMORY_ALLOCATION).size(), Allocations);
}

TEST(AllocatePool, IsOneHobOfType7) {
  struct Case {
    UINTN Size;
    UINT16 HobLength;
  };
  // The HOB is the size plus an 8-byte header, rounded up to 8: 1 gives 9 and so 0x10, and 0 gives
  // a bare header. 0xFFF0 makes 0xFFF8, the most one HOB can hold.
  for (Case C : {Case{0, 8}, Case{1, 0x10}, Case{0x10, 0x18}, Case{0xFFF0, 0xFFF8}}) {
    SCOPED_TRACE(C.Size);
    CoreTestBed Bed(0x40000);
    const UINT64 End = Bed.HandOff()->EfiEndOfHobList;
    VOID *Buffer = nullptr;
    ASSERT_EQ(Bed.Services()->AllocatePool(Bed.Handle(), C.Size, &Buffer), EFI_SUCCESS);
    auto *Hob = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(static_cast<UINTN>(End));
    EXPECT_EQ(Hob->HobType, EFI_HOB_TYPE_PEI_MEMORY_POOL);
    EXPECT_EQ(Hob->HobLength, C.HobLength);
    EXPECT_EQ(Address(Buffer), End + 8);
  }
}

TEST(AllocatePool, RefusesWhatOneHobCannotHold) {
  CoreTestBed Bed(0x40000);
  const UINT64 Bottom = Bed.HandOff()->EfiFreeMemoryBottom;
  VOID *Buffer = &Bed;
  // 0xFFF1 + 8 would wrap the 16-bit length to a HOB smaller than asked for.
  EXPECT_EQ(Bed.Services()->AllocatePool(Bed.Handle(), 0xFFF1, &Buffer), EFI_OUT_OF_RESOURCES);
  // Cut to 16 bits this size would be 0 and pass as an empty request.
  EXPECT_EQ(Bed.Services()->AllocatePool(Bed.Handle(), 0x10000, &Buffer), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Bed.Services()->AllocatePool(Bed.Handle(), 8, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bed.HandOff()->EfiFreeMemoryBottom, Bottom);
  // The gap holds the 0x10 bytes asked for but not the header that goes with them, 0x18 in all.
  Bed.HandOff()->EfiFreeMemoryTop = Bottom + 0x10;
  EXPECT_EQ(Bed.Services()->AllocatePool(Bed.Handle(), 0x10, &Buffer), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Bed.Hobs().size(), 2u);
}

TEST(SetMem, StoresTheValueInExactlyTheRange) {
  CoreTestBed Bed;
  UINT8 Bytes[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  // A length of 0 must write nothing, so Bytes[1] stays 1. The second call covers indexes 2 to 6,
  // and the bytes at 1 and 7 guard its two ends.
  Bed.Services()->SetMem(Bytes + 1, 0, 0xEE);
  Bed.Services()->SetMem(Bytes + 2, 5, 0xEE);
  const UINT8 Expected[8] = {1, 1, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 1};
  EXPECT_EQ(std::memcmp(Bytes, Expected, 8), 0);
}

}  // namespace
}  // namespace coretest
