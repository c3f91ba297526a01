// The loader against its yardsticks: one pass that parses every number should cost at most half
// of what `wc -w` needs to count the words of the same file, and the program's load (with the
// file's SHA-256) is set beside `cat` reading the file (BM_Cat), beside the old serial load and
// beside its parts alone (the read, the hash, the parse on 1 to 8 threads).
//   trelvik-loader-bench [FILE] [benchmark options]   (FILE: the benchmark data file beside it)

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <string>

#include "BenchCommandLine.h"
#include "base/FileSystem.h"
#include "base/Sha256.h"
#include "validation/TestData.h"

namespace {

// Heap use of the whole program, so the loader's peak can be read around one load.
std::atomic<size_t> gHeapNow{0};
std::atomic<size_t> gHeapPeak{0};

std::string gPath;

std::string FileBeside(const char* Name) {
  char Exe[4096];
  const ssize_t N = readlink("/proc/self/exe", Exe, sizeof Exe - 1);
  if (N <= 0) return Name;
  std::string Dir(Exe, static_cast<size_t>(N));
  return Dir.substr(0, Dir.rfind('/') + 1) + Name;
}

size_t FileSize(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary | std::ios::ate);
  return In ? static_cast<size_t>(In.tellg()) : 0;
}

// The data file's size, or 0 with the benchmark skipped when there is none.
size_t DataFileSize(benchmark::State& State) {
  const size_t Size = FileSize(gPath);
  if (Size == 0) State.SkipWithError(("no data file " + gPath).c_str());
  return Size;
}

void BM_LoadTestDataFile(benchmark::State& State) {
  const size_t Size = DataFileSize(State);
  if (Size == 0) return;
  size_t Sets = 0;
  size_t Peak = 0;
  for (auto _ : State) {
    const size_t Before = gHeapNow.load();
    gHeapPeak = Before;
    const trelvik::TTestDataArray Data = trelvik::LoadTestDataFile(gPath);
    Peak = std::max(Peak, gHeapPeak.load() - Before);
    Sets = Data.size();
    benchmark::DoNotOptimize(Data.data());
  }
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(Size));
  State.counters["data_sets"] = static_cast<double>(Sets);
  State.counters["file_MB"] = static_cast<double>(Size) / 1e6;
  State.counters["peak_heap_MB"] = static_cast<double>(Peak) / 1e6;
  State.counters["peak_per_file_size"] = static_cast<double>(Peak) / static_cast<double>(Size);
}
BENCHMARK(BM_LoadTestDataFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The program's load: the same with the file's SHA-256 for the results record.
void BM_LoadTestDataFileHashed(benchmark::State& State) {
  const size_t Size = DataFileSize(State);
  if (Size == 0) return;
  for (auto _ : State) {
    trelvik::TDataFileDigest Digest;
    benchmark::DoNotOptimize(trelvik::LoadTestDataFile(gPath, &Digest).data());
  }
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(Size));
}
BENCHMARK(BM_LoadTestDataFileHashed)->Unit(benchmark::kMillisecond)->UseRealTime();

// The load as it was before the parse ran in pieces beside the hash: read, hash, then parse
// in file order on one thread. Kept here to set the two side by side in one run.
void BM_LoadTestDataFileHashedSerially(benchmark::State& State) {
  const size_t Size = DataFileSize(State);
  if (Size == 0) return;
  for (auto _ : State) {
    const std::string Text = trelvik::ReadWholeFile(gPath);
    trelvik::TDataFileDigest Digest{static_cast<int64_t>(Text.size()), trelvik::Sha256Hex(Text)};
    benchmark::DoNotOptimize(Digest.Sha256.data());
    benchmark::DoNotOptimize(trelvik::ParseTestData(Text, "f", 1).data());
  }
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(Size));
}
BENCHMARK(BM_LoadTestDataFileHashedSerially)->Unit(benchmark::kMillisecond)->UseRealTime();

// The parts of the hashed load alone, the floor of the whole: the read into memory, and the
// SHA-256 of text in memory (one stream, so no thread can shorten it).
void BM_ReadWholeFile(benchmark::State& State) {
  const size_t Size = DataFileSize(State);
  if (Size == 0) return;
  for (auto _ : State) benchmark::DoNotOptimize(trelvik::ReadWholeFile(gPath).data());
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(Size));
}
BENCHMARK(BM_ReadWholeFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sha256(benchmark::State& State) {
  if (DataFileSize(State) == 0) return;
  const std::string Text = trelvik::ReadWholeFile(gPath);
  for (auto _ : State) benchmark::DoNotOptimize(trelvik::Sha256Hex(Text).data());
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(Text.size()));
}
BENCHMARK(BM_Sha256)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same parse on text already in memory: the loader without the file read.
void BM_ParseTestData(benchmark::State& State) {
  std::ifstream In(gPath, std::ios::binary);
  const std::string Text((std::istreambuf_iterator<char>(In)), {});
  if (Text.empty()) {
    State.SkipWithError(("no data file " + gPath).c_str());
    return;
  }
  // Threads as ParseTestData takes them: 0 is the program's choice, 1 the serial reading.
  const auto Threads = static_cast<unsigned>(State.range(0));
  for (auto _ : State) benchmark::DoNotOptimize(trelvik::ParseTestData(Text, "f", Threads).data());
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(Text.size()));
}
BENCHMARK(BM_ParseTestData)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The yardstick, a whole process per run as a user would type it.
void BM_WcWords(benchmark::State& State) {
  const size_t Size = DataFileSize(State);
  if (Size == 0) return;
  const std::string Command = "LC_ALL=C wc -w < '" + gPath + "'";
  for (auto _ : State) {
    FILE* Pipe = popen(Command.c_str(), "r");
    if (Pipe == nullptr) {
      State.SkipWithError("cannot run wc");
      return;
    }
    char Out[64];
    while (std::fgets(Out, sizeof Out, Pipe) != nullptr) benchmark::DoNotOptimize(Out);
    if (pclose(Pipe) != 0) {
      State.SkipWithError("wc failed");
      return;
    }
  }
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(Size));
}
BENCHMARK(BM_WcWords)->Unit(benchmark::kMillisecond)->UseRealTime();

// The loader's other yardstick: reading the file whole, a process per run as with wc.
void BM_Cat(benchmark::State& State) {
  const size_t Size = DataFileSize(State);
  if (Size == 0) return;
  const std::string Command = "cat '" + gPath + "' > /dev/null";
  for (auto _ : State)
    if (std::system(Command.c_str()) != 0) {
      State.SkipWithError("cat failed");
      return;
    }
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(Size));
}
BENCHMARK(BM_Cat)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Every block carries its size in front, so that delete can count it back.
constexpr size_t kHeader = alignof(std::max_align_t);

void* operator new(size_t Size) {
  auto* P = static_cast<unsigned char*>(std::malloc(Size + kHeader));
  if (P == nullptr) throw std::bad_alloc();
  *reinterpret_cast<size_t*>(P) = Size;
  const size_t Now = gHeapNow.fetch_add(Size) + Size;
  size_t Peak = gHeapPeak.load();
  while (Now > Peak && !gHeapPeak.compare_exchange_weak(Peak, Now)) {
  }
  return P + kHeader;
}

#if defined(__GNUC__) && !defined(__clang__)
// The block came from malloc in operator new above; the compiler cannot see that pairing.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* Block) noexcept {
  if (Block == nullptr) return;
  unsigned char* P = static_cast<unsigned char*>(Block) - kHeader;
  gHeapNow.fetch_sub(*reinterpret_cast<size_t*>(P));
  std::free(P);
}

void operator delete(void* Block, size_t) noexcept {
  operator delete(Block);
}

int main(int argc, char** argv) {
  if (trelvik::bench::AnsweredHelpOrVersion(
          argc, argv, "trelvik-loader-bench",
          "Usage: trelvik-loader-bench [FILE] [benchmark options]\n"
          "The test-data loader's throughput and peak heap on FILE (default: the benchmark data\n"
          "file beside the program), with LC_ALL=C wc -w and cat over the same file as\n"
          "yardsticks, and the old serial load, the read and the SHA-256 alone beside it.\n\n",
          benchmark::PrintDefaultHelp))
    return 0;
  // A first argument that is not an option names the file; else the one beside the program.
  if (argc > 1 && argv[1][0] != '-') {
    gPath = argv[1];
    for (int I = 1; I + 1 < argc; ++I) argv[I] = argv[I + 1];
    --argc;
  } else {
    gPath = FileBeside(trelvik::BENCHMARKDATAFILENAME);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
