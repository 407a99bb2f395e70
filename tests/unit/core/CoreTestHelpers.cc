/*
 * Records notification calls and builds terminated descriptor lists for the core's tests. The
 * record is one list for the whole process and is not cleared here, so a test that counts calls
 * has to clear it first.
 */
#include "tests/unit/core/CoreTestHelpers.h"

namespace coretest {

std::vector<NotifyCall> &NotifyCalls() {
  static std::vector<NotifyCall> Calls;
  return Calls;
}

EFI_STATUS EFIAPI RecordNotify(EFI_PEI_SERVICES **PeiServices, EFI_PEI_NOTIFY_DESCRIPTOR *Notify,
                               VOID *Ppi) {
  NotifyCalls().push_back({PeiServices, Notify, Ppi});
  return EFI_SUCCESS;
}

EFI_PEI_PPI_DESCRIPTOR *Descriptors::PpiList(std::vector<UINT32> GuidNumbers, VOID *Interface) {
  auto &List = PpiLists_.emplace_back();
  for (UINT32 Number : GuidNumbers) {
    List.push_back({EFI_PEI_PPI_DESCRIPTOR_PPI, Guid(Number), Interface});
  }
  // Only the last entry ends the list. The caller must pass at least one GUID, since an empty
  // vector has no last entry.
  List.back().Flags |= EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;
  return List.data();
}

EFI_PEI_NOTIFY_DESCRIPTOR *Descriptors::NotifyList(
    std::vector<std::pair<UINT32, UINT32>> FlagsAndGuid, EFI_PEIM_NOTIFY_ENTRY_POINT Function) {
  auto &List = NotifyLists_.emplace_back();
  for (auto [Flags, Number] : FlagsAndGuid) {
    List.push_back({Flags, Guid(Number), Function});
  }
  List.back().Flags |= EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;
  return List.data();
}

}  // namespace coretest
