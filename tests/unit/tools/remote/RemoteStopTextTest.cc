// A stop in words, from the notification and the state read at it: which slot's
// condition fired and what it watches, where the machine is (named by the caller,
// a return-like address for the traps that stop after their instruction), and the
// slot, vector and EIP for the record.
#include <gtest/gtest.h>

#include "tools/remote/RemoteStop.h"

namespace peihost {
namespace {

constexpr uint32_t EIP = 0xFFFC1000;

// Slot 1 armed with Type and LengthCode on 0x2000, its DR6 bit set.
RemoteStopReport Report(std::array<uint32_t, 3> Reason, uint32_t Vector, int Type = -1) {
  RemoteStopReport Out;
  Out.Stop.Reason = Reason;
  Out.Exception.Vector = Vector;
  Out.Registers[REMOTE_EIP] = EIP;
  if (Type >= 0) {
    Out.Debug.Address[1] = Type == 2 ? 0x80 : 0x2000;
    Out.Debug.Dr7 = 1u << 2 | (uint32_t)Type << 20 | 3u << 22;  // L1, R/W1, LEN1 = 4 bytes
    Out.Debug.Dr6 = 1u << 1;
    Out.Slot = 1;
  }
  return Out;
}

TEST(RemoteStopText, SaysWhatStoppedTheMachineAndWhere) {
  // The place as the debugger names it: for a trap that stops past its
  // instruction, that instruction's.
  const RemoteAddressWords Words = [](uint32_t Address, bool After) {
    if (Address != EIP) return std::string("?");
    return std::string(After ? "Before (a.cc:6)" : "Here (a.cc:7)");
  };
  struct Case {
    const char *What;
    RemoteStopReport Stop;
    std::string Text;
  };
  RemoteStopReport Refused = Report({6, 2, 0}, 1, 0);
  Refused.EipNotRestored = true;
  const Case Cases[] = {
      {"an execute breakpoint", Report({6, 2, 0}, 1, 0),
       "hardware breakpoint at Here (a.cc:7); slot 1, vector 1, EIP 0xFFFC1000"},
      {"a write watchpoint", Report({6, 2, 0}, 1, 1),
       "write watchpoint on 0x00002000 (4 bytes) in Before (a.cc:6); slot 1, vector 1, EIP "
       "0xFFFC1000"},
      {"an access watchpoint", Report({6, 2, 0}, 1, 3),
       "access watchpoint on 0x00002000 (4 bytes) in Before (a.cc:6); slot 1, vector 1, EIP "
       "0xFFFC1000"},
      {"an I/O breakpoint", Report({6, 2, 0}, 1, 2),
       "I/O breakpoint on port 0x0080 in Before (a.cc:6); slot 1, vector 1, EIP 0xFFFC1000"},
      {"a single step", Report({6, 1, 0}, 1, 0),
       "single step at Here (a.cc:7); vector 1, EIP 0xFFFC1000"},
      {"a breakpoint instruction", Report({6, 2, 0}, 3),
       "breakpoint instruction in Before (a.cc:6); vector 3, EIP 0xFFFC1000"},
      {"an invalid opcode", Report({2, 0, 0}, 6),
       "invalid opcode at Here (a.cc:7); vector 6, EIP 0xFFFC1000"},
      {"a fault", Report({1, 0, 0}, 13),
       "exception 13 (general protection) at Here (a.cc:7); vector 13, EIP 0xFFFC1000"},
      {"a refused put-back", Refused,
       "hardware breakpoint at Here (a.cc:7); slot 1, vector 1, EIP 0xFFFC1000 (advanced by "
       "one by the agent; the machine refused to put it back)"},
  };
  for (const Case &C : Cases) EXPECT_EQ(RemoteStopText(C.Stop, Words), C.Text) << C.What;
  EXPECT_EQ(RemoteStopText(Report({6, 2, 0}, 1, 0)),
            "hardware breakpoint at 0xFFFC1000; slot 1, vector 1, EIP 0xFFFC1000")
      << "without names, the number";
}

}  // namespace
}  // namespace peihost
