// Processor instructions, each a thin wrapper around one IA-32 instruction or a
// short fixed sequence.
#pragma once

#include "EfiTypes.h"
#include "Ia32Descriptors.h"

struct CPUID_RESULT {
  UINT32 Eax;
  UINT32 Ebx;
  UINT32 Ecx;
  UINT32 Edx;
};
static_assert(sizeof(CPUID_RESULT) == 16);

extern "C" {
// CPUID with EAX = Leaf; Result may be null. Every general register is preserved.
VOID AsmCpuid(UINT32 Leaf, CPUID_RESULT *Result);
UINT64 AsmReadMsr64(UINT32 Index);
VOID AsmWriteMsr64(UINT32 Index, UINT32 Low, UINT32 High);
UINT64 AsmReadTsc(VOID);
EFI_STATUS ReadTimeStamp(UINT64 *Value);
BOOLEAN IsRdRandSupported(VOID);
VOID AsmRdRand32(UINT32 *Value);
VOID AsmFlushCacheLine(UINT32 Address);
VOID AsmMemoryFence(VOID);
VOID AsmInvalidatePage(UINT32 Address);
// Sets CR4.DE so that I/O breakpoints work; the other CR4 bits stay.
VOID AsmEnableDebugExtensions(VOID);
VOID AsmReadIdtr(IA32_DESCRIPTOR *Descriptor);
VOID AsmWriteIdtr(const IA32_DESCRIPTOR *Descriptor);
// Publishes the PEI services handle to PEIMs in MM7 (upper half zero).
VOID SetPeiServicesTablePointer(UINT32 Pointer);
// INT 3: enters the debug agent and returns when it resumes.
VOID CpuBreakpoint(VOID);
// Stops the processor for good (interrupts off, HLT in a loop).
[[noreturn]] VOID CpuDeadLoop(VOID);
}
