// Processor-model facts by CPUID signature: the bus ratio and the MTRR marker.
#include <gtest/gtest.h>

#include "platform/chipset/CpuModel.h"
#include "sim/SimMachine.h"

namespace {

// Checks two model-dependent functions by giving the simulated processor a CPUID signature and MSR
// contents, then looking at both the result and the MSR log. The log matters as much as the
// result, since it shows that an MSR is left alone on a model outside the function's list. The
// signature and the MSR value must be set before the call.
constexpr uint32_t MSR_PLATFORM_INFO = 0xCE;
constexpr uint32_t MSR_MTRR_FIX64K_00000 = 0x250;

TEST(CpuModel, BusRatioOnlyForTheListedModels) {
  struct Case {
    uint32_t Leaf1Eax;
    bool Listed;
  } Cases[] = {
      {0x00020652, true},  {0x000206A7, true},
      {0x000206D6, true},  {0x000306A9, true},
      {0x000306C3, true},  {0x000306D4, true},
      {0x000306E4, true},  {0x00040651, true},
      {0x00040661, true},  {0x00040671, true},
      {0x000406E3, true},  {0x0FF306C3, true},  // extended family and reserved bits are dropped
      {0x000506E3, false}, {0x00000663, false},
      {0x000306F2, false}, {0x000106A5, false},
  };
  for (const Case &C : Cases) {
    sim::Machine M;
    M.SetCpuSignature(C.Leaf1Eax);
    // The ratio is bits 15:8, here 0x1F. The byte below is all ones, so taking the wrong byte
    // would not give 0x1F.
    M.Msrs[MSR_PLATFORM_INFO] = 0x0000000080041F00ull | 0xFF;
    EXPECT_EQ(GetCpuBusRatio(), C.Listed ? 0x1F : 0) << std::hex << C.Leaf1Eax;
    EXPECT_EQ(M.MsrLog.size(), C.Listed ? 1u : 0u) << "MSR 0xCE read only for a listed model";
  }
}

TEST(CpuModel, QemuShowsNoRatio) {
  sim::Machine M;  // -cpu max under TCG: signature 0x660, MSR 0xCE unknown
  EXPECT_EQ(GetCpuSignature(), 0x660u);
  EXPECT_EQ(GetCpuBusRatio(), 0);
}

TEST(CpuModel, MtrrMarkerIsSetOnceOnItsModels) {
  sim::Machine M;
  M.SetCpuSignature(0x000306A9);
  M.Msrs[MSR_MTRR_FIX64K_00000] = 0;
  // The result tells whether the marker was there before the call. The first call reads 0, writes
  // 5 and returns false; the second reads 5, returns true and writes nothing, which makes three
  // log entries.
  EXPECT_FALSE(TestAndSetMtrrMarker());
  EXPECT_EQ(M.Msrs[MSR_MTRR_FIX64K_00000], 5u);
  EXPECT_TRUE(TestAndSetMtrrMarker());
  EXPECT_EQ(M.MsrLog, (std::vector<sim::MsrAccess>{{MSR_MTRR_FIX64K_00000, false, 0},
                                                   {MSR_MTRR_FIX64K_00000, true, 5},
                                                   {MSR_MTRR_FIX64K_00000, false, 5}}));
}

TEST(CpuModel, MtrrMarkerLeavesOtherModelsAlone) {
  // 0x306C3 has a bus ratio but no marker, so the two functions keep separate model lists. False
  // here means the model is not served, the same answer as a first call on a served one.
  for (uint32_t Signature : {0x000306C3u, 0x000206D7u, 0x00000663u}) {
    sim::Machine M;
    M.SetCpuSignature(Signature);
    EXPECT_FALSE(TestAndSetMtrrMarker());
    EXPECT_TRUE(M.MsrLog.empty()) << std::hex << Signature;
  }
  sim::Machine M;
  M.SetCpuSignature(0x000206A7);
  // A value other than the 5 the function writes also counts as set, and it is kept.
  M.Msrs[MSR_MTRR_FIX64K_00000] = 0x0606060606060606ull;
  EXPECT_TRUE(TestAndSetMtrrMarker());
  EXPECT_EQ(M.MsrLog.size(), 1u) << "a set marker is not rewritten";
}

}  // namespace
