// The processor and I/O primitives of platform/ for host builds: each one lands in
// the current Machine. SetJump, LongJump and SwitchToStack are not here: they are
// plain user-mode instructions that the simulator links from platform/usermode.
#include "SystemContext.h"
#include "platform/AgentServiceCall.h"
#include "platform/ExceptionEntry.h"
#include "platform/Mmio.h"
#include "platform/PortIo.h"
#include "platform/Processor.h"
#include "sim/SimMachine.h"

using sim::Machine;

namespace {

constexpr uint32_t CR4_DE = 1u << 3;

// A debug trap reports EIP after the trapping instruction; here that is where the
// primitive's caller resumes.
#define SIM_CALLER_EIP() ((uint32_t)(uintptr_t)__builtin_return_address(0))

uint32_t SimPortIn(uint16_t Port, uint8_t Width, uint32_t Eip) {
  Machine &M = Machine::Current();
  M.FaultCheck(sim::FaultOn::Port, Port, Eip);
  uint32_t Value = M.PortRead(Port, Width);
  M.PortBreakpointCheck(Port, Width, false, Value);
  return Value;
}

void SimPortOut(uint16_t Port, uint8_t Width, uint32_t Value, uint32_t Eip) {
  Machine &M = Machine::Current();
  M.FaultCheck(sim::FaultOn::Port, Port, Eip);
  M.PortWrite(Port, Width, Value);
  M.PortBreakpointCheck(Port, Width, true, Value);
}

uint32_t SimMmioRead(uint32_t Address, uint8_t Width, uint32_t Eip) {
  Machine &M = Machine::Current();
  M.FaultCheck(sim::FaultOn::Mmio, Address, Eip);
  uint32_t Value = M.MmioRead(Address, Width);
  M.MemoryBreakpointCheck(Address, Width, false, Eip);
  return Value;
}

void SimMmioWrite(uint32_t Address, uint8_t Width, uint32_t Value, uint32_t Eip) {
  Machine &M = Machine::Current();
  M.FaultCheck(sim::FaultOn::Mmio, Address, Eip);
  M.MmioWrite(Address, Width, Value);
  M.MemoryBreakpointCheck(Address, Width, true, Eip);
}

// The instructions that came with a CPUID leaf 1 feature: on a processor that
// does not announce it (QEMU's -cpu pentium3, say) they raise #UD, once a test
// asks for that (InstructionsFollowCpuid). False when the instruction faulted
// (and the handler returned).
constexpr int CPUID_1_ECX = 2;
constexpr int CPUID_1_EDX = 3;
constexpr uint32_t CPUID_ECX_RDRAND = 1u << 30;
constexpr uint32_t CPUID_EDX_CLFLUSH = 1u << 19;
constexpr uint32_t CPUID_EDX_SSE2 = 1u << 26;  // MFENCE

bool SimInstructionAnnounced(int Register, uint32_t Bit, uint32_t Eip) {
  Machine &M = Machine::Current();
  if (!M.InstructionsFollowCpuid) {
    return true;
  }
  const auto Leaf = M.Cpuid.find(1);
  if (Leaf != M.Cpuid.end() && (size_t)Register < Leaf->second.size() &&
      (Leaf->second[(size_t)Register] & Bit) != 0) {
    return true;
  }
  M.RaiseException(EXCEPTION_VECTOR_INVALID_OPCODE, 0, Eip);
  return false;
}

}  // namespace

extern "C" {

__attribute__((noinline)) UINT8 PortIn8(UINT16 Port) {
  return (UINT8)SimPortIn(Port, 1, SIM_CALLER_EIP());
}
__attribute__((noinline)) UINT16 PortIn16(UINT16 Port) {
  return (UINT16)SimPortIn(Port, 2, SIM_CALLER_EIP());
}
__attribute__((noinline)) UINT32 PortIn32(UINT16 Port) {
  return SimPortIn(Port, 4, SIM_CALLER_EIP());
}
__attribute__((noinline)) VOID PortOut8(UINT16 Port, UINT8 Value) {
  SimPortOut(Port, 1, Value, SIM_CALLER_EIP());
}
__attribute__((noinline)) VOID PortOut16(UINT16 Port, UINT16 Value) {
  SimPortOut(Port, 2, Value, SIM_CALLER_EIP());
}
__attribute__((noinline)) VOID PortOut32(UINT16 Port, UINT32 Value) {
  SimPortOut(Port, 4, Value, SIM_CALLER_EIP());
}

__attribute__((noinline)) UINT8 MmioRead8(UINT32 Address) {
  return (UINT8)SimMmioRead(Address, 1, SIM_CALLER_EIP());
}
__attribute__((noinline)) UINT16 MmioRead16(UINT32 Address) {
  return (UINT16)SimMmioRead(Address, 2, SIM_CALLER_EIP());
}
__attribute__((noinline)) UINT32 MmioRead32(UINT32 Address) {
  return SimMmioRead(Address, 4, SIM_CALLER_EIP());
}

__attribute__((noinline)) UINT64 MmioRead64(UINT32 Address) {
  UINT32 Low = SimMmioRead(Address, 4, SIM_CALLER_EIP());
  UINT32 High = SimMmioRead(Address + 4, 4, SIM_CALLER_EIP());
  return ((UINT64)High << 32) | Low;
}

__attribute__((noinline)) VOID MmioWrite8(UINT32 Address, UINT8 Value) {
  SimMmioWrite(Address, 1, Value, SIM_CALLER_EIP());
}
__attribute__((noinline)) VOID MmioWrite16(UINT32 Address, UINT16 Value) {
  SimMmioWrite(Address, 2, Value, SIM_CALLER_EIP());
}
__attribute__((noinline)) VOID MmioWrite32(UINT32 Address, UINT32 Value) {
  SimMmioWrite(Address, 4, Value, SIM_CALLER_EIP());
}

__attribute__((noinline)) VOID MmioWrite64(UINT32 Address, UINT64 Value) {
  SimMmioWrite(Address + 4, 4, (UINT32)(Value >> 32), SIM_CALLER_EIP());
  SimMmioWrite(Address, 4, (UINT32)Value, SIM_CALLER_EIP());
}

VOID AsmCpuid(UINT32 Leaf, CPUID_RESULT *Result) {
  UINT32 Words[4];
  Machine::Current().CpuidRead(Leaf, Words);
  if (Result != nullptr) {
    *Result = {Words[0], Words[1], Words[2], Words[3]};
  }
}

__attribute__((noinline)) UINT64 AsmReadMsr64(UINT32 Index) {
  Machine::Current().FaultCheck(sim::FaultOn::Msr, Index, SIM_CALLER_EIP());
  return Machine::Current().MsrRead(Index);
}

__attribute__((noinline)) VOID AsmWriteMsr64(UINT32 Index, UINT32 Low, UINT32 High) {
  Machine::Current().FaultCheck(sim::FaultOn::Msr, Index, SIM_CALLER_EIP());
  Machine::Current().MsrWrite(Index, ((UINT64)High << 32) | Low);
}

UINT64 AsmReadTsc(VOID) { return Machine::Current().TscRead(); }

__attribute__((noinline)) VOID AsmRdRand32(UINT32 *Value) {
  if (SimInstructionAnnounced(CPUID_1_ECX, CPUID_ECX_RDRAND, SIM_CALLER_EIP())) {
    *Value = Machine::Current().RdRand();
  }
}

__attribute__((noinline)) VOID AsmFlushCacheLine(UINT32 Address) {
  if (SimInstructionAnnounced(CPUID_1_EDX, CPUID_EDX_CLFLUSH, SIM_CALLER_EIP())) {
    Machine::Current().FlushCacheLine(Address);
  }
}

__attribute__((noinline)) VOID AsmMemoryFence(VOID) {
  if (SimInstructionAnnounced(CPUID_1_EDX, CPUID_EDX_SSE2, SIM_CALLER_EIP())) {
    __sync_synchronize();
    Machine::Current().MemoryFences++;
  }
}

VOID AsmInvalidatePage(UINT32 Address) { Machine::Current().InvalidatedPages.push_back(Address); }

VOID AsmEnableDebugExtensions(VOID) { Machine::Current().Cr4 |= CR4_DE; }

// INT 0x21 with the function number and five arguments on the stack, as the image's
// six-argument call leaves them: the record's Esp points at a return address with
// the arguments above it, and the result is the record's Eax on the way back.
__attribute__((noinline)) UINT32 AgentServiceCall(UINT32 Function, UINT32 A1, UINT32 A2, UINT32 A3,
                                                  UINT32 A4, UINT32 A5) {
  Machine &M = Machine::Current();
  const uint32_t Eip = SIM_CALLER_EIP();
  // The processor's interrupt frame lies just below the caller's stack, with the
  // caller's EFLAGS (TF too, when a step is in progress).
  uint32_t Stack[3 + 7] = {
      Eip, FLAT_CODE_SELECTOR, M.Registers.Eflags, Eip, Function, A1, A2, A3, A4, A5};
  const uint32_t CallerEsp = M.Registers.Esp;
  M.Registers.Esp = (uint32_t)(uintptr_t)&Stack[3];
  M.RaiseException(AGENT_SERVICE_VECTOR, 0, Eip);
  M.Registers.Esp = CallerEsp;
  return M.Registers.Eax;
}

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
