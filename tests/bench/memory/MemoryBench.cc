// bench_memory: CopyMem vs memcpy and FillMem vs memset at the sizes the firmware
// meets, from a command-line buffer to the migration of the HOB list and stacks.
// Copies run between two page-aligned buffers at every pairing of source and
// destination offsets 0, 1 and 3 from the page boundary, so that a destination a
// few bytes above its source in the page (the case a string move is slow at) is
// among them. CopyMem runs as on a processor with SSE on. Around its switch from
// the SSE loop to the string move (BLOCK_MOVE_SSE_STRING_THRESHOLD) the two paths
// also run on their own, and so do the MM0 loop and the string move around the
// switch a processor without SSE makes (BLOCK_MOVE_COPY_STRING_THRESHOLD), so that
// both switch points can be read off the figures. Overlapping moves to a higher
// address (CopyMem's backward copy) run against memmove, with the destination half
// the size or 64 bytes above the source. tests/bench/memory/compare-memory prints
// them side by side.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/usermode/BlockMove.h"
#include "support/BaseMemory.h"

// BlockMoveSseIsOn reads CR4, which user mode may not: the benchmark is linked
// without that file and answers for it, as the simulator does (the host has SSE).
extern "C" BOOLEAN BlockMoveSseIsOn(VOID) { return TRUE; }

namespace {

constexpr size_t LargestSize = 1 << 20;
constexpr size_t OffsetRoom = 64;

// Page-aligned buffers, as the firmware's are; allocated once for every run.
struct Buffers {
  UINT8 *Source;
  UINT8 *Destination;
  Buffers()
      : Source(static_cast<UINT8 *>(std::aligned_alloc(4096, LargestSize + OffsetRoom))),
        Destination(static_cast<UINT8 *>(std::aligned_alloc(4096, LargestSize + OffsetRoom))) {
    std::memset(Source, 0x5A, LargestSize + OffsetRoom);
    std::memset(Destination, 0, LargestSize + OffsetRoom);
  }
};

Buffers &Shared() {
  static Buffers Instance;
  return Instance;
}

// Arguments: size, source offset, destination offset; the two buffers are apart.
template <typename Copy>
void RunCopy(benchmark::State &State, Copy Move) {
  Buffers &B = Shared();
  const size_t Size = static_cast<size_t>(State.range(0));
  const UINT8 *From = B.Source + State.range(1);
  UINT8 *To = B.Destination + State.range(2);
  for (auto _ : State) {
    Move(To, From, Size);
    benchmark::DoNotOptimize(To);
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(Size));
}

// Arguments: size, source offset, destination offset, gap: within one buffer, the
// destination lies gap bytes further from the page boundary than the source, so
// the ranges overlap with the destination above.
template <typename Copy>
void RunOverlapUp(benchmark::State &State, Copy Move) {
  Buffers &B = Shared();
  const size_t Size = static_cast<size_t>(State.range(0));
  const UINT8 *From = B.Destination + State.range(1);
  UINT8 *To = B.Destination + State.range(3) + State.range(2);
  for (auto _ : State) {
    Move(To, From, Size);
    benchmark::DoNotOptimize(To);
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
void CopyMemUpBench(benchmark::State &State) {
  RunOverlapUp(State, [](UINT8 *To, const UINT8 *From, size_t Size) { CopyMem(To, From, Size); });
}
void MemmoveUpBench(benchmark::State &State) {
  RunOverlapUp(State,
               [](UINT8 *To, const UINT8 *From, size_t Size) { std::memmove(To, From, Size); });
}
// The two paths of a forward CopyMem on their own: the MM0 move and the string
// move, each of the whole range.
void Mm0LoopBench(benchmark::State &State) {
  RunCopy(State, [](UINT8 *To, const UINT8 *From, size_t Size) {
    BlockMoveCopyUp(To, From, static_cast<UINT32>(Size));
  });
}
void SseLoopBench(benchmark::State &State) {
  RunCopy(State, [](UINT8 *To, const UINT8 *From, size_t Size) {
    BlockMoveSseCopyUp(To, From, static_cast<UINT32>(Size));
  });
}
void StringMoveBench(benchmark::State &State) {
  RunCopy(State, [](UINT8 *To, const UINT8 *From, size_t Size) {
    BlockMoveCopyString(To, From, static_cast<UINT32>(Size));
  });
}
void FillMemBench(benchmark::State &State) {
  RunFill(State, [](UINT8 *To, size_t Size) { FillMem(To, Size, 0xA5); });
}
void MemsetBench(benchmark::State &State) {
  RunFill(State, [](UINT8 *To, size_t Size) { std::memset(To, 0xA5, Size); });
}

void RegisterCopy(const char *Name, void (*Run)(benchmark::State &), int64_t Size, int64_t Source,
                  int64_t Destination) {
  benchmark::RegisterBenchmark(Name, Run)
      ->ArgNames({"size", "src", "dst"})
      ->Args({Size, Source, Destination});
}

// Sizes from 256 bytes to 1 KiB in steps of one 64-byte block, around the switch
// without SSE, then the larger moves, with steps of half a KiB around the switch
// with SSE. The benchmarks of one case are registered one after the other, so that
// a change in the machine's load between them shows in all of them.
void RegisterCopies() {
  const int64_t Switch = BLOCK_MOVE_COPY_STRING_THRESHOLD;
  const int64_t SseSwitch = BLOCK_MOVE_SSE_STRING_THRESHOLD;
  std::vector<int64_t> Sizes = {64, 128};
  for (int64_t Size = 256; Size <= 1024; Size += 64) {
    Sizes.push_back(Size);
  }
  Sizes.insert(Sizes.end(), {1536, 2048, 3072, 4 << 10, 16 << 10, 64 << 10, 1 << 20});
  for (int64_t Size : Sizes) {
    for (int64_t Source : {0, 1, 3}) {
      for (int64_t Destination : {0, 1, 3}) {
        RegisterCopy("CopyMem", CopyMemBench, Size, Source, Destination);
        RegisterCopy("memcpy", MemcpyBench, Size, Source, Destination);
        if (Size >= Switch - 256 && Size <= Switch + 256) {
          RegisterCopy("Mm0Loop", Mm0LoopBench, Size, Source, Destination);
          RegisterCopy("StringMove", StringMoveBench, Size, Source, Destination);
        }
        if (Size >= SseSwitch / 2 && Size <= SseSwitch * 2) {
          RegisterCopy("SseLoop", SseLoopBench, Size, Source, Destination);
          RegisterCopy("StringMove", StringMoveBench, Size, Source, Destination);
        }
      }
    }
  }
}

// Sizes are powers of two up to 64 KiB, so that the gap of half the size keeps
// the destination's page offset that of the source plus the offsets' difference.
void RegisterOverlapsUp() {
  for (int64_t Size : {1 << 10, 4 << 10, 64 << 10}) {
    for (int64_t Gap : {Size / 2, int64_t{64}}) {
      for (int64_t Source : {0, 1, 3}) {
        for (int64_t Destination : {0, 1, 3}) {
          benchmark::RegisterBenchmark("CopyMemUp", CopyMemUpBench)
              ->ArgNames({"size", "src", "dst", "gap"})
              ->Args({Size, Source, Destination, Gap});
          benchmark::RegisterBenchmark("memmoveUp", MemmoveUpBench)
              ->ArgNames({"size", "src", "dst", "gap"})
              ->Args({Size, Source, Destination, Gap});
        }
      }
    }
  }
}

void RegisterFills() {
  for (int64_t Size : {256, 4 << 10, 64 << 10, 1 << 20}) {
    benchmark::RegisterBenchmark("FillMem", FillMemBench)->Arg(Size);
    benchmark::RegisterBenchmark("memset", MemsetBench)->Arg(Size);
  }
}

}  // namespace

int main(int argc, char **argv) {
  RegisterCopies();
  RegisterOverlapsUp();
  RegisterFills();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
