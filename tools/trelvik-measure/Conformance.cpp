/*
 * Tests kernels against the reference's samples on generated blocks and prints the verdicts.
 * MeasureConformanceOf makes the blocks and the expected samples once, then sends the blocks in
 * jobs to one runner per kernel and compares what comes back. Every kernel gets one result and one
 * finding at the same index, and PrintConformance relies on that pairing. DataFileTables prepares
 * the extra quantisation tables that a caller passes in.
 */
#include "Conformance.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "base/AtomicFile.h"
#include "catalog/KernelCommand.h"
#include "idct/ReferenceKernel.h"
#include "validation/Validation.h"

namespace trelvik {
namespace {

// The copy lengths are the sizes of the destination arrays, so both structs must keep Coef and
// Quant with the same element type and count.
TTestData AsTestData(const TConformanceInput& B) {
  TTestData Set;
  std::memcpy(Set.Coef, B.Coef, sizeof Set.Coef);
  std::memcpy(Set.Quant, B.Quant, sizeof Set.Quant);
  return Set;
}

// An empty directory gives a bare file name, not "/name", which would point at the root: "out" and
// kernel "k" give "out/k.conformance-block.txt".
std::string BlockFileFor(const std::string& Directory, const std::string& Kernel) {
  const std::string Name = Kernel + ".conformance-block.txt";
  return Directory.empty() ? Name : Directory + "/" + Name;
}

// 64 values of a block (a C array or a std::array) as the record keeps them.
template <class TValues>
std::array<int, 64> Ints(const TValues& Values) {
  std::array<int, 64> Out;
  for (size_t I = 0; I < 64; ++I) Out[I] = static_cast<int>(Values[I]);
  return Out;
}

}  // namespace

// The number in the name counts distinct tables, not sets: sets with tables A, B, A give "data
// table 1" for A and "data table 2" for B.
std::vector<TConformanceTable> DataFileTables(std::span<const TTestData> Sets) {
  std::vector<TConformanceTable> Tables;
  for (const TTestData& S : Sets) {
    TQuantTable T;
    std::copy(std::begin(S.Quant), std::end(S.Quant), T.begin());
    if (std::none_of(Tables.begin(), Tables.end(),
                     [&](const TConformanceTable& Had) { return Had.Steps == T; }))
      Tables.push_back({"data table " + std::to_string(Tables.size() + 1), T});
  }
  return Tables;
}

std::vector<TKernelResult> MeasureConformanceOf(const std::vector<TMeasureKernel>& Kernels,
                                                const TMeasureSetup& Setup,
                                                const TConformanceSetup& Conformance,
                                                const std::vector<TConformanceTable>& DataTables,
                                                std::vector<TConformanceFinding>& Findings) {
  const TConformanceGenerator Generator(Conformance.Seed, ConformanceTables(DataTables));
  std::vector<TTestData> Sets;
  Sets.reserve(Conformance.Blocks);
  for (size_t I = 0; I < Conformance.Blocks; ++I) Sets.push_back(AsTestData(Generator.Block(I)));
  // The reference is the program's own code and runs here, once for every kernel.
  const std::vector<TSampleArray> Expected = ReferenceSamples(&InverseDCT_Ref_Pas_1_a, Sets);
  const size_t PerJob = Setup.Data->MaxBlocks();
  // Rounded up, so a last, partly filled job counts: 100000 blocks at 4096 a job make 25 jobs.
  const size_t Jobs = (Sets.size() + PerJob - 1) / PerJob;

  size_t Done = 0;
  // Progress counts jobs over all kernels together; a setup without a progress callback is
  // allowed.
  auto Step = [&] {
    ++Done;
    if (Setup.Progress) Setup.Progress(Done, Kernels.size() * Jobs);
  };
  std::vector<TKernelResult> Results;
  Findings.clear();
  for (const TMeasureKernel& K : Kernels) {
    TRunnerOptions Options;
    Options.RunnerPath = Setup.RunnerPath;
    Options.KernelName = K.Name;
    Options.PluginFile = K.PluginFile;
    Options.Limits.RequireConfinement = Setup.RequireConfinement;
    TKernelRunner Runner(*Setup.Data, Options);
    // The reference stays valid because Results grows only at the start of the next kernel. The
    // same holds for Finding below.
    TKernelResult& R = Results.emplace_back();
    R.Name = K.Name;
    R.PluginFile = K.PluginFile;
    R.Digit = std::string(1, Runner.Digit());
    R.Confinement = ConfinementOf(Runner);
    SayRunnerNote(Runner, Setup);
    TConformanceFinding& Finding = Findings.emplace_back();

    TConformanceRecord Record;
    Record.GeneratorVersion = CONFORMANCEGENERATORVERSION;
    Record.Seed = static_cast<int64_t>(Conformance.Seed);
    std::optional<size_t> Failed;  // the first block beyond the tolerance, or the runner's
    const size_t DoneBefore = Done;
    for (size_t At = 0; At < Sets.size() && R.Reason.empty(); At += PerJob) {
      const std::span<const TTestData> Part =
          std::span<const TTestData>(Sets).subspan(At, std::min(PerJob, Sets.size() - At));
      const TCallOutcome Outcome = Runner.Run({Part, false});
      const std::span<const TBlockOutput> Outputs = Runner.Outputs();
      for (size_t I = 0; I < std::min(Outcome.Done, Outputs.size()); ++I) {
        const TSampleArray& Want = Expected[At + I];
        int Peak = 0;
        for (size_t S = 0; S < 64; ++S)
          Peak = std::max(Peak, std::abs(int{Outputs[I].Sample[S]} - int{Want[S]}));
        Record.PeakDifference = std::max(Record.PeakDifference, Peak);
        // A block differs as soon as one sample exceeds the limit: 102 against 100 gives a peak of
        // 2 and counts. Later blocks are still compared, so the count and the peak cover the whole
        // run.
        if (Peak <= SAMPLELIMIT) continue;
        ++Record.DifferingBlocks;
        if (Record.FirstFailing) continue;
        Failed = At + I;
        TConformanceBlock First;
        First.Coef = Ints(Part[I].Coef);
        First.Quant = Ints(Part[I].Quant);
        First.Expected = Ints(Want);
        First.Got = Ints(Outputs[I].Sample);
        Record.FirstFailing = First;
      }
      Step();
      if (Outcome.Done < Part.size()) {
        // Outcome.Done is also the index of the block the runner stopped on: with At 4096 and 10
        // blocks done, the reason names block 4106.
        R.Reason = "block " + std::to_string(At + Outcome.Done) + ": " + Outcome.Reason;
        // Blocks run in order, so a differing block found before has a lower number and stays the
        // one reported.
        if (!Failed) Failed = At + Outcome.Done;
      }
    }
    while (Done < DoneBefore + Jobs) Step();
    Record.Blocks = static_cast<int64_t>(Sets.size());
    Record.Passed = Record.DifferingBlocks == 0;
    // A record claims all the blocks, so a kernel whose runner stopped early gets its reason
    // instead.
    if (R.Reason.empty()) R.Conformance = Record;
    if (Failed) {
      Finding.Block = *Failed;
      Finding.Description = std::string(ConformanceKindName(Generator.KindOf(*Failed))) + ", " +
                            Generator.TableOf(*Failed).Name;
      Finding.BlockFile = BlockFileFor(Conformance.BlockFileDirectory, K.Name);
      WriteFileAtomically(Finding.BlockFile, FormatTestData({Sets[*Failed]}));
    }
  }
  return Results;
}

void PrintConformance(const std::vector<TKernelResult>& Results,
                      const std::vector<TConformanceFinding>& Findings, const std::string& ToolDir,
                      std::ostream& Out) {
  Out << "kernel                                    blocks   failing  peak  verdict  first "
         "failing block\n";
  for (size_t I = 0; I < Results.size(); ++I) {
    const TKernelResult& R = Results[I];
    const TConformanceFinding& F = Findings[I];
    char Line[256];
    // The file name tells whether there is a failing block, since Block is 0 both for none and for
    // the very first one.
    const std::string Where =
        F.BlockFile.empty() ? "" : std::to_string(F.Block) + " (" + F.Description + ")";
    if (R.Conformance) {
      const TConformanceRecord& C = *R.Conformance;
      std::snprintf(Line, sizeof Line, "%-38s %9lld %9lld %5d  %s%s%s\n", R.Name.c_str(),
                    static_cast<long long>(C.Blocks), static_cast<long long>(C.DifferingBlocks),
                    C.PeakDifference, C.Passed ? "passed" : "FAILED", Where.empty() ? "" : "   ",
                    Where.c_str());
    } else {
      std::snprintf(Line, sizeof Line, "%-38s  failed: %s\n", R.Name.c_str(), R.Reason.c_str());
    }
    Out << Line;
  }
  // Kernels whose runner failed get a command here too, although their table line shows only the
  // reason.
  for (size_t I = 0; I < Results.size(); ++I)
    if (!Findings[I].BlockFile.empty())
      Out << "block " << Findings[I].Block << " of " << Results[I].Name << ": "
          << KernelCompareCommand(ToolDir, Results[I].Name, Results[I].PluginFile,
                                  Findings[I].BlockFile, std::nullopt)
          << "\n";
}

}  // namespace trelvik
