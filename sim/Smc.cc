// A system management controller on ports 0x300 (data) and 0x304 (status and
// command), for tests of the SMC protocol. It is absent unless SmcPresent is set
// (q35 has none: both ports read 0xFF). SmcPresent is also the simulated board's
// statement to the firmware (SmcBoardPresent): without it the firmware's SMC
// operations fail before they reach the ports, as they do on q35.
//
// Status: bit 0 a data byte waits at 0x300, bit 1 never set (every byte is taken
// at once), bit 2 a transaction is in progress. A command (0x10 read, 0x11 write,
// 0x13 key information) starts a transaction; the four key bytes follow, most
// significant first; then for a read the length and that many data bytes out,
// for a write the length and that many bytes in, for key information six bytes
// out (size, type most significant first, attributes). The transaction ends after
// its last byte, and when that byte was read by the firmware the busy bit shows
// for one more status read (the firmware confirms each byte it reads by waiting
// for busy). An unknown key ends the transaction at once, so the firmware's next
// wait for data runs out; an unknown command starts none.
#include "platform/SmcProtocol.h"
#include "sim/MachineImpl.h"

namespace sim {

namespace {

constexpr uint8_t SMC_READ_KEY = SMC_COMMAND_READ_KEY;
constexpr uint8_t SMC_WRITE_KEY = SMC_COMMAND_WRITE_KEY;
constexpr uint8_t SMC_KEY_INFO = SMC_COMMAND_KEY_INFO;

void SmcEnd(SmcState &Smc) {
  Smc.Command = 0;
  Smc.Out.clear();
}

// The key is complete (and, for reads and writes, the length): decide what follows.
void SmcKeyComplete(Machine &M, SmcState &Smc) {
  auto Key = M.SmcKeys.find(Smc.Key);
  if (Key == M.SmcKeys.end()) {
    SmcEnd(Smc);
    return;
  }
  if (Smc.Command == SMC_KEY_INFO) {
    uint32_t Type = Key->second.Type;
    Smc.Out = {(uint8_t)Key->second.Data.size(),
               (uint8_t)(Type >> 24),
               (uint8_t)(Type >> 16),
               (uint8_t)(Type >> 8),
               (uint8_t)Type,
               Key->second.Attributes};
  }
}

void SmcTakeByte(Machine &M, SmcState &Smc, uint8_t Byte) {
  if (Smc.Command == 0) {
    return;
  }
  if (Smc.KeyBytes < 4) {
    Smc.Key = Smc.Key << 8 | Byte;
    if (++Smc.KeyBytes == 4 && Smc.Command == SMC_KEY_INFO) {
      SmcKeyComplete(M, Smc);
    }
    return;
  }
  if (!Smc.HaveLength) {
    Smc.HaveLength = true;
    Smc.Length = Byte;
    SmcKeyComplete(M, Smc);
    if (Smc.Command == SMC_READ_KEY) {
      const std::vector<uint8_t> &Data = M.SmcKeys[Smc.Key].Data;
      for (size_t Index = 0; Index < Smc.Length; Index++) {
        Smc.Out.push_back(Index < Data.size() ? Data[Index] : 0);
      }
      if (Smc.Out.empty()) {
        SmcEnd(Smc);
      }
    } else if (Smc.Command == SMC_WRITE_KEY && Smc.Length == 0) {
      SmcEnd(Smc);
    }
    return;
  }
  if (Smc.Command == SMC_WRITE_KEY) {
    Smc.In.push_back(Byte);
    if (Smc.In.size() == Smc.Length) {
      std::vector<uint8_t> &Data = M.SmcKeys[Smc.Key].Data;
      Data.assign(Smc.In.begin(), Smc.In.end());
      SmcEnd(Smc);
    }
  }
}

}  // namespace

bool SmcPortRead(Machine &M, uint16_t Port, uint8_t Width, uint32_t *Value) {
  if (!M.SmcPresent || (Port != SMC_DATA_PORT && Port != SMC_STATUS_PORT) || Width != 1) {
    return false;
  }
  SmcState &Smc = M.Internals().Smc;
  if (Port == SMC_STATUS_PORT) {
    uint8_t Status = 0;
    if (Smc.Command != 0) {
      Status |= SMC_STATUS_BUSY;
    } else if (Smc.BusyLinger > 0) {
      Smc.BusyLinger--;
      Status |= SMC_STATUS_BUSY;
    }
    if (!Smc.Out.empty()) {
      Status |= SMC_STATUS_DATA_READY;
    }
    *Value = M.SmcStatusOverride >= 0 ? (uint32_t)M.SmcStatusOverride : Status;
    return true;
  }
  uint8_t Byte = 0xFF;
  if (!Smc.Out.empty()) {
    Byte = Smc.Out.front();
    Smc.Out.pop_front();
    if (Smc.Out.empty()) {
      SmcEnd(Smc);
      Smc.BusyLinger = 1;
    }
  }
  *Value = Byte;
  return true;
}

bool SmcPortWrite(Machine &M, uint16_t Port, uint8_t Width, uint32_t Value) {
  if (!M.SmcPresent || (Port != SMC_DATA_PORT && Port != SMC_STATUS_PORT) || Width != 1) {
    return false;
  }
  SmcState &Smc = M.Internals().Smc;
  uint8_t Byte = (uint8_t)Value;
  if (Port == SMC_STATUS_PORT) {
    Smc = SmcState{};
    if (Byte == SMC_READ_KEY || Byte == SMC_WRITE_KEY || Byte == SMC_KEY_INFO) {
      Smc.Command = Byte;
    }
    M.SmcCommands.push_back(Byte);
    return true;
  }
  SmcTakeByte(M, Smc, Byte);
  return true;
}

void SmcController::SmcInstallPlatformKeys() {
  SmcPresent = true;
  const uint32_t Flag = SmcKeyFromText("flag");
  const uint32_t Ui8 = SmcKeyFromText("ui8 ");
  SmcKeys[SMC_KEY_STORED_TERMINAL] = {{0, 0}, SmcKeyFromText("ui16"), 0xD0};
  SmcKeys[SMC_KEY_NACK] = {{0}, Ui8, 0xC0};
  SmcKeys[SmcUnscrambleKey(SMC_SCRAMBLED_EARLY_INIT_KEY)] = {{0}, Ui8, 0x80};
  SmcKeys[SmcUnscrambleKey(SMC_SCRAMBLED_SERIAL_ROUTE_KEY)] = {{0}, Flag, 0xD0};
  SmcKeys[SmcUnscrambleKey(SMC_SCRAMBLED_SERIAL_MUX_KEY)] = {{0}, Flag, 0xD0};
}

}  // namespace sim

// The simulated board has an SMC exactly when its controller is there.
BOOLEAN SmcBoardPresent(VOID) { return sim::Machine::Current().SmcPresent ? TRUE : FALSE; }
