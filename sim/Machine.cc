// The machine object: who is current, the access logs, and the dispatch of port
// and MMIO accesses to the devices.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <ostream>

#include "sim/MachineImpl.h"

namespace sim {

namespace {

// Machines nest like a stack: the constructor saves the current one and the destructor puts it
// back. They must die in reverse order of creation, or this points at a dead machine.
Machine *gCurrentMachine = nullptr;

constexpr uint32_t FLASH_TOP_BASE = 0xFFFFFF80;
constexpr uint32_t CHIPSET_REGISTER_ADDRESS = 0xFED1FF02;

// The built-in devices; each answers only for its own ports.
using PortReader = bool (*)(Machine &, uint16_t, uint8_t, uint32_t *);
using PortWriter = bool (*)(Machine &, uint16_t, uint8_t, uint32_t);
// Asked in order until one returns true. Both tables list the devices in the same order, so where
// two decode one port, as when the configuration port moves, the same device wins reads and
// writes.
constexpr PortReader BuiltInReaders[] = {UartRead,    CmosPortRead,   PciPortRead,    AcpiPortRead,
                                         SmcPortRead, ConfigPortRead, ChipsetPortRead};
constexpr PortWriter BuiltInWriters[] = {UartWrite,       CmosPortWrite, PciPortWrite,
                                         AcpiPortWrite,   SmcPortWrite,  ConfigPortWrite,
                                         ChipsetPortWrite};

}  // namespace

// Width 2 gives 0xFFFF. Width 4 is handled apart because shifting a 32-bit value by 32 is
// undefined.
uint32_t AllOnes(uint8_t Width) { return Width >= 4 ? 0xFFFFFFFFu : (1u << (Width * 8)) - 1; }

Machine::Machine() : Impl_(new Impl), Previous_(gCurrentMachine) {
  gCurrentMachine = this;
  CmosInstallDefaults(*this);
  PciInstallDefaultFunctions(*this);
  ProcessorInstallDefaults(*this);
  // Set last, so it replaces any base the installers left. Host addresses must fit in 32 bits
  // here.
  GdtBase = (uint32_t)(uintptr_t)Gdt;
}

Machine::~Machine() {
  gCurrentMachine = Previous_;
  delete Impl_;
}

Machine *Machine::CurrentOrNull() { return gCurrentMachine; }

Machine &Machine::Current() {
  if (gCurrentMachine == nullptr) {
    std::fprintf(stderr, "sim: a hardware primitive was used with no sim::Machine alive\n");
    std::abort();
  }
  return *gCurrentMachine;
}

std::vector<PortAccess> Machine::PortWrites(uint16_t Port) const {
  std::vector<PortAccess> Writes;
  for (const PortAccess &Access : PortLog) {
    if (Access.Write && Access.Port == Port) {
      Writes.push_back(Access);
    }
  }
  return Writes;
}

std::vector<PortAccess> Machine::PortReads(uint16_t Port) const {
  std::vector<PortAccess> Reads;
  for (const PortAccess &Access : PortLog) {
    if (!Access.Write && Access.Port == Port) {
      Reads.push_back(Access);
    }
  }
  return Reads;
}

std::ostream &operator<<(std::ostream &Out, const PortAccess &Access) {
  char Text[64];
  std::snprintf(Text, sizeof(Text), "%s 0x%X %s 0x%X (%u)", Access.Write ? "out" : "in",
                Access.Port, Access.Write ? "<-" : "->", Access.Value, Access.Width);
  return Out << Text;
}

std::ostream &operator<<(std::ostream &Out, const MmioAccess &Access) {
  char Text[64];
  std::snprintf(Text, sizeof(Text), "%s [0x%08X] %s 0x%X (%u)", Access.Write ? "store" : "load",
                Access.Address, Access.Write ? "<-" : "->", Access.Value, Access.Width);
  return Out << Text;
}

std::ostream &operator<<(std::ostream &Out, const MsrAccess &Access) {
  char Text[64];
  std::snprintf(Text, sizeof(Text), "%s 0x%X %s 0x%llX", Access.Write ? "wrmsr" : "rdmsr",
                Access.Index, Access.Write ? "<-" : "->", (unsigned long long)Access.Value);
  return Out << Text;
}

void Machine::AddPortDevice(uint16_t First, uint16_t Last, PortDevice Device) {
  // Both ends are inclusive. Later additions are searched first, so a test can overlay an earlier
  // device or a built-in one.
  Impl_->PortDevices.push_back({First, Last, std::move(Device)});
}

void Machine::AddMmioRegion(MmioRegion Region) { Impl_->Regions.push_back(std::move(Region)); }

void Machine::Advance(uint64_t DeltaNanoseconds) { Nanoseconds += DeltaNanoseconds; }

uint32_t Machine::PortRead(uint16_t Port, uint8_t Width) {
  uint32_t Value = AllOnes(Width);
  bool Served = false;
  for (auto Range = Impl_->PortDevices.rbegin(); Range != Impl_->PortDevices.rend(); ++Range) {
    if (Port >= Range->First && Port <= Range->Last) {
      // A device without a reader floats high, as a write-only register does.
      Value =
          Range->Device.Read ? Range->Device.Read(Port, Width) & AllOnes(Width) : AllOnes(Width);
      Served = true;
      break;
    }
  }
  // A reader that returns false must leave Value alone, since the all-ones start value is the
  // answer for an unclaimed port.
  for (size_t Index = 0; !Served && Index < std::size(BuiltInReaders); Index++) {
    Served = BuiltInReaders[Index](*this, Port, Width, &Value);
  }
  // Logged after the device has answered, so any port access its callback makes comes earlier in
  // the log.
  PortLog.push_back({Port, Width, false, Value});
  return Value;
}

void Machine::PortWrite(uint16_t Port, uint8_t Width, uint32_t Value) {
  Value &= AllOnes(Width);
  // Logged first: a write that ends the run is still part of what happened.
  PortLog.push_back({Port, Width, true, Value});
  for (auto Range = Impl_->PortDevices.rbegin(); Range != Impl_->PortDevices.rend(); ++Range) {
    if (Port >= Range->First && Port <= Range->Last) {
      if (Range->Device.Write) {
        Range->Device.Write(Port, Width, Value);
      }
      // The range claims the write even without a writer, so it is dropped and does not reach a
      // built-in device.
      return;
    }
  }
  for (PortWriter Writer : BuiltInWriters) {
    if (Writer(*this, Port, Width, Value)) {
      return;
    }
  }
}

namespace {

uint32_t LoadLittleEndian(const uint8_t *Bytes, uint8_t Width) {
  uint32_t Value = 0;
  for (uint8_t Index = 0; Index < Width; Index++) {
    Value |= (uint32_t)Bytes[Index] << (8 * Index);
  }
  return Value;
}

}  // namespace

// Regions come first, newest first, then the flash, the chipset register and host memory. Neither
// the cache nor the log is touched here; MmioRead adds both.
uint32_t MemoryLoad(Machine &M, uint32_t Address, uint8_t Width) {
  Machine::Impl &Impl = M.Internals();
  for (auto It = Impl.Regions.rbegin(); It != Impl.Regions.rend(); ++It) {
    // Unsigned wrap makes one comparison check both bounds: with Base 0x1000, address 0x0FFF gives
    // 0xFFFFFFFF, which is outside the region.
    if (Address - It->Base < It->Size) {
      return It->Read ? It->Read(Address, Width) & AllOnes(Width) : AllOnes(Width);
    }
  }
  if (Address >= FLASH_TOP_BASE) {
    uint8_t Bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    // The second condition stops at the 4 GiB wrap: four bytes at 0xFFFFFFFE take two from the
    // flash and leave the upper two 0xFF.
    for (uint8_t Index = 0; Index < Width && Address + Index >= FLASH_TOP_BASE; Index++) {
      Bytes[Index] = M.FlashTop[Address + Index - FLASH_TOP_BASE];
    }
    return LoadLittleEndian(Bytes, Width);
  }
  if (Address - CHIPSET_REGISTER_ADDRESS < 2) {
    return (uint32_t)(M.ChipsetRegister >> (8 * (Address - CHIPSET_REGISTER_ADDRESS))) &
           AllOnes(Width);
  }
  // Host memory: the firmware's pointers are host addresses. memcpy keeps an
  // unaligned register access legal for the sanitizer; it is one load on x86.
  uint32_t Value = 0;
  std::memcpy(&Value, (const void *)(uintptr_t)Address, Width);
  return Value;
}

// Searches in the same order as MemoryLoad. FlushCacheLine also comes through here, so
// written-back bytes reach region callbacks but add no log entry.
void MemoryStore(Machine &M, uint32_t Address, uint8_t Width, uint32_t Value) {
  Machine::Impl &Impl = M.Internals();
  for (auto It = Impl.Regions.rbegin(); It != Impl.Regions.rend(); ++It) {
    if (Address - It->Base < It->Size) {
      if (It->Write) {
        It->Write(Address, Width, Value);
      }
      return;
    }
  }
  if (Address >= FLASH_TOP_BASE) {
    return;  // the flash is read-only to the guest
  }
  if (Address - CHIPSET_REGISTER_ADDRESS < 2) {
    uint32_t Shift = 8 * (Address - CHIPSET_REGISTER_ADDRESS);
    // Only bits both addressed and writable change: with a write mask of 0xFFFF, byte 0x5A stored
    // at the second address turns 0x1234 into 0x5A34.
    uint16_t Mask = (uint16_t)((AllOnes(Width) << Shift) & M.ChipsetRegisterWriteMask);
    M.ChipsetRegister = (uint16_t)((M.ChipsetRegister & ~Mask) | ((Value << Shift) & Mask));
    return;
  }
  std::memcpy((void *)(uintptr_t)Address, &Value, Width);
}

uint32_t Machine::MmioRead(uint32_t Address, uint8_t Width) {
  // Memory is read even when the line is cached, because the cache may hold only some of the
  // bytes; CacheRead lays those over this value. A region's read callback therefore runs either
  // way.
  uint32_t Value = MemoryLoad(*this, Address, Width);
  if (WriteBackCache) {
    Value = CacheRead(*this, Address, Width, Value);
  }
  if (KeepAccessLogs) {
    MmioLog.push_back({Address, Width, false, Value});
  }
  return Value;
}

void Machine::MmioWrite(uint32_t Address, uint8_t Width, uint32_t Value) {
  Value &= AllOnes(Width);
  if (KeepAccessLogs) {
    MmioLog.push_back({Address, Width, true, Value});
  }
  // CacheWrite returns false for memory that is not write-back and for accesses that cross a line;
  // those go straight to memory. When it returns true, memory and region callbacks see nothing
  // until FlushCacheLine.
  if (!WriteBackCache || !CacheWrite(*this, Address, Width, Value)) {
    MemoryStore(*this, Address, Width, Value);
  }
}

}  // namespace sim
