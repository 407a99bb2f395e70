#include "support/Guid.h"

#include "support/UnalignedWord.h"

// The four words are always read and their differences OR-ed, so the time taken
// does not depend on where two GUIDs first differ.
extern "C" BOOLEAN CompareGuid(const EFI_GUID *First, const EFI_GUID *Second) {
  const auto *A = reinterpret_cast<const UNALIGNED_UINT32 *>(First);
  const auto *B = reinterpret_cast<const UNALIGNED_UINT32 *>(Second);
  UINT32 Difference = (A[0] - B[0]) | (A[1] - B[1]) | (A[2] - B[2]) | (A[3] - B[3]);
  return Difference == 0 ? TRUE : FALSE;
}
