// One measurement, one figure: the records of a real `trelvik-measure timing` run give the same
// speed-up, interval and rank in the tool's table, in `trelvik-measure report` and on the
// leaderboard, its machine page and the class ranking alike.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "ServerTestSupport.h"
#include "benchmark/SpeedUp.h"
#include "server/RecordRows.h"

namespace trelvik {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// A data file of Sets blocks of the loader's format, made up (small coefficients and steps that
// every kernel computes exactly): a run over a few hundred sets takes a fraction of a second,
// and needs no photographs.
void WriteDataFile(const fs::path& To, int Sets) {
  std::ofstream Out(To);
  uint32_t State = 12345;
  for (int S = 0; S < Sets; ++S) {
    Out << "Coefficients: ";
    for (int I = 0; I < 64; ++I) {
      State = State * 1103515245u + 12345u;
      const int Value = I < 16 ? static_cast<int>((State >> 16) % 64) - 32 : 0;
      Out << Value << ",";
    }
    Out << "\nQuantizations: ";
    for (int I = 0; I < 64; ++I) Out << 512 * (1 + I % 8) << ",";
    Out << "\n";
  }
}

struct TFigure {
  int Rank = 0;
  std::string SpeedUp;
  bool operator==(const TFigure&) const = default;
};

std::ostream& operator<<(std::ostream& Out, const TFigure& F) {
  return Out << "rank " << F.Rank << " " << F.SpeedUp;
}

std::string Text(const json& S) {
  TSpeedUp V{S.at("value").get<double>(), {}, {}};
  if (!S.at("low").is_null()) V.Low = S.at("low").get<double>();
  if (!S.at("high").is_null()) V.High = S.at("high").get<double>();
  return FormatSpeedUp(V);
}

TEST(OneFigureTest, TheToolItsReportAndTheLeaderboardShowOneFigureAndRankPerKernel) {
  TServerTempDir Dir("one-figure");
  // The tool and its runner beside small data files of their own.
  const fs::path Tools = fs::path(TRELVIK_MEASURE_TOOL).parent_path();
  for (const char* Program : {"trelvik-measure", "trelvik-runner"})
    fs::copy_file(Tools / Program, Dir.Path() / Program);
  WriteDataFile(Dir.Path() / "IDCTBenchmarkData.txt", 200);
  WriteDataFile(Dir.Path() / "IDCTValidateData.txt", 200);
  const std::string Tool = "'" + Dir.File("trelvik-measure") + "'";
  const std::string Record = Dir.File("t.jsonl");
  const TToolRun Timing = RunShell(Tool +
                                       " timing --kernels='InverseDCT_Ref_Pas_1_a,"
                                       "InverseDCT_GMV_Pas_12_a,InverseDCT_PQ_*' "
                                       "--repetitions=10 --output='" +
                                       Record + "'",
                                   Dir);
  ASSERT_EQ(Timing.Exit, 0) << Timing.Err;

  const std::regex Row(R"(^(\d+) +(\S+) .* (x\d+\.\d\d \[\d+\.\d\d, \d+\.\d\d\]) .*)");
  std::map<std::string, TFigure> Cli;
  std::istringstream Lines(Timing.Out);
  for (std::string L; std::getline(Lines, L);)
    if (std::smatch M; std::regex_match(L, M, Row)) Cli[M[2]] = {std::stoi(M[1]), M[3]};
  ASSERT_EQ(Cli.size(), 3u) << Timing.Out;

  const TToolRun Report = RunShell(Tool + " report '" + Record + "'", Dir);
  ASSERT_EQ(Report.Exit, 0) << Report.Err;
  for (const auto& [Name, F] : Cli) {
    SCOPED_TRACE(Name);
    std::string Escaped = std::regex_replace(Name, std::regex("_"), "\\_");
    const std::string Cell = "· " + std::regex_replace(F.SpeedUp, std::regex(R"(\[|\])"), "\\$&") +
                             " · rank " + std::to_string(F.Rank) + " |";
    const size_t At = Report.Out.find("| " + Escaped + " |");
    ASSERT_NE(At, std::string::npos) << Report.Out;
    EXPECT_NE(Report.Out.substr(At, Report.Out.find('\n', At) - At).find(Cell), std::string::npos)
        << Report.Out;
  }

  // The server: the same record with a passing validation and conformance of its kernels, on
  // its uploader's machine.
  const TRunResult Run = ReadResults(Record).at(0);
  std::vector<std::string> Names;
  for (const TKernelResult& K : Run.Kernels) Names.push_back(K.Name);
  TFixtureMachine M{Run.Machine.HostName, Run.Machine.Cpu.Brand, Run.Machine.Cpu.Target,
                    Run.Machine.Cpu.Signature, Run.Machine.Cpu.Cores};
  TRunResult Validation = ValidationRun(M, 1, Names), Conformance = ConformanceRun(M, 2, Names);
  for (TRunResult* R : {&Validation, &Conformance}) {
    R->Machine = Run.Machine;
    R->Program = Run.Program;
  }
  TRunningService S(Dir.File("db.sqlite"));
  ASSERT_EQ(Post(S.Url(), "/api/v1/runs", Body({Validation, Conformance, Run}),
                 S.Store().AddToken("lab", true))
                .Status,
            200);
  const std::string Machine = MachineId("lab", Run.Machine.Cpu.Signature, Run.Machine.Cpu.Brand,
                                        Run.Machine.Cpu.Cores, Run.Machine.HostName);
  std::map<std::string, TFigure> Page, Board;
  const json PageJson = json::parse(Get(S.Url(), "/api/v1/machines/" + Machine).Body);
  const json BoardJson = json::parse(Get(S.Url(), "/api/v1/leaderboard").Body);
  for (const json& E : PageJson.at("kernels"))
    Page[E.at("name")] = {E.at("rank").get<int>(), Text(E.at("speedup_vs_reference"))};
  for (const json& E : BoardJson.at("classes").at(0).at("kernels"))
    Board[E.at("name")] = {E.at("rank").get<int>(), Text(E.at("speedup_vs_reference"))};
  EXPECT_EQ(Page, Cli);
  EXPECT_EQ(Board, Cli);

  // The reference left out and timed as the yardstick only: the chosen kernel, slower than it,
  // ranks first among the chosen ones in the table and in the record the report reads.
  const std::string Alone = Dir.File("alone.jsonl");
  const TToolRun Yardstick = RunShell(
      Tool + " timing --kernels='InverseDCT_PQ_*' --repetitions=10 --output='" + Alone + "'", Dir);
  ASSERT_EQ(Yardstick.Exit, 0) << Yardstick.Err;
  EXPECT_NE(Yardstick.Out.find("\n1    InverseDCT_PQ_"), std::string::npos) << Yardstick.Out;
  EXPECT_NE(Yardstick.Out.find("\n-    InverseDCT_Ref_Pas_1_a"), std::string::npos)
      << Yardstick.Out;
  EXPECT_EQ(ReadResults(Alone).at(0).Kernels.at(0).Timing->Rank, 1);
  const TToolRun AloneReport = RunShell(Tool + " report '" + Alone + "'", Dir);
  EXPECT_NE(AloneReport.Out.find(" · rank 1 |"), std::string::npos) << AloneReport.Out;
}

}  // namespace
}  // namespace trelvik
