// Nanoseconds per block of each kernel, beside libjpeg-turbo's own IDCTs, timed as the
// program's timing job times them: one run is MAXNOOFRUNSSUB1 passes over every data set, each
// call's coefficients varied from the run's seed and its samples written to a block of the
// run's sample log (in this process: the program's clock and its checks are the runner's).
// The libjpeg IDCTs run in that same loop, so their figures and the kernels' compare like with
// like: a thin call hands each one the run's copy of its multiplier table (where a kernel gets
// its quantisation table) and row pointers into the run's log block.
//   trelvik-bench --benchmark_filter=/datafile
//   TRELVIK_KERNEL_PATH=./mykernel.so trelvik-bench --benchmark_filter=BM_Plugin/
// Two cases, named by the last part of each benchmark's name:
//   datafile   the program's benchmark data file beside this program (what the score times)
//   synthetic  the blocks of a JPEG encoded here, with one quantisation table
// Counters: ns_per_block, the best run's time / (MAXNOOFRUNSSUB1 x sets), the program's
// measure; program_ns_per_block, the same from one call of the harness itself (SubBenchmark1,
// two runs), to show that the two agree.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "BenchCommandLine.h"
#include "KernelBenchJpeg.h"
#include "KernelBenchPlugins.h"
#include "benchmark/TimedRun.h"
#include "benchmark/TimingHarness.h"
#include "idct/KernelModules.h"
#include "idct/ReferenceKernel.h"
#include "validation/TestData.h"

namespace trelvik::bench {
namespace {

// One data set as a libjpeg IDCT takes it, in the shape the timed run reads: the coefficients
// and, where a kernel's quantisation table is, the method's multiplier table (both 256 bytes).
struct TPeerSet {
  alignas(32) TsdCoefBlock Coef;
  alignas(32) TsdIntArray64 Quant;
};
static_assert(sizeof(TsdIntArray64) == sizeof(TJpegMultipliers::Bytes));

struct TCase {
  std::string Name;
  TTestDataArray Sets;
  std::vector<TPeerSet> Islow, Ifast;  // the same blocks for the peers
};

// The JPEG steps of a quantisation table (entries are step x 512).
std::array<uint16_t, DCTSIZE2> StepsOf(const TsdIntArray64& Quant) {
  std::array<uint16_t, DCTSIZE2> Steps{};
  for (int i = 0; i < DCTSIZE2; ++i)
    Steps[static_cast<size_t>(i)] =
        static_cast<uint16_t>(std::clamp(Quant[i] / cIAccConstScale, 1, 255));
  return Steps;
}

std::vector<TPeerSet> PeerSets(const TTestDataArray& Sets, J_DCT_METHOD Method) {
  std::map<std::array<uint16_t, DCTSIZE2>, TJpegMultipliers> Tables;
  std::vector<TPeerSet> Peer(Sets.size());
  for (size_t n = 0; n < Sets.size(); ++n) {
    const auto Steps = StepsOf(Sets[n].Quant);
    auto It = Tables.find(Steps);
    if (It == Tables.end()) It = Tables.emplace(Steps, MultipliersFor(Steps.data(), Method)).first;
    std::memcpy(Peer[n].Coef, Sets[n].Coef, sizeof Peer[n].Coef);
    std::memcpy(Peer[n].Quant, It->second.Bytes, sizeof Peer[n].Quant);
  }
  return Peer;
}

TCase MakeCase(std::string Name, TTestDataArray Sets) {
  TCase C{std::move(Name), std::move(Sets), {}, {}};
  C.Islow = PeerSets(C.Sets, JDCT_ISLOW);
  C.Ifast = PeerSets(C.Sets, JDCT_IFAST);
  return C;
}

std::string ProgramDir() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

TTestDataArray SyntheticSets() {
  const TEncodedImage Image = EncodeTestImage(512, 512, 75);
  TTestDataArray Sets(Image.Blocks.size());
  for (size_t n = 0; n < Sets.size(); ++n) {
    std::memcpy(Sets[n].Coef, Image.Blocks[n].Coef, sizeof Sets[n].Coef);
    for (int i = 0; i < 64; ++i) Sets[n].Quant[i] = Image.QuantSteps[i] * cIAccConstScale;
  }
  return Sets;
}

constexpr double kPasses = MAXNOOFRUNSSUB1;

// One benchmark iteration is one run of the timing job; Run(Sets) does its passes.
template <class TRun>
void TimeRuns(benchmark::State& State, size_t Sets, TRun Run) {
  TMonotonicTickCounter Counter;
  int64_t Best = INT64_MAX;
  for (auto _ : State) {
    int64_t Start = 0, End = 0;
    Counter.QueryPerformanceCounter(Start);
    Run();
    Counter.QueryPerformanceCounter(End);
    State.SetIterationTime(static_cast<double>(End - Start) / 1e9);
    Best = std::min(Best, End - Start);
  }
  State.counters["ns_per_block"] =
      static_cast<double>(Best) / (kPasses * static_cast<double>(Sets));
}

// The sample log of one case: a block for every call of a run, as the runner's timing job has.
TsdSampleBlock* LogFor(const TCase* Case) {
  static std::map<const TCase*, std::unique_ptr<TsdSampleBlock[]>> Logs;
  auto& Log = Logs[Case];
  // Written once now, so that no page of it is first touched while a run is timed.
  if (!Log) Log.reset(new TsdSampleBlock[CallsPerRun(Case->Sets.size())]());
  return Log.get();
}

void BM_Kernel(benchmark::State& State, TIDCTFunction Kernel, const TCase* Case) {
  const std::span<const TTestData> Sets(Case->Sets);
  TsdSampleBlock* const Log = LogFor(Case);
  TsdIntArray64 Wrksp{};
  uint64_t Seed = 1;
  // The runner's run: every call's coefficients varied from the run's seed, its samples into
  // its own block of the log.
  TimeRuns(State, Sets.size(), [&] { TimedRun<TTestData>(Kernel, Sets, Seed++, Log, Wrksp); });

  TMonotonicTickCounter Counter;
  int64_t Ticks[NOOFRERUNS];
  SubBenchmark1<TTestData>(Kernel, Sets, Counter, TMonotonicTickCounter::Frequency, Ticks,
                           std::span<TsdSampleBlock>(Log, CallsPerRun(Sets.size())));
  const int64_t Best = *std::min_element(Ticks, Ticks + NOOFRERUNS);
  State.counters["program_ns_per_block"] =
      static_cast<double>(Best) / (kPasses * static_cast<double>(Sets.size()));
}

// A libjpeg IDCT behind the kernels' interface, so that the timed run calls it as it calls a
// kernel: the table the run copied in becomes the component's multiplier table, and the samples
// go to the run's sample log (through the row pointers libjpeg's interface takes).
struct TPeerCall {
  j_decompress_ptr Info;
  jpeg_component_info* Comp;
  TJpegIdct Method;
};
TPeerCall CurrentPeer;

void CallPeer(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample, TsdIntArray64&) {
  const TPeerCall& P = CurrentPeer;
  P.Comp->dct_table = Quant;
  JSAMPROW Rows[DCTSIZE];
  for (int r = 0; r < DCTSIZE; ++r) Rows[r] = &Sample[r * DCTSIZE];
  P.Method(P.Info, P.Comp, Coef, Rows, 0);
}

void BM_Peer(benchmark::State& State, TLiveDecompressor* Decomp, TJpegIdct Method,
             const std::vector<TPeerSet>* PeerSets, const TCase* Case) {
  const std::span<const TPeerSet> Sets(*PeerSets);
  TsdSampleBlock* const Log = LogFor(Case);
  TsdIntArray64 Wrksp{};
  void* const Table = Decomp->Component()->dct_table;
  CurrentPeer = {Decomp->Info(), Decomp->Component(), Method};
  uint64_t Seed = 1;
  // The kernels' run, the same variation and the same log.
  TimeRuns(State, Sets.size(), [&] { TimedRun<TPeerSet>(&CallPeer, Sets, Seed++, Log, Wrksp); });
  Decomp->Component()->dct_table = Table;  // the library's own again, for its clean-up
}

// Largest sample difference between a peer and the reference over a case's blocks: shows that
// the multiplier tables are set up (a broken setup gives differences far above 1).
int MaxDiffToReference(TLiveDecompressor& Decomp, TJpegIdct Method, const TCase& Case,
                       const std::vector<TPeerSet>& Peer) {
  int Max = 0;
  for (size_t n = 0; n < Case.Sets.size(); ++n) {
    TTestData In = Case.Sets[n];
    TsdSampleBlock Ref;
    TsdIntArray64 Wrksp;
    InverseDCT_Ref_Pas_1_a(In.Coef, In.Quant, Ref, Wrksp);
    TPeerSet P = Peer[n];
    std::memcpy(Decomp.Component()->dct_table, P.Quant, sizeof P.Quant);
    JSAMPLE Out[DCTSIZE2];
    JSAMPROW Rows[DCTSIZE];
    for (int r = 0; r < DCTSIZE; ++r) Rows[r] = &Out[r * DCTSIZE];
    Method(Decomp.Info(), Decomp.Component(), P.Coef, Rows, 0);
    for (int i = 0; i < DCTSIZE2; ++i) Max = std::max(Max, std::abs(Out[i] - Ref[i]));
  }
  return Max;
}

std::string Percent(double Part, double Whole) {
  char Text[32];
  std::snprintf(Text, sizeof Text, "%.1f %%", 100.0 * Part / Whole);
  return Text;
}

// What kind of blocks a case holds: the shares that decide which kernels win.
void DescribeCase(const TCase& C) {
  size_t ZeroAc = 0, DcOnly = 0;
  std::map<std::array<uint16_t, DCTSIZE2>, int> Tables;
  for (const TTestData& S : C.Sets) {
    const auto Zeros = static_cast<size_t>(std::count(S.Coef + 1, S.Coef + 64, 0));
    ZeroAc += Zeros;
    DcOnly += Zeros == 63 ? 1 : 0;
    ++Tables[StepsOf(S.Quant)];
  }
  const double Blocks = static_cast<double>(C.Sets.size());
  benchmark::AddCustomContext(
      C.Name, std::to_string(C.Sets.size()) + " blocks, " + std::to_string(Tables.size()) +
                  " quantisation tables, " + Percent(static_cast<double>(ZeroAc), 63.0 * Blocks) +
                  " zero AC coefficients, " + Percent(static_cast<double>(DcOnly), Blocks) +
                  " DC-only blocks");
}

void PrintHelp() {
  std::printf(
      "trelvik-bench: nanoseconds per block of every kernel and of libjpeg-turbo's IDCTs,\n"
      "timed as the program's timing job times them (ns_per_block = the best run / (%u passes\n"
      "x data sets)), on the benchmark data file beside this program (/datafile) and on a JPEG\n"
      "encoded here (/synthetic). libjpeg-turbo's IDCTs (BM_Peer/) go through the same timed\n"
      "run as the kernels: the same varied inputs, their samples into the same sample log.\n"
      "\n"
      "Plug-in kernels: with --unconfined-plugins, TRELVIK_KERNEL_PATH (colon-separated .so\n"
      "files or folders of them) adds BM_Plugin/<name>/<case> for each kernel they list. Unlike\n"
      "the program, which loads a plug-in only in a sandboxed runner and times it with its own\n"
      "clock and checks, trelvik-bench loads it into its own process and calls it directly: its\n"
      "figures are not checked. Time only kernels you trust; the program's Benchmark checks.\n"
      "  TRELVIK_KERNEL_PATH=./mykernel.so trelvik-bench --unconfined-plugins \\\n"
      "    --benchmark_filter=BM_Plugin/\n"
      "\n",
      MAXNOOFRUNSSUB1);
  benchmark::PrintDefaultHelp();
}

}  // namespace
}  // namespace trelvik::bench

int main(int argc, char** argv) {
  using namespace trelvik;
  using namespace trelvik::bench;
  if (AnsweredHelpOrVersion(argc, argv, "trelvik-bench", nullptr, PrintHelp)) return 0;
  // Ours, taken out before Google Benchmark reads the rest.
  bool Unconfined = false;
  for (int I = 1; I < argc; ++I) {
    if (std::string_view(argv[I]) != "--unconfined-plugins") continue;
    Unconfined = true;
    for (int J = I; J + 1 < argc; ++J) argv[J] = argv[J + 1];
    --argc;
    break;
  }
  benchmark::Initialize(&argc, argv, PrintHelp);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  std::vector<std::unique_ptr<TCase>> Cases;
  try {
    Cases.push_back(std::make_unique<TCase>(
        MakeCase("datafile", LoadTestDataFile(ProgramDir() + "/" + BENCHMARKDATAFILENAME))));
  } catch (const std::exception& E) {
    std::fprintf(stderr, "trelvik-bench: no datafile case: %s\n", E.what());
  }
  Cases.push_back(std::make_unique<TCase>(MakeCase("synthetic", SyntheticSets())));

  std::vector<TKernelExport> BuiltIn;
  std::vector<std::string> Names;
  for (const auto List : {ReferenceKernels(), GmvKernels(), PqKernels(), KwKernels()})
    for (const TKernelExport& K : List) {
      BuiltIn.push_back(K);
      Names.push_back(K.Name);
    }
  std::vector<std::string> Problems;
  const char* KernelPath = std::getenv("TRELVIK_KERNEL_PATH");
  std::vector<TPluginKernel> Plugins;
  if (KernelPath != nullptr && *KernelPath != '\0' && !Unconfined) {
    std::fprintf(stderr,
                 "trelvik-bench: plug-ins are loaded into this process only with "
                 "--unconfined-plugins; timing the built-in kernels alone\n");
  } else if (KernelPath != nullptr) {
    Plugins = LoadPluginKernels(KernelPath, Names, Problems);
    if (!Plugins.empty())
      benchmark::AddCustomContext(
          "plug-ins",
          "loaded into this process and called directly: their figures are not "
          "checked (no clock but their own process's, no checked calls)");
  }
  for (const std::string& P : Problems) std::fprintf(stderr, "trelvik-bench: %s\n", P.c_str());

  // Any image will do for the peers' decompressors: each call brings its own table.
  const TEncodedImage Image = EncodeTestImage(64, 64, 75);
  TLiveDecompressor Islow(Image.Jpeg, JDCT_ISLOW);
  TLiveDecompressor Ifast(Image.Jpeg, JDCT_IFAST);
  const TJpegIdct Simd = Islow.SelectedIdct();

  for (const auto& C : Cases) {
    const std::string Tail = "/" + C->Name;
    auto Add = [&](const std::string& Name, auto&&... Args) {
      benchmark::RegisterBenchmark((Name + Tail).c_str(), Args...)->UseManualTime();
    };
    for (const TKernelExport& K : BuiltIn)
      Add(std::string("BM_Kernel/") + K.Name, BM_Kernel, K.Function, C.get());
    for (const TPluginKernel& K : Plugins)
      Add("BM_Plugin/" + K.Name, BM_Kernel, K.Function, C.get());
    Add("BM_Peer/jpeg_idct_islow", BM_Peer, &Islow, &jpeg_idct_islow, &C->Islow, C.get());
    Add("BM_Peer/jpeg_idct_ifast", BM_Peer, &Ifast, &jpeg_idct_ifast, &C->Ifast, C.get());
    Add("BM_Peer/simd_islow", BM_Peer, &Islow, Simd, &C->Islow, C.get());

    DescribeCase(*C);
    benchmark::AddCustomContext(
        C->Name + ": max |jpeg_idct_islow - reference|",
        std::to_string(MaxDiffToReference(Islow, &jpeg_idct_islow, *C, C->Islow)));
    benchmark::AddCustomContext(C->Name + ": max |simd_islow - reference|",
                                std::to_string(MaxDiffToReference(Islow, Simd, *C, C->Islow)));
    benchmark::AddCustomContext(
        C->Name + ": max |jpeg_idct_ifast - reference|",
        std::to_string(MaxDiffToReference(Ifast, &jpeg_idct_ifast, *C, C->Ifast)));
  }
  benchmark::AddCustomContext("peers",
                              "libjpeg-turbo's IDCTs timed in the kernels' own loop: the same "
                              "varied inputs, their samples into the same sample log");
  benchmark::AddCustomContext("simd_islow", Simd == &jpeg_idct_islow
                                                ? "the plain C jpeg_idct_islow (no SIMD)"
                                                : "libjpeg-turbo SIMD IDCT");

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
