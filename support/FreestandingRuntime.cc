// The four C library routines that GCC may call on its own even in freestanding
// code (structure copies, large initialisers). The image has no C library, so they
// are built here on the support library's routines.
#include "support/BaseMemory.h"

extern "C" {

void *memcpy(void *Destination, const void *Source, size_t Count) {
  CopyMem(Destination, Source, Count);
  return Destination;
}

void *memmove(void *Destination, const void *Source, size_t Count) {
  CopyMem(Destination, Source, Count);
  return Destination;
}

void *memset(void *Buffer, int Value, size_t Count) {
  FillMem(Buffer, Count, static_cast<UINT8>(Value));
  return Buffer;
}

int memcmp(const void *First, const void *Second, size_t Count) {
  const auto *A = static_cast<const UINT8 *>(First);
  const auto *B = static_cast<const UINT8 *>(Second);
  for (size_t Index = 0; Index < Count; Index++) {
    if (A[Index] != B[Index]) {
      return A[Index] - B[Index];
    }
  }
  return 0;
}
}
