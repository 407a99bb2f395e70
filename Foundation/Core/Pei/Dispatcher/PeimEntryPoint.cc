// Where a PEIM's code starts. PE32 and TE images run in place in the volume, so
// the entry point is the image's own address plus its entry offset; any other file
// is handed to a platform loader. The image headers are read only inside their
// section; the entry offset itself is not checked, since a simulator PEIM's TE
// header aims it at code outside the volume.
#include "Foundation/Core/Pei/Dispatcher/Dispatcher.h"
#include "Foundation/Core/Pei/FwVol/SectionSearch.h"
#include "Foundation/Library/FwVol/FwVolRules.h"
#include "Guids.h"

namespace {

EFI_STATUS Pe32EntryPoint(const UINT8 *Image, UINT32 Length, EFI_PEIM_ENTRY_POINT *EntryPoint) {
  UINT32 Offset = 0;
  if (!FvPe32EntryOffset(Image, Length, &Offset)) {
    return EFI_INVALID_PARAMETER;
  }
  *EntryPoint = reinterpret_cast<EFI_PEIM_ENTRY_POINT>((UINTN)Image + Offset);
  return EFI_SUCCESS;
}

EFI_STATUS TeEntryPoint(const UINT8 *Image, UINT32 Length, EFI_PEIM_ENTRY_POINT *EntryPoint) {
  UINT32 Offset = 0;
  if (!FvTeEntryOffset(Image, Length, &Offset)) {
    return EFI_INVALID_PARAMETER;
  }
  *EntryPoint = reinterpret_cast<EFI_PEIM_ENTRY_POINT>((UINTN)Image + Offset);
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS LocatePeimEntryPoint(EFI_PEI_SERVICES **PeiServices, EFI_FFS_FILE_HEADER *FileHeader,
                                EFI_PEIM_ENTRY_POINT *EntryPoint) {
  if (EntryPoint == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *EntryPoint = nullptr;

  // A PE32 section first, and only without one a TE section.
  VOID *Image = nullptr;
  UINT32 Length = 0;
  UINT8 Type = 0;
  EFI_STATUS Status = FfsFindSectionOr(PeiServices, EFI_SECTION_PE32, EFI_SECTION_TE, FileHeader,
                                       &Image, &Length, &Type);
  if (Status == EFI_SUCCESS) {
    const UINT8 *Bytes = static_cast<const UINT8 *>(Image);
    return Type == EFI_SECTION_PE32 ? Pe32EntryPoint(Bytes, Length, EntryPoint)
                                    : TeEntryPoint(Bytes, Length, EntryPoint);
  }
  if (Status != EFI_NOT_FOUND) {
    return Status;
  }

  PEI_FV_FILE_LOADER_PPI *Loader = nullptr;
  Status = (*PeiServices)
               ->LocatePpi(PeiServices, GuidPtr(gPeiFvFileLoaderPpiGuid), 0, nullptr,
                           reinterpret_cast<VOID **>(&Loader));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // A descriptor without an interface, or an interface without its member, is as
  // good as no loader.
  if (Loader == nullptr || Loader->FvLoadFile == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_PHYSICAL_ADDRESS ImageAddress = 0;
  UINT64 ImageSize = 0;
  EFI_PHYSICAL_ADDRESS Entry = 0;
  Status = Loader->FvLoadFile(Loader, FileHeader, &ImageAddress, &ImageSize, &Entry);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *EntryPoint = reinterpret_cast<EFI_PEIM_ENTRY_POINT>((UINTN)Entry);
  return Status;
}
