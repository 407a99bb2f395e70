// PCI configuration mechanism #1 at 0xCF8/0xCFC and the functions behind it, as
// QEMU's q35 answers: CONFIG_ADDRESS latches on dword writes only, and a read of
// any of its bytes gives the latch's low bytes (a byte read at 0xCFA gives bits
// 7:0, not 23:16), except at 0xCF9, the reset-control register; the data window
// takes naturally aligned byte, word and dword accesses (a misaligned one reads 0
// and writes nothing); the register is CONFIG_ADDRESS's low byte OR-ed with the
// data port's offset; an absent function or a cycle with bit 31 clear reads all
// ones.
// Identification bytes take no writes; other bytes keep what is written.
#include <algorithm>

#include "platform/LpcBridge.h"
#include "platform/PciConfig.h"
#include "platform/ResetControlPort.h"
#include "sim/MachineImpl.h"

namespace sim {

namespace {

constexpr uint32_t CONFIG_ENABLE = 0x80000000u;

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
  return {PciFind(M, Key), (Address | (Port & 3)) & 0xFF};
}

bool PciConfigAddressPort(uint16_t Port, uint8_t Width) {
  // 0xCF9 as a byte is the reset-control register, not part of CONFIG_ADDRESS.
  return Port >= PCI_CONFIG_ADDRESS_PORT && Port < PCI_CONFIG_DATA_PORT &&
         !(Port == RESET_CONTROL_PORT && Width == 1);
}

bool PciDataAligned(uint16_t Port, uint8_t Width) { return (Port & (Width - 1)) == 0; }

uint32_t PciDataRead(Machine &M, uint16_t Port, uint8_t Width) {
  if (!PciDataAligned(Port, Width)) {
    return 0;
  }
  PciTarget Target = PciDecode(M, Port);
  if (Target.Function == nullptr) {
    return AllOnes(Width);
  }
  // Bytes past the end of the 256-byte space read 0.
  uint32_t Result = 0;
  for (uint32_t Register = Target.Register, Index = 0; Index < Width && Register <= 0xFF;
       Index++, Register++) {
    Result |= (uint32_t)Target.Function->Config[Register] << (8 * Index);
  }
  return Result;
}

// QEMU's CONFIG_ADDRESS answers every read with the latch's low bytes, whatever
// byte of it the read starts at; a read that runs on past 0xCFB takes its upper
// bytes from the data window, one byte at a time. A read that starts at 0xCF9 is
// the reset-control register's, widened with zeros.
uint32_t PciConfigAddressRead(Machine &M, uint16_t Port, uint8_t Width) {
  if (Port == RESET_CONTROL_PORT) {
    return M.ResetControl;
  }
  const uint8_t Own = (uint8_t)std::min<int>(Width, PCI_CONFIG_DATA_PORT - Port);
  uint32_t Result = M.PciConfigAddress & AllOnes(Own);
  for (uint8_t Index = Own; Index < Width; Index++) {
    Result |= PciDataRead(M, (uint16_t)(PCI_CONFIG_DATA_PORT + Index - Own), 1) << (8 * Index);
  }
  return Result;
}

}  // namespace

bool PciPortRead(Machine &M, uint16_t Port, uint8_t Width, uint32_t *Value) {
  if (PciConfigAddressPort(Port, Width)) {
    *Value = PciConfigAddressRead(M, Port, Width);
    return true;
  }
  if (Port < PCI_CONFIG_DATA_PORT || Port > PCI_CONFIG_DATA_PORT + 3) {
    return false;
  }
  *Value = PciDataRead(M, Port, Width);
  return true;
}

bool PciPortWrite(Machine &M, uint16_t Port, uint8_t Width, uint32_t Value) {
  if (PciConfigAddressPort(Port, Width)) {
    if (Port == PCI_CONFIG_ADDRESS_PORT && Width == 4) {
      M.PciConfigAddress = Value;
    }
    return true;
  }
  if (Port < PCI_CONFIG_DATA_PORT || Port > PCI_CONFIG_DATA_PORT + 3) {
    return false;
  }
  PciTarget Target = PciDecode(M, Port);
  if (Target.Function == nullptr || !PciDataAligned(Port, Width)) {
    return true;
  }
  for (uint32_t Register = Target.Register, Index = 0; Index < Width && Register <= 0xFF;
       Index++, Register++) {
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

bool Machine::AcpiDecoded() const {
  auto It = Impl_->Pci.find(PciKey(0, LPC_BRIDGE_DEVICE, 0));
  return It != Impl_->Pci.end() &&
         (It->second->Config[LPC_ACPI_CONTROL_REGISTER] & LPC_ACPI_ENABLE) != 0;
}

uint16_t Machine::AcpiBase() const {
  auto It = Impl_->Pci.find(PciKey(0, LPC_BRIDGE_DEVICE, 0));
  if (It == Impl_->Pci.end()) {
    return 0;
  }
  const uint8_t *Config = It->second->Config.data();
  return (uint16_t)((Config[LPC_ACPI_BASE_REGISTER] | Config[LPC_ACPI_BASE_REGISTER + 1] << 8) &
                    0xFF80);
}

void Machine::EnableAcpi(uint16_t Base) {
  uint8_t *Lpc = PciFunction(0, LPC_BRIDGE_DEVICE, 0);
  Lpc[LPC_ACPI_BASE_REGISTER] = (uint8_t)(Base & 0x80);
  Lpc[LPC_ACPI_BASE_REGISTER + 1] = (uint8_t)(Base >> 8);
  Lpc[LPC_ACPI_CONTROL_REGISTER] |= LPC_ACPI_ENABLE;
}

// What q35 shows at reset with the reference command line: host bridge, VGA,
// e1000e, and the LPC bridge with its SATA and SMBus siblings (identification,
// class and revision as QEMU answered them). PMBASE resets to 1 and keeps bits
// 15:7 and 2:0 of a write (0x1800 reads back 0x1800).
void PciInstallDefaultFunctions(Machine &M) {
  PciSetIdentity(M.PciFunction(0, 0, 0), 0x29C08086, 0x06000000, 0x00);
  PciSetIdentity(M.PciFunction(0, 1, 0), 0x11111234, 0x03000002, 0x00);
  PciSetIdentity(M.PciFunction(0, 2, 0), 0x10D38086, 0x02000000, 0x00);
  PciSetIdentity(M.PciFunction(0, 0x1F, 2), 0x29228086, 0x01060102, 0x00);
  PciSetIdentity(M.PciFunction(0, 0x1F, 3), 0x29308086, 0x0C050002, 0x00);

  PciFunctionState &Lpc = PciCreate(M, PciKey(0, LPC_BRIDGE_DEVICE, 0));
  PciSetIdentity(Lpc.Config.data(), 0x29188086, 0x06010002, 0x80);
  const uint8_t Subsystem[4] = {0xF4, 0x1A, 0x00, 0x11};
  for (int Index = 0; Index < 4; Index++) {
    Lpc.Config[0x2C + Index] = Subsystem[Index];
    Lpc.WriteMask[0x2C + Index] = 0;
  }
  Lpc.Config[LPC_ACPI_BASE_REGISTER] = 0x01;
  Lpc.WriteMask[LPC_ACPI_BASE_REGISTER] = 0x87;
  Lpc.WriteMask[LPC_ACPI_BASE_REGISTER + 1] = 0xFF;
  Lpc.WriteMask[LPC_ACPI_BASE_REGISTER + 2] = 0;
  Lpc.WriteMask[LPC_ACPI_BASE_REGISTER + 3] = 0;
}

}  // namespace sim
