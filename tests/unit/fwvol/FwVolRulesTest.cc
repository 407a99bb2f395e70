// The volume rules at addresses a host test cannot place a volume at: the boot
// volume ends exactly at 4 GiB, and one byte more is a volume every search refuses
// (the core's and the reset vector's alike, since both ask FvVolumeCheck).
#include <gtest/gtest.h>

#include "Foundation/Library/FwVol/FwVolRules.h"

namespace {

TEST(FwVolRules, VolumeMustEndBy4GiB) {
  EFI_FIRMWARE_VOLUME_HEADER Fv{};
  Fv.Signature = EFI_FVH_SIGNATURE;
  Fv.HeaderLength = 0x48;
  const struct {
    UINT64 Address;
    UINT64 Length;
    FV_VOLUME_CHECK Check;
  } Cases[] = {
      {0xFFFC0000, 0x40000, FvVolumeUsable},
      {0xFFFC0000, 0x40008, FvVolumePastAddressSpace},
      {0xFFFC0000, 0x80000, FvVolumePastAddressSpace},
      {0x10, ~0ull - 7, FvVolumePastAddressSpace},
      {0x100000000ull, 0x40, FvVolumePastAddressSpace},
      {0xFFFC0004, 0x40000, FvVolumeMisaligned},
  };
  for (const auto &Case : Cases) {
    Fv.FvLength = Case.Length;
    EXPECT_EQ(FvVolumeCheck(&Fv, Case.Address), Case.Check)
        << std::hex << Case.Address << " + " << Case.Length;
  }
}

// Offsets are 32-bit: a step that would carry the walk past the end of a volume
// near 4 GiB long ends it at the volume's end instead of wrapping to its start.
TEST(FwVolRules, StepsPastTheEndStopAtTheEnd) {
  FV_FILE_WALK Walk = FvFileWalkOver(nullptr, 0xFFFFFFF8u, 0x48, 0);
  Walk.Offset = 0xFFFFFFD0u;
  FvFileWalkAdvance(Walk, 0x00FFFFF8u);
  EXPECT_EQ(Walk.Offset, 0xFFFFFFF8u);
  EXPECT_FALSE(FvFileWalkReaches(Walk));
  // A volume of exactly 4 GiB (only possible at address 0) is walked a byte short.
  EXPECT_EQ(FvFileWalkOver(nullptr, 0x100000000ull, 0x48, 0).FvLength, 0xFFFFFFFFu);
}

}  // namespace
