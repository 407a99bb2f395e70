// One memory test over one 2 MiB chunk of host memory in the simulated machine,
// with the MTRRs on so that the write-back window is real. Usage:
// memtest_bench <test 0..6>. The program makes exactly one call of
// MemoryTestRun, so callgrind's --toggle-collect on it counts that call alone.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/memtest/MemoryTest.h"
#include "sim/SimMachine.h"

namespace {

constexpr uint32_t CHUNK = 0x200000;

}  // namespace

// The console is not what is measured: its progress lines are dropped.
extern "C" UINT32 ConsolePrint(const CHAR8 *, ...) { return 0; }

int main(int Argc, char **Argv) {
  if (Argc != 2 || Argv[1][0] < '0' || Argv[1][0] > '6' || Argv[1][1] != '\0') {
    std::fprintf(stderr, "usage: %s 0..6\n", Argv[0]);
    return 2;
  }
  sim::Machine Machine;
  Machine.KeepAccessLogs = false;
  Machine.Msrs[0x2FF] = 0x800;
  auto *Memory = static_cast<uint8_t *>(std::aligned_alloc(CHUNK, CHUNK));
  std::memset(Memory, 0, CHUNK);
  const UINT64 Start = reinterpret_cast<uintptr_t>(Memory);
  MemoryTestRun(Start, Start + CHUNK, static_cast<UINT32>(Argv[1][0] - '0'), nullptr);
  std::free(Memory);
  return 0;
}
