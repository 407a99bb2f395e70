// Processor instructions other than CPUID: MSRs, time stamp, random numbers,
// cache and TLB maintenance, CR4, the IDT register, MM7, INT 3 and HLT.
#include "platform/Processor.h"

namespace {
constexpr UINT32 CR4_DE = 1u << 3;
// The instruction may come back empty-handed under load; ten tries is the usual
// advice. Callers read no status, so the last value is stored either way.
constexpr int RDRAND_TRIES = 10;
}  // namespace

extern "C" {

UINT64 AsmReadMsr64(UINT32 Index) {
  UINT32 Low, High;
  __asm__ __volatile__("rdmsr" : "=a"(Low), "=d"(High) : "c"(Index));
  return ((UINT64)High << 32) | Low;
}

VOID AsmWriteMsr64(UINT32 Index, UINT32 Low, UINT32 High) {
  __asm__ __volatile__("wrmsr" : : "c"(Index), "a"(Low), "d"(High) : "memory");
}

UINT64 AsmReadTsc(VOID) {
  UINT32 Low, High;
  __asm__ __volatile__("rdtsc" : "=a"(Low), "=d"(High));
  return ((UINT64)High << 32) | Low;
}

VOID AsmRdRand32(UINT32 *Value) {
  UINT32 Random = 0;
  for (int Try = 0; Try < RDRAND_TRIES; Try++) {
    UINT8 Ok;
    __asm__ __volatile__("rdrand %0; setc %1" : "=r"(Random), "=qm"(Ok) : : "cc");
    if (Ok != 0) {
      break;
    }
  }
  *Value = Random;
}

VOID AsmFlushCacheLine(UINT32 Address) {
  __asm__ __volatile__("clflush (%0)" : : "r"(Address) : "memory");
}

VOID AsmMemoryFence(VOID) { __asm__ __volatile__("mfence" : : : "memory"); }

VOID AsmInvalidatePage(UINT32 Address) {
  __asm__ __volatile__("invlpg (%0)" : : "r"(Address) : "memory");
}

VOID AsmEnableDebugExtensions(VOID) {
  UINT32 Cr4;
  __asm__ __volatile__("movl %%cr4, %0" : "=r"(Cr4));
  __asm__ __volatile__("movl %0, %%cr4" : : "r"(Cr4 | CR4_DE));
}

VOID AsmReadIdtr(IA32_DESCRIPTOR *Descriptor) {
  __asm__ __volatile__("sidt %0" : "=m"(*Descriptor));
}

VOID AsmWriteIdtr(const IA32_DESCRIPTOR *Descriptor) {
  __asm__ __volatile__("lidt %0" : : "m"(*Descriptor));
}

// MOVD from a general register clears the upper half of MM7.
VOID SetPeiServicesTablePointer(UINT32 Pointer) {
  __asm__ __volatile__("movd %0, %%mm7" : : "r"(Pointer));
}

VOID CpuBreakpoint(VOID) { __asm__ __volatile__("int3" : : : "memory"); }

VOID CpuDeadLoop(VOID) {
  for (;;) {
    __asm__ __volatile__("cli; hlt" : : : "memory");
  }
}

}  // extern "C"
