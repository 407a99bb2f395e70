#include "Foundation/Core/Pei/StatusCode/StatusCode.h"
#include "Guids.h"

namespace {

// A dispatch notification: it runs after the PEIM that installed the security PPI
// returns, so that PEIM is not judged by its own PPI. It lives in the image and
// needs no fix-up at migration.
constinit const EFI_PEI_NOTIFY_DESCRIPTOR SecurityNotifyDescriptor = {
    EFI_PEI_PPI_DESCRIPTOR_NOTIFY_DISPATCH | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
    GuidPtr(gPeiSecurityPpiGuid), SecurityPpiNotify};

}  // namespace

VOID InitSecuritySupport(EFI_PEI_SERVICES **PeiServices, PEI_CORE_PRIVATE_DATA *OldCoreData) {
  if (OldCoreData != nullptr) {
    return;
  }
  (*PeiServices)
      ->NotifyPpi(PeiServices, const_cast<EFI_PEI_NOTIFY_DESCRIPTOR *>(&SecurityNotifyDescriptor));
}

// The first security PPI installed wins; a later one cannot overrule it. One
// without an interface, or without its member, judges nothing and is no security
// PPI, so it does not take the place of one installed after it.
extern "C" EFI_STATUS EFIAPI SecurityPpiNotify(EFI_PEI_SERVICES **PeiServices,
                                               EFI_PEI_NOTIFY_DESCRIPTOR *, VOID *Ppi) {
  PEI_CORE_PRIVATE_DATA *Private = PeiCoreGetPrivate(PeiServices);
  if (Private == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Security = static_cast<PEI_SECURITY_PPI *>(Ppi);
  if (Private->SecurityPpi == nullptr && Security != nullptr &&
      Security->AuthenticationState != nullptr) {
    Private->SecurityPpi = Security;
  }
  return EFI_SUCCESS;
}
