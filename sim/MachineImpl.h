// The machine's private state and the device models' entry points. Each device
// lives in its own file and keeps its state here.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/JumpBuffer.h"
#include "sim/SimMachine.h"

namespace sim {

struct UartState {
  uint8_t Ier = 0;
  uint8_t Lcr = 0;
  uint8_t Mcr = 0x08;  // OUT2, as QEMU resets it
  uint8_t Fcr = 0;
  uint8_t Scr = 0;
  uint8_t Dll = 0;
  uint8_t Dlm = 0;
  uint8_t LastReceived = 0;
  struct Arrival {
    uint64_t At;
    uint8_t Byte;
  };
  std::deque<Arrival> Receive;  // ordered by arrival time
  // On a socket line (Machine::SerialSocketRefillNanoseconds): how many of the
  // first bytes of Receive are in the FIFO, and when the UART takes more.
  size_t InFifo = 0;
  uint64_t RefillAt = 0;
  std::string Sent;
  size_t Taken = 0;
};

struct SmcState {
  uint8_t Command = 0;  // 0: no transaction
  uint32_t Key = 0;
  int KeyBytes = 0;
  bool HaveLength = false;
  uint8_t Length = 0;
  std::deque<uint8_t> Out;  // bytes the firmware is to read
  std::vector<uint8_t> In;  // data bytes of a write so far
  int BusyLinger = 0;       // status reads that still show busy after the end
};

struct ConfigPortState {
  uint8_t Selected = 0;
  bool LowWritten = false;
  bool HighWritten = false;
};

// The write-back cache model: lines by address (bits 31:6), and the MTRRs as last
// decoded.
struct CacheState {
  struct Line {
    uint8_t Bytes[64];
    uint64_t Written;  // one bit per byte of Bytes
  };
  std::unordered_map<uint32_t, Line> Lines;  // a written-back line stays, empty
  size_t Held = 0;                           // lines with bytes written
  struct Range {
    uint64_t BaseMsr;  // the pair as written
    uint64_t MaskMsr;
    bool Valid;
    uint64_t Base;
    uint64_t Mask;
    uint8_t Type;
  };
  bool Decoded = false;
  bool Enabled = false;       // MTRRdefType bit 11
  bool FixedEnabled = false;  // MTRRdefType bit 10
  uint8_t DefaultType = 0;
  std::vector<Range> Ranges;  // one per variable-range pair
};

struct PciFunctionState {
  std::array<uint8_t, 256> Config{};
  std::array<uint8_t, 256> WriteMask{};
};

// A stack CallOnStack switched to, for cleaning up after a run that left it.
struct ForeignStack {
  uintptr_t Top;
  size_t Size;
  uintptr_t CallerSp;  // where the code that switched stood on the outer stack
  const void *OuterBottom = nullptr;
  size_t OuterSize = 0;
  void *OuterFakeStack = nullptr;
};

struct RunFrame {
  JUMP_BUFFER Resume;
  RunResult Result;
  size_t StackDepth;  // foreign stacks entered before this run began
  uintptr_t Sp;       // where Run stands on its own stack
  RunFrame *Outer;
};

struct Machine::Impl {
  UartState Uart;
  SmcState Smc;
  ConfigPortState ConfigPort;
  uint8_t CmosLowerIndex = 0;
  uint8_t CmosUpperIndex = 0;
  std::map<uint32_t, std::unique_ptr<PciFunctionState>> Pci;  // key bus:dev:fn
  uint32_t PmTimerOffset = 0;
  uint32_t PmTimerLast = 0;
  bool PmTimerStarted = false;
  struct PortRange {
    uint16_t First;
    uint16_t Last;
    PortDevice Device;
  };
  std::vector<PortRange> PortDevices;
  std::vector<MmioRegion> Regions;
  CacheState Cache;
  RunFrame *ActiveRun = nullptr;
  std::vector<ForeignStack> Stacks;
  bool SwitchPushedStack = false;  // SwitchToStack left the run's own stack
};

// Device models. A handler returns false when the port is not its own, so the
// dispatcher can fall through to "nothing decodes it".
bool UartRead(Machine &M, uint16_t Port, uint8_t Width, uint32_t *Value);
bool UartWrite(Machine &M, uint16_t Port, uint8_t Width, uint32_t Value);
bool CmosPortRead(Machine &M, uint16_t Port, uint8_t Width, uint32_t *Value);
bool CmosPortWrite(Machine &M, uint16_t Port, uint8_t Width, uint32_t Value);
bool PciPortRead(Machine &M, uint16_t Port, uint8_t Width, uint32_t *Value);
bool PciPortWrite(Machine &M, uint16_t Port, uint8_t Width, uint32_t Value);
bool AcpiPortRead(Machine &M, uint16_t Port, uint8_t Width, uint32_t *Value);
bool AcpiPortWrite(Machine &M, uint16_t Port, uint8_t Width, uint32_t Value);
bool ConfigPortRead(Machine &M, uint16_t Port, uint8_t Width, uint32_t *Value);
bool ConfigPortWrite(Machine &M, uint16_t Port, uint8_t Width, uint32_t Value);
bool SmcPortRead(Machine &M, uint16_t Port, uint8_t Width, uint32_t *Value);
bool SmcPortWrite(Machine &M, uint16_t Port, uint8_t Width, uint32_t Value);
bool ChipsetPortRead(Machine &M, uint16_t Port, uint8_t Width, uint32_t *Value);
bool ChipsetPortWrite(Machine &M, uint16_t Port, uint8_t Width, uint32_t Value);

// The cache model (sim/Cache.cc). CacheWrite returns false when the write goes
// to memory; CacheRead merges held bytes over what memory gave.
bool CacheWrite(Machine &M, uint32_t Address, uint8_t Width, uint32_t Value);
uint32_t CacheRead(Machine &M, uint32_t Address, uint8_t Width, uint32_t MemoryValue);
void CacheMtrrWritten(Machine &M, uint32_t Index, uint64_t Value);
// Memory behind the MMIO primitives, without logging: test regions, the flash
// top, the chipset register, host memory.
uint32_t MemoryLoad(Machine &M, uint32_t Address, uint8_t Width);
void MemoryStore(Machine &M, uint32_t Address, uint8_t Width, uint32_t Value);

void PciInstallDefaultFunctions(Machine &M);
void CmosInstallDefaults(Machine &M);
void ProcessorInstallDefaults(Machine &M);

uint32_t AllOnes(uint8_t Width);

}  // namespace sim
