// Small fixtures shared by the core's tests: distinct GUIDs, descriptors with
// stable addresses, and a notification function that records its calls.
#pragma once

#include <deque>
#include <vector>

#include "PeiServices.h"

namespace coretest {

inline EFI_GUID TestGuid(UINT32 Number) {
  return EFI_GUID{0x7E570000u + Number, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
}

// One delivered notification.
struct NotifyCall {
  EFI_PEI_SERVICES **Handle;
  EFI_PEI_NOTIFY_DESCRIPTOR *Notify;
  VOID *Ppi;
  bool operator==(const NotifyCall &) const = default;
};
std::vector<NotifyCall> &NotifyCalls();
EFI_STATUS EFIAPI RecordNotify(EFI_PEI_SERVICES **PeiServices, EFI_PEI_NOTIFY_DESCRIPTOR *Notify,
                               VOID *Ppi);

// Descriptors and GUIDs whose addresses stay put while a test adds more.
class Descriptors {
 public:
  EFI_GUID *Guid(UINT32 Number) { return &Guids_.emplace_back(TestGuid(Number)); }
  // A list of one PPI.
  EFI_PEI_PPI_DESCRIPTOR *Ppi(UINT32 GuidNumber, VOID *Interface = nullptr) {
    return PpiList({GuidNumber}, Interface);
  }
  // A list of PPIs, the last one terminating it; Interface is the same for all.
  EFI_PEI_PPI_DESCRIPTOR *PpiList(std::vector<UINT32> GuidNumbers, VOID *Interface = nullptr);
  // A list of notifications with the given flags, terminate added to the last.
  EFI_PEI_NOTIFY_DESCRIPTOR *NotifyList(std::vector<std::pair<UINT32, UINT32>> FlagsAndGuid,
                                        EFI_PEIM_NOTIFY_ENTRY_POINT Function = RecordNotify);
  EFI_PEI_NOTIFY_DESCRIPTOR *Callback(UINT32 GuidNumber,
                                      EFI_PEIM_NOTIFY_ENTRY_POINT Function = RecordNotify) {
    return NotifyList({{EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK, GuidNumber}}, Function);
  }
  EFI_PEI_NOTIFY_DESCRIPTOR *Dispatch(UINT32 GuidNumber,
                                      EFI_PEIM_NOTIFY_ENTRY_POINT Function = RecordNotify) {
    return NotifyList({{EFI_PEI_PPI_DESCRIPTOR_NOTIFY_DISPATCH, GuidNumber}}, Function);
  }

 private:
  std::deque<EFI_GUID> Guids_;
  std::deque<std::vector<EFI_PEI_PPI_DESCRIPTOR>> PpiLists_;
  std::deque<std::vector<EFI_PEI_NOTIFY_DESCRIPTOR>> NotifyLists_;
};

}  // namespace coretest
