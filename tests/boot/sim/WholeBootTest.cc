// The whole boot on the simulator: the core's entry on simulated temporary memory,
// the debug agent's start-up (no terminal answers), two volumes of sample PEIMs, the move onto a
// stack in simulated permanent memory and the hand-off to the DXE IPL, which ends the run through
// the debug-exit port.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "DebugAgentContext.h"
#include "Foundation/Core/Pei/PeiMain/PeiCore.h"
#include "Foundation/Library/Pei/PeiLib/Perf.h"
#include "Guids.h"
#include "support/Guid.h"
#include "tests/boot/sim/BootPeims.h"
#include "tests/boot/sim/SampleBoot.h"
#include "tests/unit/dispatcher/DispatchTestKit.h"

namespace {

using namespace boottest;

// Chain B in the second volume lets chain A in the boot volume run in the next
// pass, which lets memory in; the Find-FV PPI reports the boot volume too.
BootPlan TwoVolumes() {
  BootPlan Plan;
  Plan.Boot = {{FIND_FV_PEIM, ""},
               {SECURITY_PEIM, ""},
               {CHAIN_A_PEIM, "gChainPpiB"},
               {MEMORY_PEIM, "gChainPpiA"},
               {REFUSED_PEIM, ""}};
  Plan.More = {
      {{CHAIN_B_PEIM, ""}, {CALLBACK_PEIM, ""}, {DXE_IPL_PEIM, "gEfiPeiMemoryDiscoveredPpiGuid"}}};
  Plan.FindFvOrder = {0, 1};
  return Plan;
}

class WholeBoot : public testing::Test {
 protected:
  SampleBoot Boot{TwoVolumes()};
  sim::Machine &Machine = Boot.Machine;
  const sim::RunResult &Result = Boot.Result;
  UINT8 *const Temp = Boot.Temp;
  UINT8 *const Permanent = Boot.Permanent;

  EFI_HOB_HANDOFF_INFO_TABLE *HandOff() { return Boot.HandOff(); }
  std::vector<EFI_HOB_GENERIC_HEADER *> Hobs(UINT16 Type) { return Boot.Hobs(Type); }
  template <typename T>
  T *GuidHobData(const EFI_GUID &Name) {
    return static_cast<T *>(Boot.GuidHobData(Name));
  }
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
  // The agent moved its block just below the new stack's top (less 16), where its
  // context now answers through the IDT register.
  UINT32 *Agent = GuidHobData<UINT32>(gDebugAgentContextHobGuid);
  ASSERT_NE(Agent, nullptr);
  EXPECT_EQ(*Agent, (uintptr_t)Permanent + STACK_REGION - 16 - DEBUG_AGENT_BLOCK_SIZE);
  const auto *Context = reinterpret_cast<const DEBUG_AGENT_CONTEXT *>((uintptr_t)*Agent);
  EXPECT_EQ(Context->Signature, DEBUG_AGENT_SIGNATURE);
  EXPECT_EQ(Machine.IdtBase, *Agent + DEBUG_AGENT_IDT_OFFSET);
}

// The copy was taken after the memory PEIM returned and before the switch.
TEST_F(WholeBoot, PrivateDataCopyHoldsTheFirstPassAtMigration) {
  auto *Copy = GuidHobData<PEI_CORE_PRIVATE_DATA>(gCorePrivateHobGuid);
  ASSERT_NE(Copy, nullptr);
  EXPECT_EQ(Copy->Signature, PEI_CORE_SIGNATURE);
  EXPECT_EQ(Copy->DispatchData.CurrentPeim, 3);  // the memory PEIM's ordinal
  EXPECT_EQ(Copy->DispatchData.DispatchedPeims, 0x7Fu);
  EXPECT_EQ(Copy->DispatchData.BootFv, Boot.Volumes[0]->Header());
  EXPECT_EQ(Copy->HobList, HandOff());
  EXPECT_EQ(Copy->SwitchStackPending, TRUE);
  EXPECT_EQ(Copy->PeiMemoryInstalled, TRUE);
  EXPECT_EQ(Copy->StackBase, (uintptr_t)Permanent);
  // The agent's block took its room at the top, rounded up to 16 bytes.
  EXPECT_EQ(Copy->StackSize, STACK_REGION - ((DEBUG_AGENT_BLOCK_SIZE + 15) & ~15u));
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
