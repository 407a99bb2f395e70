// The platform's verdict on a PEIM before it runs.
#include "Foundation/Core/Pei/Dispatcher/Dispatcher.h"

EFI_STATUS AuthenticatePeim(EFI_PEI_SERVICES **PeiServices, EFI_FFS_FILE_HEADER *FileHeader) {
  PEI_CORE_PRIVATE_DATA *Private = PeiCoreGetPrivate(PeiServices);
  if (Private == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PEI_SECURITY_PPI *Security = Private->SecurityPpi;
  // An interface without its member judges nothing: as if there were none.
  if (Security == nullptr || Security->AuthenticationState == nullptr) {
    return EFI_NOT_FOUND;
  }
  // The PPI must answer through DeferExecution; one that does not, refuses nothing.
  BOOLEAN DeferExecution = FALSE;
  const EFI_STATUS Status =
      Security->AuthenticationState(PeiServices, Security, 0, FileHeader, &DeferExecution);
  return DeferExecution ? EFI_SECURITY_VIOLATION : Status;
}
