// The ACPI I/O block the LPC bridge decodes at PMBASE once ACPI is enabled:
// PM1 status (+0, write 1 to clear), PM1 enable (+2), PM1 control (+4) and the
// 24-bit PM timer (+8) at 3.579545 MHz on virtual time. Other registers of the
// 128-byte block read 0 and drop writes.
#include "platform/AcpiIoBlock.h"
#include "sim/MachineImpl.h"

namespace sim {

namespace {

constexpr uint32_t PM_TIMER_HZ = ACPI_PM_TIMER_HZ;
constexpr uint32_t PM_TIMER_MASK = ACPI_PM_TIMER_MASK;
constexpr uint16_t PM1_SLEEP_ENABLE = 1u << 13;
// The sleep types QEMU acts on with `-global ICH9-LPC.s4_val=7`: 0 (soft off)
// and 7 (S4, which QEMU also turns into a power-off).
constexpr uint16_t SLEEP_TYPE_SOFT_OFF = 0;
constexpr uint16_t SLEEP_TYPE_S4 = 7;

uint32_t PmTimerTicksAt(uint64_t Nanoseconds) {
  uint64_t Seconds = Nanoseconds / 1000000000ull;
  uint64_t Rest = Nanoseconds % 1000000000ull;
  return (uint32_t)(Seconds * PM_TIMER_HZ + Rest * PM_TIMER_HZ / 1000000000ull);
}

// Each read takes PmTimerReadNanoseconds of virtual time, and every
// PmTimerStallEvery-th one the stall on top: the counter repeats a value while
// reads are faster than its ticks and jumps after a stall, as QEMU's does.
uint32_t PmTimerRead(Machine &M) {
  Machine::Impl &State = M.Internals();
  M.PmTimerReads++;
  M.Nanoseconds += M.PmTimerReadNanoseconds;
  if (M.PmTimerStallEvery != 0 && M.PmTimerReads % M.PmTimerStallEvery == 0) {
    M.Nanoseconds += M.PmTimerStallNanoseconds;
  }
  uint32_t Ticks = PmTimerTicksAt(M.Nanoseconds);
  if (!M.PmTimerScript.empty()) {
    uint32_t Scripted = M.PmTimerScript.front();
    M.PmTimerScript.pop_front();
    State.PmTimerOffset = (Scripted & PM_TIMER_MASK) - Ticks;
    State.PmTimerLast = Scripted & PM_TIMER_MASK;
    State.PmTimerStarted = true;
    return Scripted;
  }
  uint32_t Value = (Ticks + State.PmTimerOffset) & PM_TIMER_MASK;
  if (M.PmTimerTicksEveryRead && State.PmTimerStarted && Value == State.PmTimerLast) {
    State.PmTimerOffset++;
    Value = (Value + 1) & PM_TIMER_MASK;
  }
  State.PmTimerLast = Value;
  State.PmTimerStarted = true;
  return Value;
}

uint16_t *AcpiRegister(Machine &M, uint16_t Offset) {
  switch (Offset & ~1u) {
    case ACPI_PM1_STATUS_OFFSET:
      return &M.Pm1Status;
    case ACPI_PM1_ENABLE_OFFSET:
      return &M.Pm1Enable;
    case ACPI_PM1_CONTROL_OFFSET:
      return &M.Pm1Control;
    default:
      return nullptr;
  }
}

bool AcpiOffset(const Machine &M, uint16_t Port, uint16_t *Offset) {
  if (!M.AcpiDecoded()) {
    return false;
  }
  uint16_t Base = M.AcpiBase();
  if (Port < Base || Port >= Base + ACPI_IO_BLOCK_SIZE) {
    return false;
  }
  *Offset = (uint16_t)(Port - Base);
  return true;
}

}  // namespace

bool AcpiPortRead(Machine &M, uint16_t Port, uint8_t Width, uint32_t *Value) {
  uint16_t Offset;
  if (!AcpiOffset(M, Port, &Offset)) {
    return false;
  }
  // One timer sample per access, whatever its width.
  uint32_t Timer = 0;
  bool TimerSampled = false;
  uint32_t Result = 0;
  for (uint8_t Index = 0; Index < Width; Index++) {
    uint16_t ByteOffset = (uint16_t)(Offset + Index);
    uint8_t Byte = 0;
    if (ByteOffset >= ACPI_PM_TIMER_OFFSET && ByteOffset < ACPI_PM_TIMER_OFFSET + 4) {
      if (!TimerSampled) {
        Timer = PmTimerRead(M);
        TimerSampled = true;
      }
      Byte = (uint8_t)(Timer >> (8 * (ByteOffset - ACPI_PM_TIMER_OFFSET)));
    } else if (uint16_t *Register = AcpiRegister(M, ByteOffset)) {
      Byte = (uint8_t)(*Register >> (8 * (ByteOffset & 1)));
    }
    Result |= (uint32_t)Byte << (8 * Index);
  }
  *Value = Result;
  return true;
}

bool AcpiPortWrite(Machine &M, uint16_t Port, uint8_t Width, uint32_t Value) {
  uint16_t Offset;
  if (!AcpiOffset(M, Port, &Offset)) {
    return false;
  }
  bool ControlWritten = false;
  uint16_t ControlValue = M.Pm1Control;
  for (uint8_t Index = 0; Index < Width; Index++) {
    uint16_t ByteOffset = (uint16_t)(Offset + Index);
    uint16_t *Register = AcpiRegister(M, ByteOffset);
    if (Register == nullptr) {
      continue;
    }
    uint16_t Shift = (uint16_t)(8 * (ByteOffset & 1));
    uint16_t Byte = (uint16_t)(((Value >> (8 * Index)) & 0xFF) << Shift);
    if (Register == &M.Pm1Status) {
      M.Pm1Status &= (uint16_t)~Byte;
    } else if (Register == &M.Pm1Control) {
      ControlValue = (uint16_t)((ControlValue & ~(0xFF << Shift)) | Byte);
      ControlWritten = true;
    } else {
      *Register = (uint16_t)((*Register & ~(0xFF << Shift)) | Byte);
    }
  }
  if (ControlWritten) {
    M.Pm1Control = ControlValue & (uint16_t)~PM1_SLEEP_ENABLE;
    uint16_t SleepType = (ControlValue >> 10) & 7;
    if ((ControlValue & PM1_SLEEP_ENABLE) != 0 &&
        (SleepType == SLEEP_TYPE_SOFT_OFF || SleepType == SLEEP_TYPE_S4)) {
      M.EndRun(RunEnd::PowerOff, SleepType);
    }
  }
  return true;
}

}  // namespace sim

namespace sim {

void Machine::SetWakeFromSleep(uint16_t SleepType) {
  constexpr uint16_t WAKE_STATUS = 0x8000;
  constexpr uint8_t LPC_SLEEP_STATE = 0xA4;  // bit 1: the last wake was no resume
  Pm1Status = (uint16_t)((Pm1Status | WAKE_STATUS) & ~0x0800u);
  Pm1Control = (uint16_t)((Pm1Control & ~0x3C00u) | (SleepType & 7) << 10);
  PciFunction(0, 31, 0)[LPC_SLEEP_STATE] &= (uint8_t)~0x02;
}

}  // namespace sim
