// The processor and I/O primitives of platform/ for host builds: each one lands in
// the current Machine. SetJump, LongJump and SwitchToStack are not here: they are
// plain user-mode instructions, and the simulator links platform/ia32's own.
#include "platform/Mmio.h"
#include "platform/PortIo.h"
#include "platform/Processor.h"
#include "sim/SimMachine.h"

using sim::Machine;

namespace {
constexpr uint32_t CR4_DE = 1u << 3;
}  // namespace

extern "C" {

UINT8 PortIn8(UINT16 Port) { return (UINT8)Machine::Current().PortRead(Port, 1); }
UINT16 PortIn16(UINT16 Port) { return (UINT16)Machine::Current().PortRead(Port, 2); }
UINT32 PortIn32(UINT16 Port) { return Machine::Current().PortRead(Port, 4); }
VOID PortOut8(UINT16 Port, UINT8 Value) { Machine::Current().PortWrite(Port, 1, Value); }
VOID PortOut16(UINT16 Port, UINT16 Value) { Machine::Current().PortWrite(Port, 2, Value); }
VOID PortOut32(UINT16 Port, UINT32 Value) { Machine::Current().PortWrite(Port, 4, Value); }

UINT8 MmioRead8(UINT32 Address) { return (UINT8)Machine::Current().MmioRead(Address, 1); }
UINT16 MmioRead16(UINT32 Address) { return (UINT16)Machine::Current().MmioRead(Address, 2); }
UINT32 MmioRead32(UINT32 Address) { return Machine::Current().MmioRead(Address, 4); }

UINT64 MmioRead64(UINT32 Address) {
  UINT32 Low = Machine::Current().MmioRead(Address, 4);
  UINT32 High = Machine::Current().MmioRead(Address + 4, 4);
  return ((UINT64)High << 32) | Low;
}

VOID MmioWrite8(UINT32 Address, UINT8 Value) { Machine::Current().MmioWrite(Address, 1, Value); }
VOID MmioWrite16(UINT32 Address, UINT16 Value) {
  Machine::Current().MmioWrite(Address, 2, Value);
}
VOID MmioWrite32(UINT32 Address, UINT32 Value) {
  Machine::Current().MmioWrite(Address, 4, Value);
}

VOID MmioWrite64(UINT32 Address, UINT64 Value) {
  Machine::Current().MmioWrite(Address + 4, 4, (UINT32)(Value >> 32));
  Machine::Current().MmioWrite(Address, 4, (UINT32)Value);
}

VOID AsmCpuid(UINT32 Leaf, CPUID_RESULT *Result) {
  UINT32 Words[4];
  Machine::Current().CpuidRead(Leaf, Words);
  if (Result != nullptr) {
    *Result = {Words[0], Words[1], Words[2], Words[3]};
  }
}

UINT64 AsmReadMsr64(UINT32 Index) { return Machine::Current().MsrRead(Index); }

VOID AsmWriteMsr64(UINT32 Index, UINT32 Low, UINT32 High) {
  Machine::Current().MsrWrite(Index, ((UINT64)High << 32) | Low);
}

UINT64 AsmReadTsc(VOID) { return Machine::Current().TscRead(); }

VOID AsmRdRand32(UINT32 *Value) { *Value = Machine::Current().RdRand(); }

VOID AsmFlushCacheLine(UINT32 Address) { Machine::Current().FlushedLines.push_back(Address); }

VOID AsmMemoryFence(VOID) {
  __sync_synchronize();
  Machine::Current().MemoryFences++;
}

VOID AsmInvalidatePage(UINT32 Address) {
  Machine::Current().InvalidatedPages.push_back(Address);
}

VOID AsmEnableDebugExtensions(VOID) { Machine::Current().Cr4 |= CR4_DE; }

VOID AsmReadIdtr(IA32_DESCRIPTOR *Descriptor) {
  Descriptor->Limit = Machine::Current().IdtLimit;
  Descriptor->Base = Machine::Current().IdtBase;
}

VOID AsmWriteIdtr(const IA32_DESCRIPTOR *Descriptor) {
  Machine::Current().IdtLimit = Descriptor->Limit;
  Machine::Current().IdtBase = Descriptor->Base;
}

VOID SetPeiServicesTablePointer(UINT32 Pointer) { Machine::Current().Mm7 = Pointer; }

// INT 3 leaves the address of the next instruction as EIP: here, where the
// caller resumes.
__attribute__((noinline)) VOID CpuBreakpoint(VOID) {
  Machine::Current().DeliverBreakpoint((UINT32)(uintptr_t)__builtin_return_address(0));
}

VOID CpuDeadLoop(VOID) { Machine::Current().EndRun(sim::RunEnd::Halted, 0); }

}  // extern "C"
