/*
 * Five file-local functions fill slots of a PEI services table, and each reads from or records
 * into the one live FakePeiServices. The functions make no use of the table handle they are
 * passed, so the constructor publishes the object through Current and the destructor clears it.
 * Hence one instance at a time, and no service call once it is gone. What InstallPpi records is
 * what LocatePpi later searches.
 */
#include "FakePeiServices.h"

#include <cstring>

namespace {

FakePeiServices *Current = nullptr;

// Keeps the caller's pointer, not a copy, so the descriptor must stay valid while the fake is in
// use.
EFI_STATUS EFIAPI FakeInstallPpi(EFI_PEI_SERVICES **, EFI_PEI_PPI_DESCRIPTOR *List) {
  Current->InstalledPpis.push_back(List);
  return EFI_SUCCESS;
}

// Instance 0 of the installed lists' first descriptors, by GUID.
EFI_STATUS EFIAPI FakeLocatePpi(EFI_PEI_SERVICES **, EFI_GUID *Guid, UINTN,
                                EFI_PEI_PPI_DESCRIPTOR **Descriptor, VOID **Ppi) {
  for (EFI_PEI_PPI_DESCRIPTOR *Installed : Current->InstalledPpis) {
    if (std::memcmp(Installed->Guid, Guid, sizeof(EFI_GUID)) == 0) {
      if (Descriptor != nullptr) *Descriptor = Installed;
      if (Ppi != nullptr) *Ppi = Installed->Ppi;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI FakeInstallPeiMemory(EFI_PEI_SERVICES **, EFI_PHYSICAL_ADDRESS Begin,
                                       UINT64 Length) {
  Current->MemoryInstalls.push_back({Begin, Length});
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FakeGetBootMode(EFI_PEI_SERVICES **, EFI_BOOT_MODE *BootMode) {
  *BootMode = Current->BootMode;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FakeGetHobList(EFI_PEI_SERVICES **, VOID **HobList) {
  *HobList = Current->HobList;
  return EFI_SUCCESS;
}

}  // namespace

FakePeiServices::FakePeiServices() {
  Current = this;
  Table.InstallPpi = FakeInstallPpi;
  Table.LocatePpi = FakeLocatePpi;
  Table.InstallPeiMemory = FakeInstallPeiMemory;
  Table.GetBootMode = FakeGetBootMode;
  Table.GetHobList = FakeGetHobList;
}

FakePeiServices::~FakePeiServices() { Current = nullptr; }
