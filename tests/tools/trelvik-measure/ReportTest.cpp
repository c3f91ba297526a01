// The comparison report from two results files of different machines (the fixtures), and the
// kernel choice of trelvik-measure.

#include "Report.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "MeasureTool.h"
#include "base/Exceptions.h"
#include "results/ResultsFile.h"

namespace trelvik {
namespace {

const std::string Fixtures = TRELVIK_RESULTS_FIXTURES;

std::vector<TRunResult> FixtureRuns() {
  std::vector<TRunResult> Runs = ReadResults(Fixtures + "/machine-a.jsonl");
  for (TRunResult& R : ReadResults(Fixtures + "/machine-b.jsonl")) Runs.push_back(R);
  return Runs;
}

const char* const EvilName = "InverseDCT_Evil<script>alert(1)</script>_Pas_9_a";

TEST(ReportTest, CollectsEveryKernelAndMachineWithTheLatestFiguresAndEveryRun) {
  const TReportData D = CollectReport(FixtureRuns());
  ASSERT_EQ(D.Machines.size(), 2u);
  EXPECT_EQ(D.Machines[0].Label, "alder");
  EXPECT_EQ(D.Machines[1].Label, "zen4box");
  EXPECT_EQ(D.Machines[0].Runs, 2);
  // By the best speed-up against the reference on any machine; PQ failed, so it has none.
  const std::vector<std::string> Kernels = {"InverseDCT_GMV_Pas_10_a", EvilName,
                                            "InverseDCT_Ref_Pas_1_a", "InverseDCT_PQ_Pas_4_a"};
  EXPECT_EQ(D.Kernels, Kernels);
  EXPECT_NEAR(D.Cells.at({0, 0}).Speedup.value().Value, 9.80 / 3.95, 1e-9);
  EXPECT_DOUBLE_EQ(D.Cells.at({2, 1}).Speedup.value().Value, 1.0);
  EXPECT_FALSE(D.Cells.at({3, 0}).Speedup.has_value());
  // Every run is kept, with its date and its timing warnings.
  ASSERT_EQ(D.History.size(), 3u);
  EXPECT_EQ(D.History[1].Time, "2024-05-01T09:05:00Z");
  EXPECT_EQ(D.History[1].Warnings,
            std::vector<std::string>{"the CPU frequency governor is powersave, not performance"});
  EXPECT_EQ(D.History[2].Machine, 1u);
  ASSERT_EQ(D.PluginFiles.size(), 1u);
  EXPECT_EQ(D.PluginFiles[0].Sha256.substr(0, 8), "01234567");
  // PQ on alder: failed validation (test 5) in the first run; the measurement's null verdict
  // does not erase it; the measurement's timing is there.
  const TReportCell& PQ = D.Cells.at({3, 0});
  EXPECT_EQ(PQ.Passed, std::optional<bool>(false));
  EXPECT_EQ(PQ.FailedTest, 5);
  ASSERT_TRUE(PQ.Timing.has_value());
  EXPECT_TRUE(PQ.Timing->TieWithPrevious);
  // The plug-in kernel ran on zen4box only.
  EXPECT_EQ(D.Cells.count({1, 0}), 0u);
  EXPECT_DOUBLE_EQ(D.Cells.at({1, 1}).Score.value(), 512);
}

// Timing, accuracy and conformance runs are all "measurement" records: the history says which
// each was, and the conformance verdicts reach the cells.
TEST(ReportTest, SaysWhatEachMeasurementMeasuredAndShowsConformanceVerdicts) {
  std::vector<TRunResult> Runs = FixtureRuns();
  TRunResult Conformance = Runs[0];
  Conformance.Kind = "measurement";
  Conformance.Timing.reset();
  Conformance.Kernels.resize(2);
  for (TKernelResult& K : Conformance.Kernels) {
    TKernelResult Only;
    Only.Name = K.Name;
    Only.PluginFile = K.PluginFile;
    K = Only;
    K.Conformance = TConformanceRecord{};
    K.Conformance->Blocks = 100;
  }
  Conformance.Kernels[0].Conformance->Passed = true;
  Conformance.Kernels[1].Conformance->DifferingBlocks = 3;
  Conformance.Kernels[1].Conformance->PeakDifference = 2;
  Runs.push_back(Conformance);
  const TReportData D = CollectReport(Runs);
  std::vector<std::string> Kinds;
  for (const TReportRun& R : D.History) Kinds.push_back(R.Kind);
  EXPECT_EQ(Kinds.back(), "measurement: conformance");
  EXPECT_EQ(Kinds[1], "measurement: timing, accuracy");
  const std::string Md = MarkdownReport(D);
  EXPECT_NE(Md.find("conformance passed (100 blocks)"), std::string::npos) << Md;
  EXPECT_NE(Md.find("conformance FAILED (3 of 100 blocks, peak 2)"), std::string::npos) << Md;
}

// A timing that timed the reference only as its yardstick leaves it out of the record; the
// report still draws its bar, from what the kernels' speed-ups say it took.
TEST(ReportTest, TheReferenceTimedOnlyAsTheYardstickStillHasItsBar) {
  TRunResult Run = FixtureRuns()[0];
  Run.Kind = "measurement";
  Run.Kernels.resize(2);
  const double Ns[] = {40, 60}, Speedups[] = {3.0, 2.0};
  for (size_t I = 0; I < 2; ++I) {
    TKernelResult K;
    K.Name = I == 0 ? "InverseDCT_A_Pas_1_a" : "InverseDCT_B_Pas_1_a";
    K.NsPerBlock = Ns[I];
    K.SpeedupVsReference = Speedups[I];
    Run.Kernels[I] = K;
  }
  const TReportData D = CollectReport({Run});
  const auto Ref = std::find(D.Kernels.begin(), D.Kernels.end(), "InverseDCT_Ref_Pas_1_a");
  ASSERT_NE(Ref, D.Kernels.end());
  const TReportCell& R = D.Cells.at({static_cast<size_t>(Ref - D.Kernels.begin()), 0});
  EXPECT_DOUBLE_EQ(R.NsPerBlock.value(), 120.0);
  EXPECT_TRUE(R.TimeFromSpeedups);
  EXPECT_DOUBLE_EQ(D.Cells.at({0, 0}).Speedup.value().Value, 3.0);
  EXPECT_NE(MarkdownReport(D).find("120.00 ns (the yardstick, from the speed-ups)"),
            std::string::npos);
  // Its bar: one per kernel, the reference's included.
  const std::string Html = HtmlReport(D);
  size_t Bars = 0;
  for (size_t At = Html.find("class=\"bar\""); At != std::string::npos;
       At = Html.find("class=\"bar\"", At + 1))
    ++Bars;
  EXPECT_EQ(Bars, 3u);
}

TEST(ReportTest, OneHostWithTwoProcessorsIsTwoMachines) {
  std::vector<TRunResult> Runs = ReadResults(Fixtures + "/machine-b.jsonl");
  TRunResult Other = Runs[0];
  Other.Machine.Cpu.Signature += 1;
  Other.Machine.Cpu.Brand = "Other CPU";
  Runs.push_back(Other);
  const TReportData D = CollectReport(Runs);
  ASSERT_EQ(D.Machines.size(), 2u);
  EXPECT_EQ(D.Machines[0].Label, "zen4box (AMD Ryzen 9 7950X 16-Core Processor)");
  EXPECT_EQ(D.Machines[1].Label, "zen4box (Other CPU)");
}

TEST(ReportTest, MarkdownHasARowPerKernelAndAColumnPerMachine) {
  const std::string Md = MarkdownReport(CollectReport(FixtureRuns()));
  EXPECT_NE(Md.find("| Kernel | alder | zen4box |\n|---|---|---|\n"), std::string::npos) << Md;
  EXPECT_NE(Md.find("| InverseDCT\\_Ref\\_Pas\\_1\\_a | Passed · 9.80 ns \\[9.75, 9.90\\] · x1.00 "
                    "\\[0.98, 1.02\\] · rank 2 | "
                    "score 1190 · 7.61 ns · x1.00 |"),
            std::string::npos)
      << Md;
  EXPECT_NE(
      Md.find(
          "| InverseDCT\\_PQ\\_Pas\\_4\\_a | Failed (test 5) · 9.84 ns \\[9.80, 9.88\\] · rank 2 | "
          "Failed |"),
      std::string::npos)
      << Md;
  // Markup of a plug-in's name is shown, never rendered.
  EXPECT_NE(Md.find("| InverseDCT\\_Evil&lt;script&gt;alert(1)&lt;/script&gt;\\_Pas\\_9\\_a | n/a "
                    "| score 512 "
                    "· 3.25 ns · x2.34 |"),
            std::string::npos)
      << Md;
  EXPECT_EQ(Md.find("<script"), std::string::npos);
  EXPECT_NE(Md.find("| zen4box | AMD Ryzen 9 7950X 16-Core Processor, 4500 MHz, 16 cores |"),
            std::string::npos)
      << Md;
  EXPECT_NE(Md.find("| 2024-05-01T09:05:00Z | alder | measurement: timing, accuracy | 0.6.0 | 3 | "
                    "0 | the CPU "
                    "frequency governor is powersave, not performance |"),
            std::string::npos)
      << Md;
  EXPECT_NE(Md.find("| /home/ann/kernels/evil.so | 0123456789abcdef"), std::string::npos) << Md;
}

TEST(ReportTest, AMarkdownCellStaysOneCellWhateverTheNameHolds) {
  std::vector<TRunResult> Runs = ReadResults(Fixtures + "/machine-b.jsonl");
  Runs[0].Kernels[0].Name = "InverseDCT_A|b\n## Heading\r[link](x)\x01_Pas_1_a";
  const std::string Md = MarkdownReport(CollectReport(Runs));
  EXPECT_NE(Md.find("| InverseDCT\\_A\\|b\\n\\#\\# Heading\\r\\[link\\](x)\\x01\\_Pas\\_1\\_a |"),
            std::string::npos)
      << Md;
  EXPECT_EQ(Md.find("\n##"), std::string::npos);
}

TEST(ReportTest, HtmlIsSelfContainedAndEscapesWhatTheFilesHold) {
  const std::string H = HtmlReport(CollectReport(FixtureRuns()));
  EXPECT_EQ(H.find("<script"), std::string::npos);
  EXPECT_EQ(H.find("http://"), H.find("http://www.w3.org/2000/svg"));
  EXPECT_EQ(H.find("https://"), std::string::npos);
  EXPECT_NE(H.find("default-src 'none'"), std::string::npos);
  EXPECT_NE(H.find("InverseDCT_Evil&lt;script&gt;alert(1)&lt;/script&gt;_Pas_9_a"),
            std::string::npos);
  EXPECT_NE(H.find("killed by SIGSEGV at &lt;0x0&gt;"), std::string::npos);
  // Confidence-interval whiskers for the repeated timings of the two kernels on alder that
  // passed, a bar for each of the five cells with a time of a kernel that did not fail (PQ
  // failed on alder and gets none).
  size_t Whiskers = 0, Bars = 0;
  for (size_t At = H.find("class=\"ci\""); At != std::string::npos;
       At = H.find("class=\"ci\"", At + 1))
    ++Whiskers;
  for (size_t At = H.find("<rect class=\"bar\""); At != std::string::npos;
       At = H.find("<rect class=\"bar\"", At + 1))
    ++Bars;
  EXPECT_EQ(Whiskers, 2u);
  EXPECT_EQ(Bars, 5u);
  // Accuracy cells coloured by the limits: the reference's position MSE 0.0712 is above 0.06,
  // its peak of 1 is within 1; PQ fails the all-zero check.
  EXPECT_NE(H.find("<td class=\"ok\">1</td><td class=\"bad\">0.0712</td>"), std::string::npos);
  EXPECT_NE(H.find("<td class=\"bad\">no</td>"), std::string::npos);
}

TEST(ReportTest, HtmlEscapeCoversMarkupAndAttributes) {
  EXPECT_EQ(HtmlEscape("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&#39;");
}

}  // namespace
}  // namespace trelvik
