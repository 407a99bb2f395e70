/*
 * Checks that FfsFindNextVolume answers instance 0 with the boot volume held in the core's private
 * data and asks the find-volume PPI for higher instances. A recording PPI logs the instance number
 * it receives and returns whatever answer and status the test has set. The volume headers stay
 * zeroed, because only their addresses are compared.
 */
#include <gtest/gtest.h>

#include "Foundation/Core/Pei/FwVol/FwVol.h"
#include "Guids.h"
#include "tests/unit/core/CoreTestBed.h"

namespace {

struct FindFvCall {
  UINT8 Number;
  UINT8 *NumberAddress;
};
std::vector<FindFvCall> FindFvCalls;
EFI_FIRMWARE_VOLUME_HEADER *FindFvAnswer = nullptr;
EFI_STATUS FindFvStatus = EFI_SUCCESS;

EFI_STATUS EFIAPI RecordingFindFv(PEI_FIND_FV_PPI *, EFI_PEI_SERVICES **, UINT8 *FvNumber,
                                  EFI_FIRMWARE_VOLUME_HEADER **FvAddress) {
  // The number is logged before the increment below changes it through the caller's pointer.
  FindFvCalls.push_back({*FvNumber, FvNumber});
  (*FvNumber)++;
  *FvAddress = FindFvAnswer;
  return FindFvStatus;
}

PEI_FIND_FV_PPI FindFvPpi = {RecordingFindFv};
EFI_PEI_PPI_DESCRIPTOR FindFvDescriptor = {
    EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, GuidPtr(gPeiFindFvPpiGuid),
    &FindFvPpi};

class VolumeService : public testing::Test {
 protected:
  void SetUp() override {
    FindFvCalls.clear();
    Bed.Private().DispatchData.BootFv = &Boot;
  }
  coretest::CoreTestBed Bed;
  EFI_FIRMWARE_VOLUME_HEADER Boot{};
  EFI_FIRMWARE_VOLUME_HEADER Other{};
};

TEST_F(VolumeService, InstanceZeroIsTheBootVolume) {
  EFI_FIRMWARE_VOLUME_HEADER *Fv = nullptr;
  EXPECT_EQ(FfsFindNextVolume(Bed.Handle(), 0, &Fv), EFI_SUCCESS);
  EXPECT_EQ(Fv, &Boot);
  EXPECT_EQ(FfsFindNextVolume(Bed.Handle(), 0, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(VolumeService, FurtherVolumesComeFromTheFindFvPpi) {
  EFI_FIRMWARE_VOLUME_HEADER *Fv = nullptr;
  // With no PPI installed, an instance above 0 cannot be resolved.
  EXPECT_EQ(FfsFindNextVolume(Bed.Handle(), 1, &Fv), EFI_NOT_FOUND);
  EXPECT_EQ(Fv, nullptr);

  ASSERT_EQ(Bed.Services()->InstallPpi(Bed.Handle(), &FindFvDescriptor), EFI_SUCCESS);
  FindFvAnswer = &Other;
  FindFvStatus = EFI_SUCCESS;
  EXPECT_EQ(FfsFindNextVolume(Bed.Handle(), 2, &Fv), EFI_SUCCESS);
  EXPECT_EQ(Fv, &Other);
  // The PPI's status comes back unchanged.
  FindFvStatus = EFI_OUT_OF_RESOURCES;
  EXPECT_EQ(FfsFindNextVolume(Bed.Handle(), 3, &Fv), EFI_OUT_OF_RESOURCES);

  // One PPI call per request made after installation, each receiving the instance number exactly
  // as the caller gave it.
  ASSERT_EQ(FindFvCalls.size(), 2u);
  EXPECT_EQ(FindFvCalls[0].Number, 2);
  EXPECT_EQ(FindFvCalls[1].Number, 3);
}

}  // namespace
