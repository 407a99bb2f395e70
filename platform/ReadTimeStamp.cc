/*
 * Stores the time-stamp counter through Value, refusing a null pointer first.
 */
#include "platform/Processor.h"

extern "C" EFI_STATUS ReadTimeStamp(UINT64 *Value) {
  if (Value == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Value = AsmReadTsc();
  return EFI_SUCCESS;
}
