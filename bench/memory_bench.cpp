// What the machine itself gives when every core works at once: a block copy
// of 64 MiB (each thread its own, far larger than the caches share per core)
// and a loop that touches no memory, at one thread and at more.  A batch of
// large pages moves tens of megabytes a page; its speed-up with more threads
// can reach no further than the copy's.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kCopyBytes = std::size_t{64} << 20;

void BlockCopy(benchmark::State& state) {
  std::vector<unsigned char> from(kCopyBytes, 1), to(kCopyBytes, 0);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), kCopyBytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
    ++from[state.iterations() % kCopyBytes];
  }
  // Read and written: both cross the memory bus.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 *
                          static_cast<std::int64_t>(kCopyBytes));
}

void RegistersOnly(benchmark::State& state) {
  std::uint64_t a = 1, b = 2;
  for (auto _ : state) {
    for (int i = 0; i < 1 << 20; ++i) {
      a = a * 6364136223846793005u + b;
      b ^= a >> 13;
    }
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) << 20);
}

void ThreadCounts(benchmark::internal::Benchmark* b) {
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  for (int t = 1; t < cores; t *= 2) b->Threads(t);
  b->Threads(cores > 0 ? cores : 1);
}

BENCHMARK(BlockCopy)->Apply(ThreadCounts)->UseRealTime()->MinTime(0.5);
BENCHMARK(RegistersOnly)->Apply(ThreadCounts)->UseRealTime()->MinTime(0.5);

}  // namespace

BENCHMARK_MAIN();
