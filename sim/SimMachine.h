// The simulated machine behind the processor and I/O primitives in host builds.
//
// One Machine is current at a time (the constructor makes it current, the
// destructor undoes that). Firmware code calls the primitives of platform/; here
// they land in this object, which keeps device state and records what the firmware
// did, in order, so that a test asserts on observable behaviour: port accesses,
// bytes on the serial line, breakpoints taken.
//
// Memory is host memory: a pointer the firmware uses is a host address. Only
// addresses that cannot be host memory in a 32-bit process (the top of the 4 GiB
// space, chipset registers) are served as MMIO regions.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace sim {

struct PortAccess {
  uint16_t Port;
  uint8_t Width;  // 1, 2 or 4 bytes
  bool Write;
  uint32_t Value;
  bool operator==(const PortAccess &) const = default;
};

struct MsrAccess {
  uint32_t Index;
  bool Write;
  uint64_t Value;
  bool operator==(const MsrAccess &) const = default;
};

struct BreakpointEvent {
  uint32_t Eip;  // the return address of the breakpoint, as INT 3 leaves it
};

// How a Run ended.
enum class RunEnd {
  Returned,   // the body returned
  DebugExit,  // the firmware wrote to the isa-debug-exit port 0xF4
  Halted,     // CpuDeadLoop
  Reset,      // a reset through port 0xCF9
};

struct RunResult {
  RunEnd End;
  uint32_t ExitValue;  // the value written to port 0xF4, for DebugExit
};

// A port device: reads and writes of one width at one port number.
struct PortDevice {
  std::function<uint32_t(uint16_t Port, uint8_t Width)> Read;
  std::function<void(uint16_t Port, uint8_t Width, uint32_t Value)> Write;
};

// An MMIO region [Base, Base + Size).
struct MmioRegion {
  uint32_t Base;
  uint32_t Size;
  std::function<uint32_t(uint32_t Address, uint8_t Width)> Read;
  std::function<void(uint32_t Address, uint8_t Width, uint32_t Value)> Write;
};

class Machine {
 public:
  Machine();
  ~Machine();
  Machine(const Machine &) = delete;
  Machine &operator=(const Machine &) = delete;

  static Machine &Current();

  // Runs Body with the machine current; an exit through port 0xF4, a halt or a reset
  // anywhere below it (on any stack) comes back here.
  RunResult Run(const std::function<void()> &Body);
  // Calls Entry(Argument) on the stack that ends at StackTop and returns when it
  // returns. Used to run firmware code on simulated temporary memory.
  static void CallOnStack(void *StackTop, void (*Entry)(void *), void *Argument);

  // --- what the firmware did ----------------------------------------------
  std::vector<PortAccess> PortLog;                    // every port access, in order
  std::vector<PortAccess> PortWrites(uint16_t Port) const;
  std::vector<MsrAccess> MsrLog;
  std::vector<BreakpointEvent> Breakpoints;
  std::string SerialOutput() const;                  // bytes sent on COM1
  uint64_t Mm7 = 0;
  uint32_t Cr4 = 0;
  uint64_t TscReads = 0;

  // --- devices ---------------------------------------------------------------
  // COM1 (16550 at 0x3F8): the far end of the line.
  void SerialSend(const std::string &Bytes);  // bytes the firmware will receive
  std::string SerialTake();                     // bytes the firmware sent, consumed

  // CMOS and clock: 256 bytes; the upper bank (0x72/0x73) can be absent (reads 0xFF)
  // as on QEMU. Register 0x0A bit 7 (update in progress) reads as UpdateInProgress.
  uint8_t Cmos[256] = {};
  bool CmosUpperBankPresent = true;
  int UpdateInProgressReads = 0;  // this many reads of register 0x0A see bit 7 set

  // PCI configuration space: 256 bytes per bus/device/function, registered on use.
  // The LPC bridge at 00:1f.0 exists from the start with the ICH9 identity; writing
  // PMBASE (0x40) and the ACPI enable bit (0x44 bit 7) maps the ACPI block there.
  uint8_t *PciFunction(uint8_t Bus, uint8_t Device, uint8_t Function);

  // Processor.
  std::map<uint32_t, uint64_t> Msrs;  // unknown MSRs read 0 and ignore writes
  std::map<uint32_t, std::vector<uint32_t>> Cpuid;  // leaf -> {eax, ebx, ecx, edx}
  uint32_t Dr[8] = {};
  uint16_t IdtLimit = 0;
  uint32_t IdtBase = 0;

  // Virtual time: nanoseconds since reset. The time-stamp counter runs at
  // TscPerMicrosecond and advances a little at each read; the PM timer runs at
  // 3.579545 MHz and advances one tick per read, so a busy-wait always ends.
  uint64_t Nanoseconds = 0;
  uint32_t TscPerMicrosecond = 2000;

  // Extra devices and regions for a test.
  void AddPortDevice(uint16_t First, uint16_t Last, PortDevice Device);
  void AddMmioRegion(MmioRegion Region);

  // Used by the primitives.
  uint32_t PortRead(uint16_t Port, uint8_t Width);
  void PortWrite(uint16_t Port, uint8_t Width, uint32_t Value);
  bool MmioRead(uint32_t Address, uint8_t Width, uint32_t *Value);
  bool MmioWrite(uint32_t Address, uint8_t Width, uint32_t Value);
  [[noreturn]] void EndRun(RunEnd End, uint32_t Value);
  void DeliverBreakpoint(uint32_t Eip);

 private:
  struct Impl;
  Impl *Impl_;
  Machine *Previous_;
};

}  // namespace sim
