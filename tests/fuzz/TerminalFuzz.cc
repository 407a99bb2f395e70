// What a far end on COM1 sends the agent before anyone has checked it: the answer
// to the identify query, then the start-up's host command. Random bytes arrive in
// the simulated UART; the probe and the command read must stop (every wait is
// bounded), keep their results in range and read nothing past the line.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "agent/transport/SerialTransport.h"
#include "sim/SimMachine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  sim::Machine M;
  M.EnableAcpi();
  M.PmTimerReadNanoseconds = 100'000;  // the waits in few timer reads
  M.SerialSend(std::string(reinterpret_cast<const char *>(Data), Size));
  UINT8 Present = 0xEE, Flags = 0xEE;
  SerialProbeTerminal(&Present, &Flags);
  if ((Flags & ~(TERMINAL_PRESENT | TERMINAL_MARKERS)) != 0 ||
      Present != (Flags & TERMINAL_PRESENT)) {
    std::abort();
  }
  UINT8 Command = 0xEE;
  const BOOLEAN Known = SerialReadHostCommand(&Command);
  if (Known ? (Command != 'p' && Command != 'd' && Command != 'o' && Command != 'r')
            : Command != 0) {
    std::abort();
  }
  return 0;
}
