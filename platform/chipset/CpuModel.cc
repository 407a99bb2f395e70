// Facts that depend on the processor model: the bus ratio and the MTRR marker.
#include "platform/chipset/CpuModel.h"

#include "platform/Processor.h"

namespace {

constexpr UINT32 CPUID_VERSION_INFO = 1;
// Drops stepping (3:0) and extended family (27:20).
constexpr UINT32 CPU_SIGNATURE_MASK = 0xFFFF0;
constexpr UINT32 MSR_PLATFORM_INFO = 0xCE;
constexpr UINT32 MSR_IA32_MTRR_FIX64K_00000 = 0x250;
constexpr UINT32 MTRR_MARKER_VALUE = 5;

// Family 6 models 0x25, 0x2A, 0x2D, 0x3A, 0x3C, 0x3D, 0x3E, 0x45, 0x46, 0x47, 0x4E:
// the ones whose MSR_PLATFORM_INFO carries the maximum non-turbo ratio in 15:8.
constexpr UINT32 BusRatioSignatures[] = {0x20650, 0x206A0, 0x206D0, 0x306A0, 0x306C0, 0x306D0,
                                         0x306E0, 0x40650, 0x40660, 0x40670, 0x406E0};
constexpr UINT32 MtrrMarkerSignatures[] = {0x206A0, 0x306A0, 0x306E0};

template <size_t N>
bool CpuSignatureIn(const UINT32 (&List)[N], UINT32 Signature) {
  for (UINT32 Entry : List) {
    if (Entry == Signature) {
      return true;
    }
  }
  return false;
}

}  // namespace

UINT32 GetCpuSignature(VOID) {
  CPUID_RESULT Result;
  AsmCpuid(CPUID_VERSION_INFO, &Result);
  return Result.Eax & CPU_SIGNATURE_MASK;
}

UINT8 GetCpuBusRatio(VOID) {
  if (!CpuSignatureIn(BusRatioSignatures, GetCpuSignature())) {
    return 0;
  }
  return (UINT8)(AsmReadMsr64(MSR_PLATFORM_INFO) >> 8);
}

BOOLEAN TestAndSetMtrrMarker(VOID) {
  if (!CpuSignatureIn(MtrrMarkerSignatures, GetCpuSignature())) {
    return FALSE;
  }
  if (AsmReadMsr64(MSR_IA32_MTRR_FIX64K_00000) != 0) {
    return TRUE;
  }
  AsmWriteMsr64(MSR_IA32_MTRR_FIX64K_00000, MTRR_MARKER_VALUE, 0);
  return FALSE;
}
