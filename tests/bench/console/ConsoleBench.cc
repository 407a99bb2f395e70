// bench_console: characters per second through ConsolePrint, into the output ring
// only (no terminal) and into the ring and the simulated UART (a terminal). The
// lines are the console's own: a dump line of four dwords and a register line.
#include <benchmark/benchmark.h>

#include "console/output/ConsoleOutput.h"
#include "tests/unit/console/ConsoleTestBed.h"

namespace {

// The simulator records every port access and every byte sent; the records are
// dropped now and then so that a long run does not grow them without end.
constexpr int64_t ITERATIONS_PER_CLEAN = 4096;

template <typename Print>
void RunPrint(benchmark::State &State, bool Terminal, Print Body) {
  console_test::ConsoleBed Bed;
  Bed.Context().TerminalPresent = Terminal ? 1 : 0;
  int64_t Characters = 0;
  int64_t Round = 0;
  Bed.Call([&] {
    for (auto _ : State) {
      Characters += Body();
      if (++Round % ITERATIONS_PER_CLEAN == 0) {
        Bed.Machine.PortLog.clear();
        Bed.Machine.SerialTake();
      }
    }
  });
  State.counters["chars/s"] = benchmark::Counter((double)Characters, benchmark::Counter::kIsRate);
  State.SetItemsProcessed(Characters);
}

uint32_t DumpLine() {
  return ConsolePrint("0x%08x: %08x %08x %08x %08x \n", 0x1000u, 0x11111111u, 0x2222u, 0x33u,
                      0xDEADBEEFu);
}

uint32_t RegisterLine() {
  return ConsolePrint("EAX = 0x%08x DR0 = 0x%08x CR0 = 0x%08x DS = 0x%04x\n", 0x12345678u, 0u,
                      0x60000011u, 0x18u);
}

uint32_t PlainText() {
  return ConsolePrint("Exception occurred while the console was waiting for input\n");
}

void BM_DumpLineRing(benchmark::State &State) { RunPrint(State, false, DumpLine); }
void BM_DumpLineUart(benchmark::State &State) { RunPrint(State, true, DumpLine); }
void BM_RegisterLineRing(benchmark::State &State) { RunPrint(State, false, RegisterLine); }
void BM_RegisterLineUart(benchmark::State &State) { RunPrint(State, true, RegisterLine); }
void BM_PlainTextRing(benchmark::State &State) { RunPrint(State, false, PlainText); }
void BM_PlainTextUart(benchmark::State &State) { RunPrint(State, true, PlainText); }

BENCHMARK(BM_DumpLineRing);
BENCHMARK(BM_DumpLineUart);
BENCHMARK(BM_RegisterLineRing);
BENCHMARK(BM_RegisterLineUart);
BENCHMARK(BM_PlainTextRing);
BENCHMARK(BM_PlainTextUart);

}  // namespace

BENCHMARK_MAIN();
