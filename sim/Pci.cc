// PCI configuration mechanism #1 at 0xCF8/0xCFC and the functions behind it.
// CONFIG_ADDRESS takes dword accesses only; the data window 0xCFC-0xCFF takes
// byte, word and dword accesses at any offset; an absent function or a disabled
// cycle (bit 31 clear) reads all ones. Identification bytes take no writes.
#include "sim/MachineImpl.h"

namespace sim {

namespace {

constexpr uint16_t CONFIG_ADDRESS_PORT = 0xCF8;
constexpr uint16_t CONFIG_DATA_PORT = 0xCFC;
constexpr uint32_t CONFIG_ENABLE = 0x80000000u;

// The ICH9 LPC bridge (00:1f.0) and its registers that decode the ACPI block.
constexpr uint8_t LPC_DEVICE = 31;
constexpr uint8_t LPC_PMBASE = 0x40;
constexpr uint8_t LPC_ACPI_CONTROL = 0x44;
constexpr uint8_t LPC_ACPI_ENABLE = 0x80;

uint32_t PciKey(uint32_t Bus, uint32_t Device, uint32_t Function) {
  return (Bus << 8) | (Device << 3) | Function;
}

void PciSetIdentity(uint8_t *Config, uint32_t Ids, uint32_t ClassRevision, uint8_t HeaderType) {
  for (int Index = 0; Index < 4; Index++) {
    Config[Index] = (uint8_t)(Ids >> (8 * Index));
    Config[8 + Index] = (uint8_t)(ClassRevision >> (8 * Index));
  }
  Config[0x0E] = HeaderType;
}

PciFunctionState *PciFind(Machine &M, uint32_t Key) {
  auto It = M.Internals().Pci.find(Key);
  return It == M.Internals().Pci.end() ? nullptr : It->second.get();
}

PciFunctionState &PciCreate(Machine &M, uint32_t Key) {
  auto &Slot = M.Internals().Pci[Key];
  if (!Slot) {
    Slot = std::make_unique<PciFunctionState>();
    Slot->WriteMask.fill(0xFF);
    for (int Offset : {0, 1, 2, 3, 8, 9, 10, 11, 0x0E}) {
      Slot->WriteMask[Offset] = 0;
    }
  }
  return *Slot;
}

// The register the cycle addresses, as QEMU forms it: CONFIG_ADDRESS with the
// data port's byte offset OR-ed into its low bits.
struct PciTarget {
  PciFunctionState *Function;
  uint32_t Register;
};

PciTarget PciDecode(Machine &M, uint16_t Port) {
  uint32_t Address = M.PciConfigAddress;
  if ((Address & CONFIG_ENABLE) == 0) {
    return {nullptr, 0};
  }
  uint32_t Key = (Address >> 8) & 0xFFFF;
  return {PciFind(M, Key), ((Address & 0xFC) | (Port & 3)) & 0xFF};
}

}  // namespace

bool PciPortRead(Machine &M, uint16_t Port, uint8_t Width, uint32_t *Value) {
  if (Port == CONFIG_ADDRESS_PORT && Width == 4) {
    *Value = M.PciConfigAddress;
    return true;
  }
  if (Port < CONFIG_DATA_PORT || Port > CONFIG_DATA_PORT + 3) {
    return false;
  }
  PciTarget Target = PciDecode(M, Port);
  uint32_t Result = AllOnes(Width);
  if (Target.Function != nullptr) {
    Result = 0;
    for (uint8_t Index = 0; Index < Width; Index++) {
      uint32_t Register = (Target.Register + Index) & 0xFF;
      Result |= (uint32_t)Target.Function->Config[Register] << (8 * Index);
    }
  }
  *Value = Result;
  return true;
}

bool PciPortWrite(Machine &M, uint16_t Port, uint8_t Width, uint32_t Value) {
  if (Port == CONFIG_ADDRESS_PORT && Width == 4) {
    M.PciConfigAddress = Value;
    return true;
  }
  if (Port < CONFIG_DATA_PORT || Port > CONFIG_DATA_PORT + 3) {
    return false;
  }
  PciTarget Target = PciDecode(M, Port);
  if (Target.Function == nullptr) {
    return true;
  }
  for (uint8_t Index = 0; Index < Width; Index++) {
    uint32_t Register = (Target.Register + Index) & 0xFF;
    uint8_t Mask = Target.Function->WriteMask[Register];
    uint8_t &Byte = Target.Function->Config[Register];
    Byte = (uint8_t)((Byte & ~Mask) | ((Value >> (8 * Index)) & Mask));
  }
  return true;
}

uint8_t *Machine::PciFunction(uint8_t Bus, uint8_t Device, uint8_t Function) {
  return PciCreate(*this, PciKey(Bus, Device & 0x1F, Function & 7)).Config.data();
}

bool Machine::PciFunctionPresent(uint8_t Bus, uint8_t Device, uint8_t Function) const {
  return Impl_->Pci.count(PciKey(Bus, Device & 0x1F, Function & 7)) != 0;
}

// PMBASE keeps bits 15:7 (bit 0 reads 1: an I/O address); the ACPI control
// register keeps the enable bit and the SCI routing bits.
bool Machine::AcpiDecoded() const {
  auto It = Impl_->Pci.find(PciKey(0, LPC_DEVICE, 0));
  return It != Impl_->Pci.end() && (It->second->Config[LPC_ACPI_CONTROL] & LPC_ACPI_ENABLE) != 0;
}

uint16_t Machine::AcpiBase() const {
  auto It = Impl_->Pci.find(PciKey(0, LPC_DEVICE, 0));
  if (It == Impl_->Pci.end()) {
    return 0;
  }
  const uint8_t *Config = It->second->Config.data();
  return (uint16_t)((Config[LPC_PMBASE] | Config[LPC_PMBASE + 1] << 8) & 0xFF80);
}

void Machine::EnableAcpi(uint16_t Base) {
  uint8_t *Lpc = PciFunction(0, LPC_DEVICE, 0);
  Lpc[LPC_PMBASE] = (uint8_t)((Base & 0x80) | 0x01);
  Lpc[LPC_PMBASE + 1] = (uint8_t)(Base >> 8);
  Lpc[LPC_ACPI_CONTROL] |= LPC_ACPI_ENABLE;
}

// What q35 shows at reset: the host bridge and the LPC bridge with its two
// sibling functions (SATA and SMBus). Revision 2 is QEMU's ICH9 A2 stepping.
void PciInstallDefaultFunctions(Machine &M) {
  PciSetIdentity(M.PciFunction(0, 0, 0), 0x29C08086, 0x06000000, 0x00);
  PciSetIdentity(M.PciFunction(0, 0x1F, 2), 0x29228086, 0x01060102, 0x00);
  PciSetIdentity(M.PciFunction(0, 0x1F, 3), 0x29308086, 0x0C050002, 0x00);

  PciFunctionState &Lpc = PciCreate(M, PciKey(0, LPC_DEVICE, 0));
  PciSetIdentity(Lpc.Config.data(), 0x29188086, 0x06010002, 0x80);
  Lpc.Config[LPC_PMBASE] = 0x01;
  Lpc.WriteMask[LPC_PMBASE] = 0x80;
  Lpc.WriteMask[LPC_PMBASE + 1] = 0xFF;
  Lpc.WriteMask[LPC_PMBASE + 2] = 0;
  Lpc.WriteMask[LPC_PMBASE + 3] = 0;
  Lpc.WriteMask[LPC_ACPI_CONTROL] = LPC_ACPI_ENABLE | 0x07;
}

}  // namespace sim
