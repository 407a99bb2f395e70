// The whole boot with an agent that moves into permanent memory, as the resident
// agent will: its block must end up just below the top of the new stack region,
// be published in the context HOB, and survive the stack switch, which puts the
// core's new stack below it. The memory PEIM lies in a third volume, so the
// re-entered core resumes outside the boot volume; the Find-FV PPI reports the
// second volume again after the third, before and after the move, and the
// pre-migration PPI has no member.
#include <gtest/gtest.h>

#include "DispatchRecordHob.h"
#include "Foundation/Core/Pei/PeiMain/PeiCore.h"
#include "Guids.h"
#include "tests/boot/sim/RelocatingAgent.h"
#include "tests/boot/sim/SampleBoot.h"
#include "tests/unit/dispatcher/DispatchTestKit.h"

namespace {

using namespace boottest;

BootPlan ThreeVolumes() {
  AgentNotes() = RelocatingAgentNotes();
  BootPlan Plan;
  Plan.Boot = {
      {FIND_FV_PEIM, ""}, {SECURITY_PEIM, ""}, {CHAIN_A_PEIM, "gChainPpiB"}, {REFUSED_PEIM, ""}};
  Plan.More = {{{CHAIN_B_PEIM, ""}, {CALLBACK_PEIM, ""}},
               {{MEMORY_PEIM, "gChainPpiA"}, {DXE_IPL_PEIM, "gEfiPeiMemoryDiscoveredPpiGuid"}}};
  Plan.FindFvOrder = {1, 2, 1, 0};
  Plan.MemberlessPreMigration = true;
  return Plan;
}

class RelocatingBoot : public testing::Test {
 protected:
  SampleBoot Boot{ThreeVolumes()};

  UINT32 RegionTop() const { return (UINT32)(UINTN)Boot.Permanent + STACK_REGION; }
};

// Each PEIM runs once: the second volume, reported again, is passed over in both
// passes, on either side of the move; the pre-migration PPI without its member is
// never called.
TEST_F(RelocatingBoot, EveryPeimRunsOnceAcrossThreeVolumes) {
  EXPECT_EQ(Boot.Result.End, sim::RunEnd::DebugExit);
  EXPECT_EQ(Notes().Events,
            (std::vector<std::string>{"find-fv", "security", "chain-b", "callback registered",
                                      "chain-a", "memory", "memory-discovered callback", "dxe-ipl",
                                      "dxe-ipl entry"}));
  EXPECT_EQ(
      dispatchtest::PostCodes16(Boot.Machine),
      (std::vector<uint16_t>{0x1001, 0x1002, 0x1003, 0x1004, 0x1005, 0x1006, 0x1007, 0x2001}));
}

TEST_F(RelocatingBoot, TheAgentBlockSitsBelowTheNewStackTopAndSurvivesTheSwitch) {
  ASSERT_EQ(Boot.Result.End, sim::RunEnd::DebugExit);
  EXPECT_EQ(AgentNotes().TopOffered, RegionTop() - 16);
  const UINT32 Base = RegionTop() - 16 - AGENT_BLOCK_SIZE;
  EXPECT_EQ(AgentNotes().Block, (UINT8 *)(UINTN)Base);
  auto *Published = static_cast<UINT32 *>(Boot.GuidHobData(gDebugAgentContextHobGuid));
  ASSERT_NE(Published, nullptr);
  EXPECT_EQ(*Published, Base);
  // The second pass ran on the new stack, below the block, and left it whole.
  EXPECT_TRUE(Inside((VOID *)Notes().IplStack, Boot.Permanent, Base - (UINTN)Boot.Permanent));
  UINT32 Damaged = 0;
  for (UINT32 Offset = 0; Offset < AGENT_BLOCK_SIZE; Offset++) {
    Damaged += AgentNotes().Block[Offset] != AgentMarkerByte(Offset) ? 1 : 0;
  }
  EXPECT_EQ(Damaged, 0u);
  // The stack HOB keeps the whole region, the agent's part included.
  auto *Stack =
      reinterpret_cast<EFI_HOB_MEMORY_ALLOCATION *>(Boot.Hobs(EFI_HOB_TYPE_MEMORY_ALLOCATION)[0]);
  EXPECT_EQ(Stack->MemoryLength, STACK_REGION);
}

// The copy was taken with the memory PEIM of the third volume current, and the
// re-entered core went on in that volume.
TEST_F(RelocatingBoot, TheReenteredCoreResumesInTheThirdVolume) {
  auto *Copy = static_cast<PEI_CORE_PRIVATE_DATA *>(Boot.GuidHobData(gCorePrivateHobGuid));
  ASSERT_NE(Copy, nullptr);
  EXPECT_EQ(Copy->DispatchData.CurrentFv, Boot.Volumes[2]->Header());
  EXPECT_EQ(Copy->DispatchData.CurrentPeim, 6);
  EXPECT_EQ(Copy->StackSize, STACK_REGION - 0x13A0);

  auto *Record = static_cast<PEI_DISPATCH_RECORD *>(Boot.GuidHobData(gPeiDispatchRecordHobGuid));
  ASSERT_NE(Record, nullptr);
  ASSERT_EQ(Record->VolumeCount, 3u);
  for (UINT32 Index = 0; Index < 3; Index++) {
    EXPECT_EQ(Record->Volumes[Index].Address, (UINT32)(UINTN)Boot.Volumes[Index]->Header());
  }
  EXPECT_EQ(Record->VolumesDropped, 0u);
  ASSERT_EQ(Record->FileCount, 8u);
  for (UINT32 Ordinal = 0; Ordinal < 8; Ordinal++) {
    EXPECT_EQ(Record->Files[Ordinal].Outcome, Ordinal == 3 ? PEI_PEIM_REFUSED : PEI_PEIM_RAN)
        << Ordinal;
  }
  EXPECT_EQ(Record->Files[7].Address, (UINT32)(UINTN)Boot.Volumes[2]->File(1));
}

}  // namespace
