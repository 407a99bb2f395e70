// bench_memory: CopyMem vs memcpy and FillMem vs memset at the sizes the firmware
// meets, from a command-line buffer to the migration of the HOB list and stacks.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "support/BaseMemory.h"

namespace {

constexpr size_t LargestSize = 1 << 20;

// Page-aligned buffers, as the firmware's are; allocated once for every run.
struct Buffers {
  UINT8 *Source;
  UINT8 *Destination;
  Buffers()
      : Source(static_cast<UINT8 *>(std::aligned_alloc(4096, LargestSize))),
        Destination(static_cast<UINT8 *>(std::aligned_alloc(4096, LargestSize))) {
    std::memset(Source, 0x5A, LargestSize);
    std::memset(Destination, 0, LargestSize);
  }
};

Buffers &Shared() {
  static Buffers Instance;
  return Instance;
}

template <typename Copy>
void RunCopy(benchmark::State &State, Copy Move) {
  Buffers &B = Shared();
  const size_t Size = static_cast<size_t>(State.range(0));
  for (auto _ : State) {
    Move(B.Destination, B.Source, Size);
    benchmark::DoNotOptimize(B.Destination);
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(Size));
}

template <typename Fill>
void RunFill(benchmark::State &State, Fill Store) {
  Buffers &B = Shared();
  const size_t Size = static_cast<size_t>(State.range(0));
  for (auto _ : State) {
    Store(B.Destination, Size);
    benchmark::DoNotOptimize(B.Destination);
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(Size));
}

void CopyMemBench(benchmark::State &State) {
  RunCopy(State, [](UINT8 *To, const UINT8 *From, size_t Size) { CopyMem(To, From, Size); });
}
void MemcpyBench(benchmark::State &State) {
  RunCopy(State, [](UINT8 *To, const UINT8 *From, size_t Size) { std::memcpy(To, From, Size); });
}
void FillMemBench(benchmark::State &State) {
  RunFill(State, [](UINT8 *To, size_t Size) { FillMem(To, Size, 0xA5); });
}
void MemsetBench(benchmark::State &State) {
  RunFill(State, [](UINT8 *To, size_t Size) { std::memset(To, 0xA5, Size); });
}

void Sizes(benchmark::internal::Benchmark *Bench) {
  for (int64_t Size : {256, 4 << 10, 64 << 10, 1 << 20}) {
    Bench->Arg(Size);
  }
}

BENCHMARK(CopyMemBench)->Name("CopyMem")->Apply(Sizes);
BENCHMARK(MemcpyBench)->Name("memcpy")->Apply(Sizes);
BENCHMARK(FillMemBench)->Name("FillMem")->Apply(Sizes);
BENCHMARK(MemsetBench)->Name("memset")->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
