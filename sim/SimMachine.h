// The simulated machine behind the processor and I/O primitives in host builds.
//
// One Machine is current at a time (the constructor makes it current, the
// destructor puts back the one that was current before). Firmware code calls the
// primitives of platform/; in the simulator they land in this object, which keeps
// device state and records what the firmware did, in order, so that a test asserts
// on observable behaviour: port accesses, bytes on the serial line, MSR accesses,
// breakpoints taken.
//
// Memory is host memory: a pointer the firmware uses is a host address. Only
// addresses that cannot be host memory in a 32-bit process (the top of the 4 GiB
// space, chipset registers) are served as MMIO regions.
//
// The devices behave as QEMU 7.2's q35 machine does where the firmware can tell;
// behaviour q35 does not have is a switch a test turns on:
//   0x3F8-0x3FF  16550 UART (COM1); the far end is SerialSend/SerialTake
//   0x70/0x71    CMOS and clock, with the memory size as q35 fills it in and the
//                update flag set for 244 us before each second of virtual time
//   0x72/0x73    the upper CMOS bank: absent on q35 (reads 0xFF, keeps nothing),
//                present with CmosUpperBankPresent
//   0x80         POST code port: writes are logged, reads give 0xFF as on q35 (a
//                latch that reads back is Port80ReadsBack)
//   0xCF8/0xCFC  PCI configuration; 00:00.0 host bridge, 00:01.0 VGA, 00:02.0
//                e1000e, 00:1f.0 ICH9 LPC bridge, 00:1f.2 SATA, 00:1f.3 SMBus
//   0xCF9        reset control: bit 2 set ends the run with RunEnd::Reset
//   0xF4-0xF7    isa-debug-exit: any write ends the run with RunEnd::DebugExit
//   PMBASE+0..8  ACPI PM1 status/enable/control and the PM timer, once the LPC
//                bridge's PMBASE (0x40) and ACPI enable (0x44 bit 7) are set
//   0x300/0x304  an SMC, only when a test asks for one (SmcPresent); without it
//                the board tells the firmware it has none (SmcBoardPresent)
//   P/P+1        a configuration-port device, only when a test places one
//   other ports  read all ones, writes are dropped
// Unknown MSRs read 0 and ignore writes; CPUID answers like `-cpu max` under TCG,
// and RDRAND, CLFLUSH and MFENCE can be made to raise #UD without their CPUID bits
// (InstructionsFollowCpuid).
//
// Runs and stacks. Run(Body) calls Body and comes back when it returns or when the
// firmware ends the run (debug exit, CpuDeadLoop, reset, power-off), from any depth
// and any stack. The end is a long jump: frames between are abandoned without
// their destructors, so a Body should keep objects that own memory outside the
// code that can end the run (in the test, around the Run call). CallOnStack runs a
// function on a buffer given as its stack (simulated temporary memory) and returns
// normally.
//
// AddressSanitizer keeps red zones around every frame's locals and clears them
// when the frame returns; frames abandoned by a long jump or a stack switch keep
// theirs, and reusing that memory would be reported. The simulator therefore
// tells the sanitizer about each stack CallOnStack and SwitchToStack move to, and
// EndRun clears the abandoned frames of every stack between it and the run. What
// callers must do: give CallOnStack the stack's size when you know it (else 64 KiB
// is assumed, and so for a SwitchToStack target); take stack buffers from the
// heap (freed and reallocated memory is clean whatever it held); and before
// reusing a stack buffer that a run left in some other way (a LongJump of your
// own out of it, a stack deeper than assumed) call ForgetStackFrames on it.
//
// Beside the machine: sim/Terminal.h puts a scriptable terminal on COM1's far end,
// sim/PageTables.h builds two-level page tables in host memory.
//
// Exceptions. A processor event (CpuBreakpoint, AgentServiceCall's INT 0x21, a
// debug trap, an injected fault, RaiseException) is recorded and, when the IDT
// register is loaded and the gate points at an entry stub (the agent's, which
// its simulator build makes host code of the shape platform/ExceptionEntry.h
// gives), delivered as the image's common entry does it: the saved-context
// record (EFI_SYSTEM_CONTEXT_IA32) is built from the simulated processor, DR7's
// enables are cleared, the stub runs with the record (it calls the agent's
// dispatcher), and the record is loaded back (registers, debug and control
// registers, descriptor tables; DR6 cleared). A test can instead take every
// exception itself (ExceptionHandler). The simulator knows nothing of the agent
// but the stubs' shape: a binary without the agent links, and its exceptions are
// only recorded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "SystemContext.h"
#include "platform/AcpiIoBlock.h"
#include "sim/SimAcpiPm.h"
#include "sim/SimCmosClock.h"
#include "sim/SimProcessor.h"
#include "sim/SimRecords.h"
#include "sim/SimSmc.h"

namespace sim {

// The state that tests set and read directly of the CMOS and clock
// (sim/SimCmosClock.h), the ACPI block's PM1 registers and timer (sim/SimAcpiPm.h),
// the SMC (sim/SimSmc.h) and the processor (sim/SimProcessor.h) has a header each;
// what needs the machine as a whole (logs, runs, port and MMIO dispatch, the
// other devices, whose state lives in its internals) is declared here.
class Machine : public CmosClock,
                public AcpiPmRegisters,
                public SmcController,
                public ProcessorState {
 public:
  Machine();
  ~Machine();
  Machine(const Machine &) = delete;
  Machine &operator=(const Machine &) = delete;

  // The current machine; aborts with a message when there is none.
  static Machine &Current();
  static Machine *CurrentOrNull();

  // Runs Body; an exit through port 0xF4, a halt, a reset or a power-off anywhere
  // below it (on any stack) comes back here. Runs nest.
  RunResult Run(const std::function<void()> &Body);
  // Ends the innermost Run. Outside a Run it reports the event and aborts.
  [[noreturn]] void EndRun(RunEnd End, uint32_t Value = 0);
  bool Running() const;

  // Calls Entry(Argument) on the stack that ends at StackTop (rounded down to 16
  // bytes) and returns when it returns. StackSize, when known, lets the sanitizer
  // follow the stack exactly; 0 assumes 64 KiB.
  static void CallOnStack(void *StackTop, void (*Entry)(void *), void *Argument,
                          size_t StackSize = 0);
  // Clears the sanitizer's red zones of abandoned frames in [Base, Base + Size).
  static void ForgetStackFrames(void *Base, size_t Size);

  // --- what the firmware did ----------------------------------------------
  std::vector<PortAccess> PortLog;  // every port access, in order
  std::vector<PortAccess> PortWrites(uint16_t Port) const;
  std::vector<PortAccess> PortReads(uint16_t Port) const;
  std::vector<MmioAccess> MmioLog;  // every MMIO primitive access, in order
  std::vector<MsrAccess> MsrLog;
  std::vector<BreakpointEvent> Breakpoints;
  std::vector<ExceptionEvent> Exceptions;  // breakpoints included
  std::vector<uint32_t> FlushedLines;      // AsmFlushCacheLine addresses
  std::vector<uint32_t> InvalidatedPages;  // AsmInvalidatePage addresses
  uint32_t MemoryFences = 0;
  // false: MmioLog, MsrLog and FlushedLines stop growing, for runs that make
  // tens of millions of accesses (a memory test over a few MiB).
  bool KeepAccessLogs = true;
  uint64_t TscReads = 0;
  uint64_t PmTimerReads = 0;

  // --- COM1 ------------------------------------------------------------------
  std::string SerialOutput() const;           // every byte the firmware sent
  std::string SerialTake();                   // bytes sent since the last take
  void SerialSend(const std::string &Bytes);  // bytes the firmware will receive now
  // Bytes that reach the UART once virtual time is at AtNanoseconds.
  void SerialSendAt(uint64_t AtNanoseconds, const std::string &Bytes);
  size_t SerialPending() const;  // bytes not yet read by the firmware
  // 0: a byte sent is in the UART once its time has come, as on a port whose far
  // end keeps up (nothing is lost here when the FIFO would overflow). Otherwise
  // the far end is QEMU's socket line: bytes wait in the socket, in the order
  // sent, behind those not read yet; the UART holds at most 16 of them (1 with
  // the FIFOs off) and takes more this long after a read of RBR. A FIFO reset
  // makes room without saying so: after one that dropped a full FIFO nothing more
  // comes until RBR is read. Emptying the FIFO does not empty the line.
  uint64_t SerialSocketRefillNanoseconds = 0;
  // Called with each byte the firmware sends (not in loopback), for a far end
  // that answers; it may call SerialSend.
  std::function<void(uint8_t Byte)> SerialOnTransmit;

  // --- PCI ----------------------------------------------------------------------
  // The 256 configuration bytes of a function; asking creates the function (it
  // then answers with what the bytes hold). Absent functions read all ones.
  uint8_t *PciFunction(uint8_t Bus, uint8_t Device, uint8_t Function);
  bool PciFunctionPresent(uint8_t Bus, uint8_t Device, uint8_t Function) const;
  uint32_t PciConfigAddress = 0;  // the CONFIG_ADDRESS latch

  // --- ACPI block -------------------------------------------------------------
  // Programs the LPC bridge as the firmware's early set-up does (PMBASE, ACPI
  // enable), without port accesses, for tests that need a running PM timer.
  void EnableAcpi(uint16_t Base = ACPI_IO_BASE);
  // The chipset as it shows a wake from sleep type SleepType (5 or 6 for the
  // firmware's test): the wake status in PM1 status, the type in PM1 control with
  // sleep-enable clear, and the LPC bridge's register 0xA4 bit 1 clear.
  void SetWakeFromSleep(uint16_t SleepType);
  bool AcpiDecoded() const;
  uint16_t AcpiBase() const;

  // --- configuration-port device ---------------------------------------------------
  // Absent while ConfigPortIndex is 0 (q35 has none). 0x55/0xAA at the index port
  // enter and leave configuration mode; registers 0x12/0x13 move the index port.
  uint16_t ConfigPortIndex = 0;
  bool ConfigPortInConfigMode = false;
  uint8_t ConfigPortRegisters[256] = {};

  // --- other chipset ports -----------------------------------------------------
  // Byte lanes of the last writes to port 0x80. q35 reads all ones there; on, reads
  // give them back as the latch of many other chipsets does.
  uint8_t Port80[4] = {};
  bool Port80ReadsBack = false;
  uint8_t ResetControl = 0;  // port 0xCF9 (bits 1 and 3 are kept)

  // --- virtual time ------------------------------------------------------------------
  // Nanoseconds since reset. Only reads of the clocks move it (and Advance): the
  // time-stamp counter runs at TscPerMicrosecond and each read takes
  // TscReadNanoseconds; the PM timer runs at 3.579545 MHz and each read of it, or
  // of the clock's register 0x0A, takes a little time, so every busy-wait on
  // either ends. A MicroSecondDelay therefore passes time only once the ACPI block
  // is decoded (EnableAcpi, or the firmware's early set-up); before that it gives
  // up at once, as on a machine whose timer does not run, and bytes sent with
  // SerialSendAt stay in flight.
  uint64_t Nanoseconds = 0;
  uint32_t TscPerMicrosecond = 2000;
  uint32_t TscReadNanoseconds = 10;
  void Advance(uint64_t DeltaNanoseconds);

  // --- caches ---------------------------------------------------------------------
  // QEMU keeps no caches: memory types and CLFLUSH change nothing there, and by
  // default nothing here either. WriteBackCache shows what a processor does with
  // write-back memory: an MMIO primitive's write to an address the MTRRs make
  // write-back (default type and variable ranges, with MTRRdefType enabled; the
  // first MiB counts as uncached while the fixed ranges are on) stays in a 64-byte
  // line until AsmFlushCacheLine writes it back. A read of write-back memory sees
  // the line; any other read goes to memory, so code that reads back through an
  // uncached mapping before flushing sees the old contents. The MTRRs are decoded
  // again after each MTRR write through the primitives (a test that changes Msrs
  // directly does so before the firmware's first access).
  bool WriteBackCache = false;
  size_t CachedLines() const;  // lines holding writes not yet written back

  // --- MMIO regions ---------------------------------------------------------------
  uint8_t FlashTop[128] = {};  // 0xFFFFFF80..0xFFFFFFFF, read-only to the firmware
  // The 16-bit register at 0xFED1FF02: bits outside the mask do not take writes.
  // On q35 nothing decodes it: it reads 0 and keeps nothing (mask 0).
  uint16_t ChipsetRegister = 0;
  uint16_t ChipsetRegisterWriteMask = 0;

  // Extra devices and regions for a test; they take precedence over the built-in
  // ones, the latest added first.
  void AddPortDevice(uint16_t First, uint16_t Last, PortDevice Device);
  void AddMmioRegion(MmioRegion Region);

  // --- exceptions --------------------------------------------------------------------
  // When set, every exception goes here instead of through the IDT.
  std::function<void(uint32_t Vector, uint32_t ErrorCode, uint32_t Eip)> ExceptionHandler;
  // Delivers an exception as the processor would, at Eip: records it, then enters
  // the handler its IDT gate names. Returns when the handler returns.
  void RaiseException(uint32_t Vector, uint32_t ErrorCode, uint32_t Eip);
  void DeliverBreakpoint(uint32_t Eip);
  // The record of the last event that went through an entry stub, as it was
  // loaded back (DR6 as saved), and how many went through.
  EFI_SYSTEM_CONTEXT_IA32 LastRecord = {};
  uint32_t Dispatches = 0;
  // A port trap's EIP points just after an OUT or IN encoding placed here, so that
  // code reading the instruction bytes before EIP finds the access that trapped.
  uint8_t TrapInstruction[4] = {};
  // Faults raised by the primitives: a port access, an MMIO access or an MSR
  // access that matches raises Vector through the IDT path (before the access,
  // which then does not happen when the handler does not return).
  std::vector<InjectedFault> Faults;
  // Raises a matching injected fault, if any; returns after the handler returns.
  void FaultCheck(FaultOn Kind, uint32_t Address, uint32_t Eip);
  // The debug registers' breakpoints on the primitives' accesses: I/O breakpoints
  // (with CR4.DE) on ports, data breakpoints on MMIO. A hit sets DR6 and raises
  // vector 1 after the access, EIP at the primitive's caller; the record's Esp
  // points just above an interrupt frame whose EFLAGS is Registers.Eflags, so TF
  // shows there when the exit before left a single step in progress (DR6 then has
  // no BS, as under QEMU).
  void PortBreakpointCheck(uint16_t Port, uint8_t Width, bool Write, uint32_t Value);
  void MemoryBreakpointCheck(uint32_t Address, uint8_t Width, bool Write, uint32_t Eip);

  // --- used by the primitives --------------------------------------------------------
  uint32_t PortRead(uint16_t Port, uint8_t Width);
  void PortWrite(uint16_t Port, uint8_t Width, uint32_t Value);
  uint32_t MmioRead(uint32_t Address, uint8_t Width);
  void MmioWrite(uint32_t Address, uint8_t Width, uint32_t Value);
  void FlushCacheLine(uint32_t Address);
  uint64_t MsrRead(uint32_t Index);
  void MsrWrite(uint32_t Index, uint64_t Value);
  void CpuidRead(uint32_t Leaf, uint32_t Result[4]) const;
  uint64_t TscRead();
  uint32_t RdRand();

  // The device models' own state (sim/MachineImpl.h); not for tests.
  struct Impl;
  Impl &Internals() { return *Impl_; }

 private:
  Impl *Impl_;
  Machine *Previous_;
};

}  // namespace sim
