/*
 * Builds a minimal PEI core state in host memory and lets tests read its HOB list back. The
 * constructor lays out the temporary memory, the services table and an empty PPI database;
 * StartCoreServices then adds the core's own PPIs, and RunOnTempStack moves a call onto that
 * memory. The HOB queries all go through WalkHobs, so a broken list shows up as a test failure
 * whichever of them is used.
 */
#include "tests/unit/core/CoreTestBed.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "Foundation/Core/Pei/Hob/HobServices.h"
#include "Foundation/Core/Pei/PeiMain/CorePpiLists.h"
#include "Foundation/Core/Pei/Ppi/PpiDatabase.h"
#include "Foundation/Core/Pei/StatusCode/StatusCode.h"
#include "support/Guid.h"

namespace coretest {

namespace {

// Room left above the body's frame at the very top, as the reset-vector code leaves.
constexpr UINT32 STACK_TOP_RESERVE = 16;

void RunBody(void *Argument) { (*static_cast<const std::function<void()> *>(Argument))(); }

}  // namespace

CoreTestBed::CoreTestBed(UINT32 TempSize) : TempSize_(TempSize) {
  Agent().Reset();
  // The size doubles as the alignment, so it must be a power of two.
  TempBase_ = static_cast<UINT8 *>(std::aligned_alloc(TempSize, TempSize));
  std::memset(TempBase_, 0, TempSize);
  Descriptor.SizeOfCacheAsRam = TempSize;

  std::memset(&Private_, 0, sizeof(Private_));
  Private_.Signature = PEI_CORE_SIGNATURE;
  std::memcpy(&Private_.ServicesTable, &PeiServicesTemplate, sizeof(EFI_PEI_SERVICES));
  Private_.Services = &Private_.ServicesTable;
  Private_.HobList = reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(TempBase_);
  // Only the lower half goes to the list, which keeps HOBs apart from the stack that
  // RunOnTempStack starts near the top. With the default 0x10000 the list may grow to offset
  // 0x8000.
  BuildHandOffHob(0, reinterpret_cast<UINTN>(TempBase_), TempSize / 2);
  InitPpiDatabase(Handle(), nullptr);
}

CoreTestBed::~CoreTestBed() { std::free(TempBase_); }

void CoreTestBed::StartCoreServices() {
  InitStatusCodeSupport(Handle());
  Services()->InstallPpi(Handle(), CoreDescriptor(gCoreCpuIoPciCfgPpiList));
  InitSecuritySupport(Handle(), nullptr);
}

void CoreTestBed::RunOnTempStack(const std::function<void()> &Body) {
  sim::Machine::CallOnStack(TempBase_ + TempSize_ - STACK_TOP_RESERVE, RunBody,
                            const_cast<std::function<void()> *>(&Body));
}

std::vector<EFI_HOB_GENERIC_HEADER *> WalkHobs(EFI_HOB_HANDOFF_INFO_TABLE *HandOff) {
  std::vector<EFI_HOB_GENERIC_HEADER *> Result;
  UINTN Address = reinterpret_cast<UINTN>(HandOff);
  UINTN Limit = static_cast<UINTN>(HandOff->EfiFreeMemoryBottom);
  while (Address + sizeof(EFI_HOB_GENERIC_HEADER) <= Limit) {
    auto *Hob = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(Address);
    Result.push_back(Hob);
    if (Hob->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST) {
      return Result;
    }
    // A length of 0 would keep the walk at the same address for ever, and one that is not a
    // multiple of 8 cannot come from CreateHob. The HOBs found so far, this one included, are
    // still returned.
    if (Hob->HobLength == 0 || Hob->HobLength % 8 != 0) {
      ADD_FAILURE() << "HOB at 0x" << std::hex << Address << " has length " << Hob->HobLength;
      return Result;
    }
    Address += Hob->HobLength;
  }
  ADD_FAILURE() << "no end HOB below the free bottom";
  return Result;
}

std::vector<EFI_HOB_GENERIC_HEADER *> CoreTestBed::Hobs() { return WalkHobs(HandOff()); }

std::vector<EFI_HOB_GENERIC_HEADER *> CoreTestBed::HobsOfType(UINT16 Type) {
  std::vector<EFI_HOB_GENERIC_HEADER *> Result;
  for (EFI_HOB_GENERIC_HEADER *Hob : Hobs()) {
    if (Hob->HobType == Type) {
      Result.push_back(Hob);
    }
  }
  return Result;
}

EFI_HOB_GUID_TYPE *CoreTestBed::FindGuidHob(const EFI_GUID &Name) {
  for (EFI_HOB_GENERIC_HEADER *Hob : HobsOfType(EFI_HOB_TYPE_GUID_EXTENSION)) {
    auto *GuidHob = reinterpret_cast<EFI_HOB_GUID_TYPE *>(Hob);
    if (CompareGuid(&GuidHob->Name, &Name)) {
      return GuidHob;
    }
  }
  return nullptr;
}

}  // namespace coretest
