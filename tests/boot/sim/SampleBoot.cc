#include "tests/boot/sim/SampleBoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "Foundation/Core/Pei/PeiMain/PeiCore.h"
#include "support/Guid.h"
#include "tests/unit/dispatcher/DispatchTestKit.h"
#include "tools/image/volume/HostImage.h"

namespace boottest {

namespace {

// A processor whose bus ratio the core can read: family 6 model 0x2A.
constexpr UINT32 CPU_SIGNATURE = 0x206A7;

void EnterCore(void *Descriptor) {
  _ModuleEntryPoint(static_cast<EFI_PEI_STARTUP_DESCRIPTOR *>(Descriptor));
}

peihost::Volume VolumeOf(const std::vector<SamplePeim> &Peims, const peihost::GuidNames &Names) {
  peihost::Volume Described;
  for (const SamplePeim &Peim : Peims) {
    Described.Files.push_back(peihost::FfsHostPeim(dispatchtest::Named(Peim.Name),
                                                   SamplePeimEntry(Peim.Name), Peim.Depex, Names));
  }
  return Described;
}

}  // namespace

SampleBoot::SampleBoot(const BootPlan &Plan) {
  // The order below is appended to, so entries of an earlier boot would otherwise stay in front.
  Notes() = BootNotes();
  Machine.SetCpuSignature(CPU_SIGNATURE);
  Machine.Msrs[0xCE] = PLATFORM_INFO;

  peihost::GuidNames Names;
  Names.Add("gChainPpiA", ChainPpiA());
  Names.Add("gChainPpiB", ChainPpiB());
  Volumes.push_back(std::make_unique<peihost::HostVolume>(VolumeOf(Plan.Boot, Names)));
  for (const std::vector<SamplePeim> &Peims : Plan.More) {
    peihost::Volume Described = VolumeOf(Peims, Names);
    Described.ErasePolarity = false;
    Volumes.push_back(std::make_unique<peihost::HostVolume>(Described));
  }
  // Needs every volume built first: with two further volumes, {1, 2, 1, 0} stores the headers of
  // Volumes[1], Volumes[2], Volumes[1] again and Volumes[0]. A number past the last volume makes
  // at() throw.
  for (UINT32 Number : Plan.FindFvOrder) {
    Notes().FindFvOrder.push_back(Volumes.at(Number)->Header());
  }
  Notes().MemberlessPreMigration = Plan.MemberlessPreMigration;

  Temp = static_cast<UINT8 *>(std::aligned_alloc(TEMP_MEMORY_SIZE, TEMP_MEMORY_SIZE));
  Permanent = static_cast<UINT8 *>(std::aligned_alloc(0x1000, PERMANENT_MEMORY_SIZE));
  std::memset(Temp, 0, TEMP_MEMORY_SIZE);
  std::memset(Permanent, 0, PERMANENT_MEMORY_SIZE);
  Notes().PermanentMemory = Permanent;
  Descriptor_ = {peihost::HostAddress(Volumes[0]->Header()), TEMP_MEMORY_SIZE, nullptr};

  Result = Machine.Run([this] {
    // The stack grows down, so it starts at the end of Temp.
    sim::Machine::CallOnStack(Temp + TEMP_MEMORY_SIZE, EnterCore, &Descriptor_, TEMP_MEMORY_SIZE);
  });
}

SampleBoot::~SampleBoot() {
  std::free(Temp);
  std::free(Permanent);
}

EFI_HOB_HANDOFF_INFO_TABLE *SampleBoot::HandOff() const {
  return static_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(Notes().IplHobList);
}

std::vector<EFI_HOB_GENERIC_HEADER *> SampleBoot::Hobs(UINT16 Type) const {
  std::vector<EFI_HOB_GENERIC_HEADER *> Found;
  if (HandOff() == nullptr) {
    ADD_FAILURE() << "the DXE IPL was not given a HOB list";
    return Found;
  }
  uintptr_t At = (uintptr_t)HandOff();
  const uintptr_t End = (uintptr_t)HandOff()->EfiEndOfHobList;
  while (At < End) {
    auto *Hob = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(At);
    // A zero length would never advance At and the loop would not end.
    if (Hob->HobLength == 0 || Hob->HobLength % 8 != 0) {
      ADD_FAILURE() << "a HOB of length " << Hob->HobLength;
      break;
    }
    if (Hob->HobType == Type) {
      Found.push_back(Hob);
    }
    At += Hob->HobLength;
  }
  // Stopping early or stepping over End both show up here as a mismatch.
  EXPECT_EQ(At, End);
  EXPECT_EQ(reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(End)->HobType, EFI_HOB_TYPE_END_OF_HOB_LIST);
  return Found;
}

VOID *SampleBoot::GuidHobData(const EFI_GUID &Name) const {
  for (EFI_HOB_GENERIC_HEADER *Hob : Hobs(EFI_HOB_TYPE_GUID_EXTENSION)) {
    auto *GuidHob = reinterpret_cast<EFI_HOB_GUID_TYPE *>(Hob);
    if (CompareGuid(&GuidHob->Name, &Name)) {
      // The data follows the fixed header and name directly. The pointer leads into the booted
      // memory, which the destructor frees.
      return GuidHob + 1;
    }
  }
  return nullptr;
}

}  // namespace boottest
