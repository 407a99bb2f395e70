// The input is a firmware volume. Every file is walked with the typed search and
// with the PEIM search, every section type is looked for in every file, and each
// PEIM's dependency expression and entry point are worked out as the dispatcher
// would. Besides the sanitizers' checks, the target checks that each answer lies
// inside what contains it and that a walk always moves on.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Foundation/Core/Pei/Dispatcher/Dispatcher.h"
#include "Foundation/Core/Pei/FwVol/FwVol.h"
#include "tests/fuzz/FuzzCore.h"

namespace {

void Check(bool Holds) {
  if (!Holds) {
    std::abort();
  }
}

void SearchSections(EFI_PEI_SERVICES **Handle, EFI_FFS_FILE_HEADER *File) {
  const uintptr_t FileStart = (uintptr_t)File;
  const uintptr_t FileEnd = FileStart + FfsSize24(File->Size);
  for (UINT32 Type = 0; Type <= 0xFF; Type++) {
    VOID *Data = nullptr;
    if (FfsFindSectionData(Handle, (UINT8)Type, File, &Data) == EFI_SUCCESS) {
      const uintptr_t Start = (uintptr_t)Data;
      Check(Start >= FileStart + sizeof(EFI_FFS_FILE_HEADER) + sizeof(EFI_COMMON_SECTION_HEADER));
      Check(Start + FfsSectionDataLength(Data) <= FileEnd);
      Check(static_cast<const UINT8 *>(Data)[-1] == Type);
    } else {
      Check(Data == nullptr);
    }
  }
}

void WalkFiles(EFI_PEI_SERVICES **Handle, EFI_FIRMWARE_VOLUME_HEADER *Fv, BOOLEAN PeimOnly) {
  const uintptr_t Start = (uintptr_t)Fv;
  const uint64_t End = Start + Fv->FvLength;
  // Each step moves on by a header at least.
  const uint64_t MostFiles = Fv->FvLength / sizeof(EFI_FFS_FILE_HEADER) + 1;
  uint64_t Found = 0;
  EFI_FFS_FILE_HEADER *File = nullptr;
  uintptr_t Previous = 0;
  while (FindNextFileOfType(EFI_FV_FILETYPE_ALL, Fv, &File, PeimOnly) == EFI_SUCCESS) {
    const uintptr_t At = (uintptr_t)File;
    Check(++Found <= MostFiles);
    Check(At >= Start && At > Previous);
    Check(At + FfsSize24(File->Size) <= End);
    Check(FfsSize24(File->Size) >= sizeof(EFI_FFS_FILE_HEADER));
    Previous = At;
    SearchSections(Handle, File);
    if (PeimOnly) {
      Check(File->Type == EFI_FV_FILETYPE_PEIM ||
            File->Type == EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER);
      IsPeimRunnable(Handle, File);
      EFI_PEIM_ENTRY_POINT Entry;
      LocatePeimEntryPoint(Handle, File, &Entry);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < sizeof(EFI_FIRMWARE_VOLUME_HEADER)) {
    return 0;
  }
  // A buffer of exactly the input, so that a read past the volume is a report. The
  // volume claims no more than the bytes it has, and carries its signature so that
  // the search looks inside.
  std::unique_ptr<uint8_t[]> Volume(new uint8_t[Size]);
  std::memcpy(Volume.get(), Data, Size);
  auto *Fv = reinterpret_cast<EFI_FIRMWARE_VOLUME_HEADER *>(Volume.get());
  Fv->Signature = EFI_FVH_SIGNATURE;
  if (Fv->FvLength > Size) {
    Fv->FvLength = Size;
  }
  EFI_PEI_SERVICES **Handle = fuzz::CoreHandle();
  WalkFiles(Handle, Fv, FALSE);
  WalkFiles(Handle, Fv, TRUE);
  return 0;
}
