// The whole boot on the simulator: the core's entry on simulated temporary memory,
// the interim agent's start-up, two volumes of sample PEIMs, the move onto a stack
// in simulated permanent memory and the hand-off to the DXE IPL, which ends the run
// through the debug-exit port.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "Foundation/Core/Pei/PeiMain/PeiCore.h"
#include "Foundation/Library/Pei/PeiLib/Perf.h"
#include "Guids.h"
#include "support/Guid.h"
#include "tests/boot/sim/BootPeims.h"
#include "tests/unit/dispatcher/DispatchTestKit.h"
#include "tools/lib/HostImage.h"
#include "tools/lib/HostVolume.h"

namespace {

using namespace boottest;

constexpr UINT32 TEMP_MEMORY_SIZE = 0x40000;
constexpr UINT32 STACK_REGION = 0x20000;  // the most InstallPeiMemory takes for a stack
// A processor whose bus ratio the core can read: family 6 model 0x2A.
constexpr UINT32 CPU_SIGNATURE = 0x206A7;
constexpr UINT64 PLATFORM_INFO = 0x1A00;

void EnterCore(void *Descriptor) {
  _ModuleEntryPoint(static_cast<EFI_PEI_STARTUP_DESCRIPTOR *>(Descriptor));
}

template <typename T>
bool Inside(T *Pointer, const void *Base, size_t Size) {
  auto At = reinterpret_cast<uintptr_t>(Pointer), Start = reinterpret_cast<uintptr_t>(Base);
  return At >= Start && At < Start + Size;
}

class WholeBoot : public testing::Test {
 protected:
  void SetUp() override {
    Notes() = BootNotes();
    Machine.SetCpuSignature(CPU_SIGNATURE);
    Machine.Msrs[0xCE] = PLATFORM_INFO;

    Names.Add("gChainPpiA", ChainPpiA());
    Names.Add("gChainPpiB", ChainPpiB());
    auto Peim = [&](UINT32 Name, std::string_view Depex = {}) {
      return peihost::FfsHostPeim(dispatchtest::Named(Name), SamplePeimEntry(Name), Depex, Names);
    };
    peihost::Volume BootSpec, SecondSpec;
    BootSpec.Files = {Peim(FIND_FV_PEIM), Peim(SECURITY_PEIM), Peim(CHAIN_A_PEIM, "gChainPpiB"),
                      Peim(MEMORY_PEIM, "gChainPpiA"), Peim(REFUSED_PEIM)};
    SecondSpec.ErasePolarity = false;
    SecondSpec.Files = {Peim(CHAIN_B_PEIM), Peim(CALLBACK_PEIM),
                        Peim(DXE_IPL_PEIM, "gEfiPeiMemoryDiscoveredPpiGuid")};
    Boot = std::make_unique<peihost::HostVolume>(BootSpec);
    Second = std::make_unique<peihost::HostVolume>(SecondSpec);
    Notes().Volumes[0] = Boot->Header();
    Notes().Volumes[1] = Second->Header();

    Temp = static_cast<UINT8 *>(std::aligned_alloc(TEMP_MEMORY_SIZE, TEMP_MEMORY_SIZE));
    Permanent = static_cast<UINT8 *>(std::aligned_alloc(0x1000, PERMANENT_MEMORY_SIZE));
    std::memset(Temp, 0, TEMP_MEMORY_SIZE);
    std::memset(Permanent, 0, PERMANENT_MEMORY_SIZE);
    Notes().PermanentMemory = Permanent;
    Descriptor = {peihost::HostAddress(Boot->Header()), TEMP_MEMORY_SIZE, nullptr};

    Result = Machine.Run([this] {
      sim::Machine::CallOnStack(Temp + TEMP_MEMORY_SIZE, EnterCore, &Descriptor, TEMP_MEMORY_SIZE);
    });
  }
  void TearDown() override {
    std::free(Temp);
    std::free(Permanent);
  }

  EFI_HOB_HANDOFF_INFO_TABLE *HandOff() {
    return static_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(Notes().IplHobList);
  }
  // The HOBs of one type, walking the list the DXE IPL was given to its end HOB.
  std::vector<EFI_HOB_GENERIC_HEADER *> Hobs(UINT16 Type) {
    std::vector<EFI_HOB_GENERIC_HEADER *> Found;
    if (HandOff() == nullptr) {
      ADD_FAILURE() << "the DXE IPL was not given a HOB list";
      return Found;
    }
    uintptr_t At = (uintptr_t)HandOff();
    const uintptr_t End = (uintptr_t)HandOff()->EfiEndOfHobList;
    while (At < End) {
      auto *Hob = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(At);
      if (Hob->HobLength == 0 || Hob->HobLength % 8 != 0) {
        ADD_FAILURE() << "a HOB of length " << Hob->HobLength;
        break;
      }
      if (Hob->HobType == Type) {
        Found.push_back(Hob);
      }
      At += Hob->HobLength;
    }
    EXPECT_EQ(At, End);
    EXPECT_EQ(reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(End)->HobType,
              EFI_HOB_TYPE_END_OF_HOB_LIST);
    return Found;
  }
  template <typename T>
  T *GuidHobData(const EFI_GUID &Name) {
    for (EFI_HOB_GENERIC_HEADER *Hob : Hobs(EFI_HOB_TYPE_GUID_EXTENSION)) {
      auto *GuidHob = reinterpret_cast<EFI_HOB_GUID_TYPE *>(Hob);
      if (CompareGuid(&GuidHob->Name, &Name)) {
        return reinterpret_cast<T *>(GuidHob + 1);
      }
    }
    return nullptr;
  }

  sim::Machine Machine;
  peihost::GuidNames Names;
  std::unique_ptr<peihost::HostVolume> Boot, Second;
  UINT8 *Temp = nullptr;
  UINT8 *Permanent = nullptr;
  EFI_PEI_STARTUP_DESCRIPTOR Descriptor{};
  sim::RunResult Result{};
};

TEST_F(WholeBoot, RunsToTheDxeIplAndEndsThroughTheDebugExitPort) {
  EXPECT_EQ(Result.End, sim::RunEnd::DebugExit);
  EXPECT_EQ(Result.ExitValue, 0x10u);
  // Chain B in the second volume lets chain A in the boot volume run in the next
  // pass, which lets memory in; the refused PEIM never runs; the memory callback
  // runs on the second pass, before the DXE IPL's PEIM.
  EXPECT_EQ(Notes().Events,
            (std::vector<std::string>{"find-fv", "security", "chain-b", "callback registered",
                                      "chain-a", "memory", "pre-migration",
                                      "memory-discovered callback", "dxe-ipl", "dxe-ipl entry"}));
  // No assertion was raised anywhere on the way.
  EXPECT_TRUE(Machine.Breakpoints.empty());
}

TEST_F(WholeBoot, PostCodesNumberThePeimsOfEachPass) {
  EXPECT_EQ(
      dispatchtest::PostCodes16(Machine),
      (std::vector<uint16_t>{0x1001, 0x1002, 0x1003, 0x1004, 0x1005, 0x1006, 0x1007, 0x2001}));
}

TEST_F(WholeBoot, CoreReenteredOnTheStackInPermanentMemory) {
  EXPECT_TRUE(Inside((VOID *)Notes().MemoryPeimStack, Temp, TEMP_MEMORY_SIZE));
  EXPECT_TRUE(Inside((VOID *)Notes().IplStack, Permanent, STACK_REGION));
  // The handle is the private data's Services field, on each pass's own stack.
  EXPECT_TRUE(Inside(Notes().FirstPassHandle, Temp, TEMP_MEMORY_SIZE));
  EXPECT_TRUE(Inside(Notes().IplHandle, Permanent, STACK_REGION));
  EXPECT_EQ(Machine.Mm7, (uint64_t)(uintptr_t)Notes().IplHandle);
}

TEST_F(WholeBoot, HandOffListDescribesPermanentMemory) {
  EFI_HOB_HANDOFF_INFO_TABLE *Table = HandOff();
  ASSERT_EQ(static_cast<VOID *>(Table), Permanent + STACK_REGION);
  const UINT64 Base = (uintptr_t)Permanent;
  EXPECT_EQ(Table->Header.HobType, EFI_HOB_TYPE_HANDOFF);
  EXPECT_EQ(Table->Version, 9u);
  EXPECT_EQ(Table->BootMode, 0u);
  EXPECT_EQ(Table->EfiMemoryBottom, Base);
  EXPECT_EQ(Table->EfiMemoryTop, Base + PERMANENT_MEMORY_SIZE);
  EXPECT_EQ(Table->EfiFreeMemoryTop, Base + PERMANENT_MEMORY_SIZE - ALLOCATED_PAGES * 0x1000);
  EXPECT_EQ(Table->EfiFreeMemoryBottom, Table->EfiEndOfHobList + 8);

  std::vector<EFI_HOB_GENERIC_HEADER *> Allocations = Hobs(EFI_HOB_TYPE_MEMORY_ALLOCATION);
  ASSERT_EQ(Allocations.size(), 2u);
  auto *Stack = reinterpret_cast<EFI_HOB_MEMORY_ALLOCATION *>(Allocations[0]);
  EXPECT_TRUE(CompareGuid(&Stack->Name, &gEfiHobMemoryAllocStackGuid));
  EXPECT_EQ(Stack->MemoryBaseAddress, Base);
  EXPECT_EQ(Stack->MemoryLength, STACK_REGION);
  EXPECT_EQ(Stack->MemoryType, EFI_STACK_MEMORY_TYPE);
  auto *Pages = reinterpret_cast<EFI_HOB_MEMORY_ALLOCATION *>(Allocations[1]);
  const EFI_GUID NoName{};
  EXPECT_TRUE(CompareGuid(&Pages->Name, &NoName));
  EXPECT_EQ(Pages->MemoryBaseAddress, Notes().Pages);
  EXPECT_EQ(Pages->MemoryBaseAddress, Table->EfiFreeMemoryTop);
  EXPECT_EQ(Pages->MemoryLength, ALLOCATED_PAGES * 0x1000);
  EXPECT_EQ(Pages->MemoryType, EFI_BOOT_SERVICES_DATA);

  UINT32 *Ratio = GuidHobData<UINT32>(gCpuBusRatioHobGuid);
  ASSERT_NE(Ratio, nullptr);
  EXPECT_EQ(*Ratio, PLATFORM_INFO >> 8);
  // The interim agent moves nothing, so there is no new address to publish.
  EXPECT_EQ(GuidHobData<UINT32>(gDebugAgentContextHobGuid), nullptr);
}

// The copy was taken after the memory PEIM returned and before the switch.
TEST_F(WholeBoot, PrivateDataCopyHoldsTheFirstPassAtMigration) {
  auto *Copy = GuidHobData<PEI_CORE_PRIVATE_DATA>(gCorePrivateHobGuid);
  ASSERT_NE(Copy, nullptr);
  EXPECT_EQ(Copy->Signature, PEI_CORE_SIGNATURE);
  EXPECT_EQ(Copy->DispatchData.CurrentPeim, 3);  // the memory PEIM's ordinal
  EXPECT_EQ(Copy->DispatchData.DispatchedPeims, 0x7Fu);
  EXPECT_EQ(Copy->DispatchData.BootFv, Boot->Header());
  EXPECT_EQ(Copy->HobList, HandOff());
  EXPECT_EQ(Copy->SwitchStackPending, TRUE);
  EXPECT_EQ(Copy->PeiMemoryInstalled, TRUE);
  EXPECT_EQ(Copy->StackBase, (uintptr_t)Permanent);
  EXPECT_EQ(Copy->StackSize, STACK_REGION);
  EXPECT_NE(Copy->SecurityPpi, nullptr);
}

// A descriptor built in pool memory before memory was installed is found after
// the move at its new place, with its GUID and interface moved with it.
TEST_F(WholeBoot, PoolDescriptorsAreReaimedAfterMigration) {
  ASSERT_NE(Notes().PoolDescriptor, nullptr);
  EXPECT_TRUE(Inside(Notes().PoolDescriptor, Temp, TEMP_MEMORY_SIZE / 2));
  ASSERT_NE(Notes().IplPoolDescriptor, nullptr);
  ASSERT_NE(HandOff(), nullptr);
  const uintptr_t Delta = (uintptr_t)HandOff() - (uintptr_t)Temp;
  EXPECT_EQ((uintptr_t)Notes().IplPoolDescriptor, (uintptr_t)Notes().PoolDescriptor + Delta);
  EFI_PEI_PPI_DESCRIPTOR *Moved = Notes().IplPoolDescriptor;
  EXPECT_EQ((uintptr_t)Moved->Guid, (uintptr_t)Notes().PoolDescriptor->Guid + Delta);
  EXPECT_EQ(Notes().IplPoolInterface, Moved->Ppi);
  EXPECT_EQ((uintptr_t)Moved->Ppi, (uintptr_t)Notes().PoolDescriptor->Ppi + Delta);
  EXPECT_EQ(*static_cast<UINT32 *>(Moved->Ppi), POOL_PPI_INTERFACE_WORD);
}

TEST_F(WholeBoot, PerformanceTableMeasuresEveryPeimAndPhase) {
  auto *Table = GuidHobData<PERF_MARK_TABLE>(gPeiPerformanceHobGuid);
  ASSERT_NE(Table, nullptr);
  std::vector<std::string> Tokens;
  std::vector<UINT32> PeimFiles;
  for (UINT32 Index = 0; Index < Table->NumberOfEntries; Index++) {
    const PERF_MARK &Mark = Table->Entries[Index];
    std::string Token;
    for (CHAR16 Character : Mark.Token) {
      if (Character == 0) break;
      Token.push_back((char)Character);
    }
    Tokens.push_back(Token);
    EXPECT_NE(Mark.EndTimeStamp, 0u) << Token << " is still open";
    EXPECT_GE(Mark.EndTimeStamp, Mark.StartTimeStamp) << Token;
    if (Token == "PEIM") {
      PeimFiles.push_back(Mark.Name.Data1);
    }
  }
  EXPECT_EQ(Tokens,
            (std::vector<std::string>{"PreMem", "Serial", "PEIM", "PEIM", "PEIM", "PEIM", "PEIM",
                                      "PEIM", "PEIM", "PostMem", "DisMem", "PEIM"}));
  // The refused PEIM is measured too: it had its turn.
  EXPECT_EQ(PeimFiles,
            (std::vector<UINT32>{FIND_FV_PEIM, SECURITY_PEIM, REFUSED_PEIM, CHAIN_B_PEIM,
                                 CALLBACK_PEIM, CHAIN_A_PEIM, MEMORY_PEIM, DXE_IPL_PEIM}));
}

}  // namespace
