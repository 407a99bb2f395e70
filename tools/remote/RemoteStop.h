// What a stop of the machine means, from the notification and the saved state.
//
// The agent announces a hardware breakpoint or watchpoint (a debug exception
// without the single-step bit) with the reasons of a breakpoint instruction, 6,2,0,
// and advances the saved EIP by one as if an INT3 had run. The host undoes that
// before anything else reads the registers, so that EIP names the instruction at
// the breakpoint (an execute breakpoint) or the one after the access (a data
// watchpoint), and the machine resumes there; a breakpoint instruction (vector 3)
// is left as it is.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "tools/remote/RemoteClient.h"

namespace peihost {

// The four slots as DR7 has them.
struct RemoteSlot {
  bool Enabled = false;
  uint32_t Address = 0;
  uint32_t Type = 0;        // DR7 R/W: 0 execute, 1 write, 2 I/O, 3 read or write
  uint32_t LengthCode = 0;  // DR7 LEN: 0 one byte, 1 two, 3 four, 2 eight
  uint32_t Length() const { return LengthCode == 2 ? 8 : LengthCode + 1; }
};
RemoteSlot RemoteSlotDecode(const RemoteDebugRegisters &Debug, int Slot);
const char *RemoteSlotTypeName(uint32_t Type);
// The LEN code of a watched length (1, 2, 4 or 8); nullopt for another.
std::optional<uint32_t> RemoteLengthCode(uint32_t Length);

// A single step's report holds its registers alone: its vector is the debug
// trap's, and what the slots show does not make it anything else.
struct RemoteStopReport {
  RemoteStop Stop;
  RemoteExceptionInfo Exception;
  RemoteIa32Registers Registers{};  // after the EIP is put back
  RemoteDebugRegisters Debug;
  std::optional<int> Slot;  // the slot whose condition fired (DR6 bits 0..3)
  bool EipRestored = false;
  bool EipNotRestored = false;  // the agent's advance stands: the machine refused the write
};

RemoteStopReport RemoteStopExamine(RemoteClient &Agent, const RemoteStop &Stop);

// Names an address for a person; After: the address follows the instruction that
// counts (a trap's EIP after an INT3, an I/O instruction or a data access).
using RemoteAddressWords = std::function<std::string(uint32_t Address, bool After)>;

// One line for a person, in words: what stopped the machine and where, then the
// slot, vector and EIP: "hardware breakpoint at DxeIplEntry (modules/DxeIpl/
// DxeIpl.cc:17); slot 0, vector 1, EIP 0xFFFC1000". Places are numbers without Words.
std::string RemoteStopText(const RemoteStopReport &Report, const RemoteAddressWords &Words = {});

}  // namespace peihost
