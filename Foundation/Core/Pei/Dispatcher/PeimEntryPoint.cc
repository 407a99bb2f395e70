// Where a PEIM's code starts. PE32 and TE images run in place in the volume, so
// the entry point is the image's own address plus its entry offset; any other file
// is handed to a platform loader. The image headers are read only inside their
// section; the entry offset itself is not checked, since a simulator PEIM's TE
// header aims it at code outside the volume.
#include "Foundation/Core/Pei/Dispatcher/Dispatcher.h"
#include "Foundation/Core/Pei/FwVol/FwVol.h"
#include "Guids.h"
#include "PeImage.h"
#include "support/UnalignedWord.h"

namespace {

constexpr UINT32 DOS_HEADER_SIZE = EFI_IMAGE_DOS_LFANEW_OFFSET + sizeof(UINT32);
constexpr UINT32 TE_HEADER_SIZE = sizeof(EFI_TE_IMAGE_HEADER);

UINT32 ReadWord32(const UINT8 *Bytes) {
  return *reinterpret_cast<const UNALIGNED_UINT32 *>(Bytes);
}

EFI_STATUS Pe32EntryPoint(const UINT8 *Image, UINT32 Length, EFI_PEIM_ENTRY_POINT *EntryPoint) {
  UINT32 PeHeader = 0;
  if (Length >= 2 && (Image[0] | (Image[1] << 8)) == EFI_IMAGE_DOS_SIGNATURE) {
    if (Length < DOS_HEADER_SIZE) {
      return EFI_INVALID_PARAMETER;
    }
    PeHeader = ReadWord32(Image + EFI_IMAGE_DOS_LFANEW_OFFSET) & 0xFFFF;
  }
  if (PeHeader + EFI_IMAGE_PE_ENTRY_POINT_OFFSET + sizeof(UINT32) > Length) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT32 Entry = ReadWord32(Image + PeHeader + EFI_IMAGE_PE_ENTRY_POINT_OFFSET);
  *EntryPoint = reinterpret_cast<EFI_PEIM_ENTRY_POINT>((UINTN)Image + Entry);
  return EFI_SUCCESS;
}

// The TE header replaces StrippedSize bytes of the original headers, and entry
// offsets still count from the original image's start.
EFI_STATUS TeEntryPoint(const UINT8 *Image, UINT32 Length, EFI_PEIM_ENTRY_POINT *EntryPoint) {
  if (Length < TE_HEADER_SIZE) {
    return EFI_INVALID_PARAMETER;
  }
  const EFI_TE_IMAGE_HEADER *Te = reinterpret_cast<const EFI_TE_IMAGE_HEADER *>(Image);
  const UINTN Entry = (UINTN)Image + Te->AddressOfEntryPoint + TE_HEADER_SIZE - Te->StrippedSize;
  *EntryPoint = reinterpret_cast<EFI_PEIM_ENTRY_POINT>(Entry);
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS LocatePeimEntryPoint(EFI_PEI_SERVICES **PeiServices, EFI_FFS_FILE_HEADER *FileHeader,
                                EFI_PEIM_ENTRY_POINT *EntryPoint) {
  if (EntryPoint == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *EntryPoint = nullptr;

  VOID *Image = nullptr;
  EFI_STATUS Status = FfsFindSectionData(PeiServices, EFI_SECTION_PE32, FileHeader, &Image);
  if (Status == EFI_SUCCESS) {
    return Pe32EntryPoint(static_cast<const UINT8 *>(Image), FfsSectionDataLength(Image),
                          EntryPoint);
  }
  if (Status != EFI_NOT_FOUND) {
    return Status;
  }
  Status = FfsFindSectionData(PeiServices, EFI_SECTION_TE, FileHeader, &Image);
  if (Status == EFI_SUCCESS) {
    return TeEntryPoint(static_cast<const UINT8 *>(Image), FfsSectionDataLength(Image),
                        EntryPoint);
  }
  if (Status != EFI_NOT_FOUND) {
    return Status;
  }

  PEI_FV_FILE_LOADER_PPI *Loader = nullptr;
  Status = (*PeiServices)->LocatePpi(PeiServices, GuidPtr(gPeiFvFileLoaderPpiGuid), 0, nullptr,
                                     reinterpret_cast<VOID **>(&Loader));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Loader == nullptr) {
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
