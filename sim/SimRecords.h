// What the simulated machine records of the firmware's accesses and events, how a
// run ends, and what a test hands the machine (registers, injected faults, devices
// and MMIO regions of its own).
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>

namespace sim {

struct PortAccess {
  uint16_t Port;
  uint8_t Width;  // 1, 2 or 4 bytes
  bool Write;
  uint32_t Value;
  bool operator==(const PortAccess &) const = default;
};

struct MmioAccess {
  uint32_t Address;
  uint8_t Width;  // 1, 2 or 4 bytes; a 64-bit access is two 4-byte entries
  bool Write;
  uint32_t Value;
  bool operator==(const MmioAccess &) const = default;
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

struct ExceptionEvent {
  uint32_t Vector;
  uint32_t ErrorCode;
  uint32_t Eip;
  bool Dispatched;  // an entry stub's dispatcher or the ExceptionHandler took it
};

// Readable test failures: "out 0x80 <- 0x12 (1)", "rdmsr 0xCE -> 0x0".
std::ostream &operator<<(std::ostream &Out, const PortAccess &Access);
std::ostream &operator<<(std::ostream &Out, const MmioAccess &Access);
std::ostream &operator<<(std::ostream &Out, const MsrAccess &Access);

// How a Run ended.
enum class RunEnd {
  Returned,     // the body returned
  DebugExit,    // the firmware wrote to the isa-debug-exit port 0xF4
  Halted,       // CpuDeadLoop
  Reset,        // a reset through port 0xCF9 (ExitValue: the byte written)
  PowerOff,     // sleep type 0 or 7 with sleep-enable in PM1 control (ExitValue: the type)
  TripleFault,  // an exception other than INT 3 with no IDT gate (ExitValue: vector)
  Held,         // the exit's hold loop: ExceptionData bit 16 stayed set (ExitValue: vector)
};

// The general registers and flags of the interrupted code, as the next event's
// record gets them; after the event, what the record held on the way back.
struct CpuRegisters {
  uint32_t Eax = 0, Ebx = 0, Ecx = 0, Edx = 0, Esi = 0, Edi = 0, Ebp = 0, Esp = 0;
  uint32_t Eflags = 0x202;  // IF and the reserved bit 1
};

// A fault raised by a primitive's access instead of the access.
enum class FaultOn { Port, Mmio, Msr };
struct InjectedFault {
  FaultOn Kind;
  uint32_t Address;  // port, MMIO address or MSR index
  uint32_t Vector;   // 13 (#GP) or 14 (#PF, CR2 = Address)
  uint32_t ErrorCode;
  int Count = 1;  // accesses that fault; negative: every one
};

struct RunResult {
  RunEnd End;
  uint32_t ExitValue;  // the value written to port 0xF4, for DebugExit
};

// A port device: accesses of one width at one port number in [First, Last].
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

}  // namespace sim
