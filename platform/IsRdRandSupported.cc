/*
 * Reports whether RDRAND may be executed, by testing ECX bit 30 of CPUID leaf 1.
 */
#include "platform/Processor.h"

namespace {
constexpr UINT32 CPUID_VERSION_INFO = 1;
constexpr UINT32 CPUID_ECX_RDRAND = 1u << 30;
}  // namespace

extern "C" BOOLEAN IsRdRandSupported(VOID) {
  CPUID_RESULT Result;
  AsmCpuid(CPUID_VERSION_INFO, &Result);
  return (Result.Ecx & CPUID_ECX_RDRAND) != 0 ? TRUE : FALSE;
}
