/*
 * Merges run records into one table of kernels by machines and renders it as Markdown or HTML.
 * CollectReport folds the runs into cells keyed by kernel and machine index, then fills in what
 * needs the whole table: the reference's time, the speed-ups, the ranks and the kernel order.
 * These steps change the same TReportData and their sequence matters: speed-ups need the
 * reference's cell, and the sort needs the speed-ups and renumbers the kernels. Both renderers
 * take the finished data as const and share CellText; the HTML one adds a chart and the accuracy
 * tables.
 */
#include "Report.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>

namespace trelvik {
namespace {

// Fixed-point text, so Fixed(12.5, 2) gives "12.50". snprintf cuts a result longer than 63
// characters instead of running over the buffer.
std::string Fixed(double Value, int Decimals) {
  char Text[64];
  std::snprintf(Text, sizeof Text, "%.*f", Decimals, Value);
  return Text;
}

// Identifies a machine across runs. The processor is part of the key, so one host name seen with
// two processors counts as two machines; the line breaks keep neighbouring fields from running
// together.
std::string MachineKey(const TMachineInfo& M) {
  return M.HostName + "\n" + std::to_string(M.Cpu.Signature) + "\n" + M.Cpu.Brand;
}

// Empty when no verdict is known, which callers must keep apart from a failure. The test number
// appears only when positive: 3 gives "Failed (test 3)", 0 plain "Failed".
std::string Verdict(const TReportCell& C) {
  if (!C.Passed) return "";
  if (*C.Passed) return "Passed";
  return C.FailedTest > 0 ? "Failed (test " + std::to_string(C.FailedTest) + ")" : "Failed";
}

// Repeated timings win over the single figure because they carry an interval, as in "12.34 ns
// [12.10, 12.60]". A time worked out by AddReferenceFromSpeedups is labelled, so that it isn't
// taken for a measured one.
std::string NsText(const TReportCell& C) {
  if (C.Timing)
    return Fixed(C.Timing->MedianNs, 2) + " ns [" + Fixed(C.Timing->IntervalLow, 2) + ", " +
           Fixed(C.Timing->IntervalHigh, 2) + "]";
  if (C.NsPerBlock)
    return Fixed(*C.NsPerBlock, 2) + " ns" +
           (C.TimeFromSpeedups ? " (the yardstick, from the speed-ups)" : "");
  return "";
}

// A failure also gives the differing blocks and the peak difference, as in "conformance FAILED (3
// of 1000 blocks, peak 2)".
std::string ConformanceText(const TReportCell& C) {
  if (!C.Conformance) return "";
  const TConformanceRecord& R = *C.Conformance;
  if (R.Passed) return "conformance passed (" + std::to_string(R.Blocks) + " blocks)";
  return "conformance FAILED (" + std::to_string(R.DifferingBlocks) + " of " +
         std::to_string(R.Blocks) + " blocks, peak " + std::to_string(R.PeakDifference) + ")";
}

// What a run measured: a measurement record says it only by the figures it holds.
std::string RunKind(const TRunResult& Run) {
  if (Run.Kind != "measurement") return Run.Kind;
  std::vector<std::string> What;
  const auto Any = [&](auto Has) {
    return std::any_of(Run.Kernels.begin(), Run.Kernels.end(), Has);
  };
  // Timing counts if the run has a timing section or if at least one kernel holds a timing.
  if (Run.Timing || Any([](const TKernelResult& K) { return K.Timing.has_value(); }))
    What.push_back("timing");
  if (Any([](const TKernelResult& K) { return K.Accuracy.has_value(); }))
    What.push_back("accuracy");
  if (Any([](const TKernelResult& K) { return K.Conformance.has_value(); }))
    What.push_back("conformance");
  // Builds for example "measurement: timing, accuracy"; a measurement without figures stays plain
  // "measurement".
  std::string Text = Run.Kind;
  for (size_t I = 0; I < What.size(); ++I) Text += (I == 0 ? ": " : ", ") + What[I];
  return Text;
}

// The cell as one line: verdict, score, ns/block, conformance, each when known.
std::string CellText(const TReportCell* C) {
  // A missing cell and a cell with nothing to show both read "n/a", so callers can pass the result
  // of Cell unchecked.
  if (!C) return "n/a";
  std::vector<std::string> Parts;
  if (const std::string V = Verdict(*C); !V.empty()) Parts.push_back(V);
  if (C->Score) Parts.push_back("score " + Fixed(*C->Score, 0));
  if (const std::string N = NsText(*C); !N.empty()) Parts.push_back(N);
  if (C->Speedup) Parts.push_back(FormatSpeedUp(*C->Speedup));
  if (C->Rank) Parts.push_back("rank " + std::to_string(*C->Rank));
  if (const std::string T = ConformanceText(*C); !T.empty()) Parts.push_back(T);
  if (Parts.empty()) return "n/a";
  // Only known parts were collected, so separators never double up: a verdict, a score of 85 and
  // rank 2 give "Passed · score 85 · rank 2".
  std::string Text = Parts[0];
  for (size_t I = 1; I < Parts.size(); ++I) Text += " · " + Parts[I];
  return Text;
}

// Falls back on the vendor's identifier when the record has no brand string.
std::string CpuText(const TMachineInfo& M) {
  return (M.Cpu.Brand.empty() ? M.Cpu.VendorId : M.Cpu.Brand) + ", " + Fixed(M.Cpu.ClockMHz, 0) +
         " MHz, " + std::to_string(M.Cpu.Cores) + " cores";
}

// Null when no run had this kernel on this machine. Looking up with find keeps D const and, unlike
// operator[], adds no empty cell. The pointer refers into D.Cells and must not be kept across
// SortBySpeedup, which replaces that map.
const TReportCell* Cell(const TReportData& D, size_t Kernel, size_t Machine) {
  const auto It = D.Cells.find({Kernel, Machine});
  return It == D.Cells.end() ? nullptr : &It->second;
}

// The procedure's limits, in the order the figures are shown.
struct TLimitColumn {
  const char* Title;
  double Limit;
  std::function<double(const TAccuracyFiguresRecord&)> Figure;
  // Digits for the figure in the table body. Zero also makes AccuracyTable print the limit in the
  // heading as a whole number.
  int Decimals;
};
// Built once, on the first call. Headings and body cells both walk this array, so a new entry
// shows up in both, and the column spans follow from its size.
const std::array<TLimitColumn, 5>& LimitColumns() {
  static const std::array<TLimitColumn, 5> Columns = {{
      {"peak", 1, [](const TAccuracyFiguresRecord& F) { return double(F.PeakError); }, 0},
      {"pos. MSE", 0.06, [](const TAccuracyFiguresRecord& F) { return F.WorstPositionMSE; }, 4},
      {"MSE", 0.02, [](const TAccuracyFiguresRecord& F) { return F.OverallMSE; }, 4},
      {"pos. mean", 0.015, [](const TAccuracyFiguresRecord& F) { return F.WorstPositionMeanError; },
       4},
      {"mean", 0.0015, [](const TAccuracyFiguresRecord& F) { return F.OverallMeanError; }, 5},
  }};
  return Columns;
}

// Picked by machine index modulo six, in the chart and in the machine boxes alike, so a machine
// has one colour throughout; the seventh machine shares the first one's.
const std::array<const char*, 6> MachineColours = {"#1f77b4", "#d62728", "#2ca02c",
                                                   "#9467bd", "#ff7f0e", "#8c564b"};

// Draws horizontal bars as inline SVG, one group per kernel with one slot per machine. Sizes are
// in pixels: labels take the left 400, bars the next 480, and 90 remain at the right for text.
std::string Chart(const TReportData& D) {
  const double LabelWidth = 400, PlotWidth = 480, BarHeight = 16, Gap = 14, Top = 30;
  // The scale must reach the upper ends of the intervals and not just the medians, or whiskers
  // would run out of the plot.
  double Max = 0;
  for (const auto& [Key, C] : D.Cells) {
    if (C.Timing) Max = std::max(Max, C.Timing->IntervalHigh);
    if (C.NsPerBlock) Max = std::max(Max, *C.NsPerBlock);
  }
  // Besides giving a message in place of an empty chart, this keeps X from dividing by zero.
  if (Max <= 0) return "<p>No ns/block in these files.</p>\n";
  // Leaves room for the figure printed after the longest bar: a value equal to the old maximum
  // ends at 480 / 1.15, about 417 of the 480 pixels.
  Max *= 1.15;
  const size_t M = D.Machines.size();
  // With two machines a group is 2 * 16 + 14 = 46 high; three such kernels give a height of 30 +
  // 138 + 30 = 198.
  const double RowHeight = static_cast<double>(M) * BarHeight + Gap;
  const double Height = Top + static_cast<double>(D.Kernels.size()) * RowHeight + 30;
  const double Width = LabelWidth + PlotWidth + 90;
  // Maps ns to a horizontal position: 0 falls on 400, the left edge of the bars, and Max on 880.
  // Widths therefore need LabelWidth taken off again.
  auto X = [&](double Ns) { return LabelWidth + PlotWidth * Ns / Max; };
  std::string S = "<svg xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" width=\"" +
                  Fixed(Width, 0) + "\" height=\"" + Fixed(Height, 0) + "\" viewBox=\"0 0 " +
                  Fixed(Width, 0) + " " + Fixed(Height, 0) +
                  "\"><title>ns/block per kernel and machine</title>\n";
  // Legend.
  for (size_t Mi = 0; Mi < M; ++Mi) {
    // Legend entries sit at a fixed step, at 400, 570, 740 and so on, whatever the length of their
    // labels.
    const double Lx = LabelWidth + static_cast<double>(Mi) * 170;
    S += "<rect x=\"" + Fixed(Lx, 0) + "\" y=\"6\" width=\"12\" height=\"12\" fill=\"" +
         MachineColours[Mi % MachineColours.size()] + "\"/><text x=\"" + Fixed(Lx + 16, 0) +
         "\" y=\"16\" class=\"legend\">" + HtmlEscape(D.Machines[Mi].Label) + "</text>\n";
  }
  for (size_t Ki = 0; Ki < D.Kernels.size(); ++Ki) {
    const double Y0 = Top + static_cast<double>(Ki) * RowHeight;
    // Centres the name on its group; the extra 4 moves the baseline down, since SVG places text by
    // its baseline. For two machines the first name is at 30 + 16 + 4 = 50.
    S += "<text x=\"" + Fixed(LabelWidth - 8, 0) + "\" y=\"" +
         Fixed(Y0 + static_cast<double>(M) * BarHeight / 2 + 4, 1) +
         "\" text-anchor=\"end\" class=\"kernel\">" + HtmlEscape(D.Kernels[Ki]) + "</text>\n";
    for (size_t Mi = 0; Mi < M; ++Mi) {
      // Passed is optional, and an empty optional doesn't equal false: a kernel without a verdict
      // still gets its bar, and only a known failure is skipped.
      const TReportCell* C = Cell(D, Ki, Mi);
      // A failed kernel's time says nothing of a correct kernel's: no bar.
      if (!C || C->Passed == false) continue;
      const std::optional<double> Ns =
          C->Timing ? std::optional<double>(C->Timing->MedianNs) : C->NsPerBlock;
      if (!Ns) continue;
      // The slot follows the machine's index, so a skipped bar leaves a gap and the others keep
      // their places from group to group.
      const double Y = Y0 + static_cast<double>(Mi) * BarHeight;
      const double Mid = Y + BarHeight / 2;
      S += "<rect class=\"bar\" x=\"" + Fixed(LabelWidth, 0) + "\" y=\"" + Fixed(Y + 2, 1) +
           "\" width=\"" + Fixed(X(*Ns) - LabelWidth, 1) + "\" height=\"" +
           Fixed(BarHeight - 4, 1) + "\" fill=\"" + MachineColours[Mi % MachineColours.size()] +
           "\"><title>" +
           HtmlEscape(D.Kernels[Ki] + " on " + D.Machines[Mi].Label + ": " + NsText(*C)) +
           "</title></rect>\n";
      // The figure goes right of the bar, or right of the upper whisker where that reaches
      // further, so the two don't overlap.
      double TextX = X(*Ns);
      if (C->Timing) {
        const double L = X(C->Timing->IntervalLow), H = X(C->Timing->IntervalHigh);
        // Three strokes in one path: the line from the low to the high end of the interval, then
        // an upright end mark at each, from 3 to 13 pixels below the slot's top.
        S += "<path class=\"ci\" d=\"M" + Fixed(L, 1) + " " + Fixed(Mid, 1) + "H" + Fixed(H, 1) +
             "M" + Fixed(L, 1) + " " + Fixed(Y + 3, 1) + "V" + Fixed(Y + BarHeight - 3, 1) + "M" +
             Fixed(H, 1) + " " + Fixed(Y + 3, 1) + "V" + Fixed(Y + BarHeight - 3, 1) + "\"/>\n";
        TextX = std::max(TextX, H);
      }
      S += "<text x=\"" + Fixed(TextX + 4, 1) + "\" y=\"" + Fixed(Mid + 4, 1) +
           "\" class=\"value\">" + Fixed(*Ns, 2) + "</text>\n";
    }
  }
  const double AxisY = Height - 22;
  S += "<path class=\"axis\" d=\"M" + Fixed(LabelWidth, 0) + " " + Fixed(AxisY, 0) + "H" +
       Fixed(LabelWidth + PlotWidth, 0) + "\"/>\n";
  // Five ticks at quarters of the widened scale: with Max at 80 they read 0.0, 20.0, 40.0, 60.0
  // and 80.0.
  for (int T = 0; T <= 4; ++T) {
    const double Ns = Max * T / 4;
    S += "<text x=\"" + Fixed(X(Ns), 1) + "\" y=\"" + Fixed(AxisY + 14, 0) +
         "\" text-anchor=\"middle\" class=\"tick\">" + Fixed(Ns, 1) + "</text>\n";
  }
  S += "<text x=\"" + Fixed(LabelWidth + PlotWidth + 30, 0) + "\" y=\"" + Fixed(AxisY + 14, 0) +
       "\" class=\"tick\">ns/block</text>\n</svg>\n";
  return S;
}

// One function for both accuracy tables: OnData picks the figures for the data file, otherwise the
// worst ones of the procedure. The result is empty when no cell has the figures asked for, so the
// page shows no bare heading.
std::string AccuracyTable(const TReportData& D, bool OnData) {
  bool Any = false;
  for (const auto& [Key, C] : D.Cells)
    if (C.Accuracy && (!OnData || C.Accuracy->Data)) Any = true;
  if (!Any) return "";
  const auto& Columns = LimitColumns();
  std::string H = OnData ? "<h2>Accuracy on the benchmark data file</h2>\n"
                         : "<h2>Accuracy (IEEE 1180 procedure, worst of the six runs)</h2>\n";
  H += "<table class=\"accuracy\"><thead><tr><th rowspan=\"2\">Kernel</th>";
  // Must equal the number of columns written per machine below, as the headings and the "n/a"
  // cells span it: the five limits, and for the procedure also the "zero" column, six in all.
  const size_t PerMachine = Columns.size() + (OnData ? 0 : 1);
  for (const TReportMachine& M : D.Machines)
    H += "<th colspan=\"" + std::to_string(PerMachine) + "\">" + HtmlEscape(M.Label) + "</th>";
  H += "</tr><tr>";
  for (size_t Mi = 0; Mi < D.Machines.size(); ++Mi) {
    // Limits get four decimals so that 0.0015 shows in full; the peak's limit prints as "1".
    for (const TLimitColumn& Col : Columns)
      H += std::string("<th>") + Col.Title + " &le; " +
           Fixed(Col.Limit, Col.Decimals == 0 ? 0 : 4) + "</th>";
    if (!OnData) H += "<th>zero</th>";
  }
  H += "</tr></thead><tbody>\n";
  for (size_t Ki = 0; Ki < D.Kernels.size(); ++Ki) {
    H += "<tr><td class=\"name\">" + HtmlEscape(D.Kernels[Ki]) + "</td>";
    for (size_t Mi = 0; Mi < D.Machines.size(); ++Mi) {
      const TReportCell* C = Cell(D, Ki, Mi);
      // Stays null when the cell is missing, has no accuracy record or, with OnData, has no
      // figures for the data file. One "n/a" then fills the machine's whole span.
      const TAccuracyFiguresRecord* F = nullptr;
      if (C && C->Accuracy)
        F = OnData ? (C->Accuracy->Data ? &*C->Accuracy->Data : nullptr) : &C->Accuracy->Worst;
      if (!F) {
        H += "<td class=\"none\" colspan=\"" + std::to_string(PerMachine) + "\">n/a</td>";
        continue;
      }
      for (const TLimitColumn& Col : Columns) {
        // The limit is tested on the unrounded value: a mean of 0.001504 prints as 0.00150 and is
        // still marked "bad". A NaN fails the comparison and is marked "bad" too.
        const double V = Col.Figure(*F);
        H += std::string("<td class=\"") + (V <= Col.Limit ? "ok" : "bad") + "\">" +
             Fixed(V, Col.Decimals) + "</td>";
      }
      // C can't be null here, because F was set only from an existing cell.
      if (!OnData)
        H += std::string("<td class=\"") + (C->Accuracy->AllZeroPassed ? "ok\">yes" : "bad\">no") +
             "</td>";
    }
    H += "</tr>\n";
  }
  return H + "</tbody></table>\n";
}

// The cell's samples: the repeated timing's, else a benchmark's single ns/block.
std::vector<double> Samples(const TReportCell& C) {
  if (C.Timing) return C.Timing->NsPerBlock;
  if (C.NsPerBlock) return {*C.NsPerBlock};
  return {};
}

// Compared with the kernel names in the records character by character; it also becomes the row's
// name when AddReferenceFromSpeedups has to add the reference.
constexpr const char* ReferenceName = "InverseDCT_Ref_Pas_1_a";

// A timing that timed the reference only as its yardstick keeps it out of the record, but each
// kernel's speed-up says what it took there: the reference's median is the speed-up times the
// kernel's. So the reference gets its bar on every machine where a kernel has a speed-up.
void AddReferenceFromSpeedups(TReportData& D) {
  for (size_t Mi = 0; Mi < D.Machines.size(); ++Mi) {
    // Searched again for each machine, since the push_back below may have added the reference or
    // moved the vector's storage. If the name is absent, Ri equals the size of the list, which is
    // the index push_back will give it.
    const auto Ref = std::find(D.Kernels.begin(), D.Kernels.end(), ReferenceName);
    const size_t Ri = static_cast<size_t>(Ref - D.Kernels.begin());
    // A reference with a time of its own on this machine is left as it is.
    if (const TReportCell* R = Ref == D.Kernels.end() ? nullptr : Cell(D, Ri, Mi);
        R && (R->Timing || R->NsPerBlock))
      continue;
    std::optional<double> Ns;
    for (const auto& [Key, C] : D.Cells)
      if (Key.second == Mi && C.Speedup && C.NsPerBlock && C.Passed != false) {
        // A kernel at 50 ns with a speed-up of 4 puts the reference at 200 ns. The first suitable
        // cell in key order decides, which is the kernel with the lowest index; known failures are
        // passed over.
        Ns = C.Speedup->Value * *C.NsPerBlock;
        break;
      }
    if (!Ns) continue;
    if (Ref == D.Kernels.end()) D.Kernels.push_back(ReferenceName);
    // Creates the cell if needed, or adds the time to one that held only other figures. This
    // happens after the loop over D.Cells has ended.
    TReportCell& R = D.Cells[{Ri, Mi}];
    R.NsPerBlock = Ns;
    R.TimeFromSpeedups = true;
  }
}

// Recomputes speed-ups from the samples, comparing a kernel only with the reference on the same
// machine. The reference's own cell takes part too, measured against itself.
void AddSpeedups(TReportData& D) {
  const auto Ref = std::find(D.Kernels.begin(), D.Kernels.end(), ReferenceName);
  if (Ref == D.Kernels.end()) return;
  const size_t Ri = static_cast<size_t>(Ref - D.Kernels.begin());
  for (auto& [Key, C] : D.Cells) {
    const TReportCell* R = Cell(D, Ri, Key.second);
    if (!R || C.Passed == false) continue;
    // A figure taken from the record is overwritten only when SpeedUpOver returns a result;
    // otherwise it stays.
    if (const std::optional<TSpeedUp> S = SpeedUpOver(Samples(C), Samples(*R))) C.Speedup = S;
  }
}

// Ranks each machine by itself, and only kernels with repeated timings; a lone ns/block figure
// gets no rank.
void AddRanks(TReportData& D) {
  for (size_t Mi = 0; Mi < D.Machines.size(); ++Mi) {
    // Timed and Timings run in parallel, so an index into one fits the other. The pointers stay
    // good because nothing is inserted into D.Cells while they are in use.
    std::vector<TReportCell*> Timed;
    std::vector<std::vector<double>> Timings;
    for (auto& [Key, C] : D.Cells)
      if (Key.second == Mi && C.Timing) {
        Timed.push_back(&C);
        Timings.push_back(C.Timing->NsPerBlock);
      }
    const TRanking Ranking = RankByMedian(Timings);
    const std::vector<int> Ranks = RankNumbers(Ranking);
    // Ranks follows the order of Ranking.Entries, not that of the cells; Index leads back to the
    // cell an entry came from.
    for (size_t I = 0; I < Ranks.size(); ++I) Timed[Ranking.Entries[I].Index]->Rank = Ranks[I];
  }
}

// Orders kernels by their best speed-up on any machine. Cells are keyed by kernel index, so they
// have to be rebuilt under the new numbers together with the list of names.
void SortBySpeedup(TReportData& D) {
  std::vector<std::pair<double, size_t>> Best;  // (-best speed-up or +inf, old index)
  for (size_t Ki = 0; Ki < D.Kernels.size(); ++Ki) {
    double B = 0;
    for (size_t Mi = 0; Mi < D.Machines.size(); ++Mi)
      if (const TReportCell* C = Cell(D, Ki, Mi); C && C->Speedup && C->Passed != false)
        B = std::max(B, C->Speedup->Value);
    // Negated so that an ascending sort puts the fastest first; a kernel without a speed-up gets
    // 0, which comes after the negative keys. Speed-ups of 3, none and 5 give -3, 0 and -5, hence
    // the order third, first, second.
    Best.push_back({B > 0 ? -B : 0, Ki});
  }
  // Stability keeps kernels with equal keys, among them those without a speed-up, in their earlier
  // order.
  std::stable_sort(Best.begin(), Best.end(),
                   [](const auto& A, const auto& B) { return A.first < B.first; });
  std::vector<std::string> Kernels;
  std::map<std::pair<size_t, size_t>, TReportCell> Cells;
  for (size_t New = 0; New < Best.size(); ++New) {
    Kernels.push_back(D.Kernels[Best[New].second]);
    for (size_t Mi = 0; Mi < D.Machines.size(); ++Mi)
      if (const TReportCell* C = Cell(D, Best[New].second, Mi)) Cells[{New, Mi}] = *C;
  }
  D.Kernels = std::move(Kernels);
  D.Cells = std::move(Cells);
}

// Joins the warnings with "; " to fit one table cell; empty when there are none.
std::string Warnings(const TReportRun& R) {
  std::string W;
  for (const std::string& Text : R.Warnings) W += (W.empty() ? "" : "; ") + Text;
  return W;
}

}  // namespace

TReportData CollectReport(const std::vector<TRunResult>& Runs) {
  TReportData D;
  std::map<std::string, size_t> MachineIndex, KernelIndex;
  std::map<std::string, int> HostCount;
  for (const TRunResult& Run : Runs) {
    const std::string Key = MachineKey(Run.Machine);
    // The index offered is the position the machine will take if it is new; for a known key
    // try_emplace leaves the stored one alone.
    auto [It, New] = MachineIndex.try_emplace(Key, D.Machines.size());
    if (New) {
      // The program shown for a machine is that of its first run; later runs only raise the count.
      // HostCount counts distinct machines per host name, not runs.
      D.Machines.push_back({Run.Machine.HostName, Run.Machine, Run.Program, 0});
      ++HostCount[Run.Machine.HostName];
    }
    const size_t Mi = It->second;
    ++D.Machines[Mi].Runs;
    TReportRun History{Mi, Run.Time, RunKind(Run), Run.Program.Version, Run.Kernels.size(), 0, {}};
    // Adds one for each known failure; a kernel without a verdict isn't counted.
    for (const TKernelResult& K : Run.Kernels) History.Failed += K.Passed == false;
    if (Run.Timing) History.Warnings = Run.Timing->Warnings;
    D.History.push_back(History);
    // Path and hash must both match to count as the same file, so a plug-in rebuilt under the same
    // path is listed once per content.
    for (const TPluginFileInfo& P : Run.PluginFiles)
      if (std::none_of(D.PluginFiles.begin(), D.PluginFiles.end(), [&](const TPluginFileInfo& Q) {
            return Q.Path == P.Path && Q.Sha256 == P.Sha256;
          }))
        D.PluginFiles.push_back(P);
    for (const TKernelResult& K : Run.Kernels) {
      auto [KIt, KNew] = KernelIndex.try_emplace(K.Name, D.Kernels.size());
      if (KNew) D.Kernels.push_back(K.Name);
      TReportCell& C = D.Cells[{KIt->second, Mi}];
      // Later runs override earlier ones, field by field.
      if (K.Passed) {
        C.Passed = K.Passed;
        C.FailedTest = K.FailedTest;
        C.Reason = K.Reason;
      }
      if (K.Score) C.Score = K.Score;
      if (K.NsPerBlock) C.NsPerBlock = K.NsPerBlock;
      if (K.Timing) C.Timing = K.Timing;
      if (K.Accuracy) C.Accuracy = K.Accuracy;
      if (K.Conformance) C.Conformance = K.Conformance;
      // Provisional, without an interval: AddReferenceFromSpeedups works from it, and AddSpeedups
      // replaces it where the samples allow.
      if (K.SpeedupVsReference) C.Speedup = TSpeedUp{*K.SpeedupVsReference, {}, {}};
    }
  }
  // The order matters: the reference's time comes from the recorded speed-ups before AddSpeedups
  // overwrites them, and sorting comes last because it needs the final speed-ups and changes the
  // kernel indices.
  AddReferenceFromSpeedups(D);
  AddSpeedups(D);
  AddRanks(D);
  SortBySpeedup(D);
  // Done after all runs are read, as only then is it known whether a host name stands for more
  // than one machine.
  for (TReportMachine& M : D.Machines)
    if (HostCount[M.Info.HostName] > 1)
      M.Label = M.Info.HostName + " (" +
                (M.Info.Cpu.Brand.empty() ? M.Info.Cpu.VendorId : M.Info.Cpu.Brand) + ")";
  return D;
}

// Writes the tables one after another; the blank line before each heading row ends the previous
// table. The column separator row needs one entry for the kernel and one per machine.
std::string MarkdownReport(const TReportData& D) {
  std::string Md = "| Kernel |";
  for (const TReportMachine& M : D.Machines) Md += " " + MarkdownEscape(M.Label) + " |";
  Md += "\n|---|";
  for (size_t I = 0; I < D.Machines.size(); ++I) Md += "---|";
  Md += "\n";
  for (size_t Ki = 0; Ki < D.Kernels.size(); ++Ki) {
    Md += "| " + MarkdownEscape(D.Kernels[Ki]) + " |";
    for (size_t Mi = 0; Mi < D.Machines.size(); ++Mi)
      Md += " " + MarkdownEscape(CellText(Cell(D, Ki, Mi))) + " |";
    Md += "\n";
  }
  Md += "\nns/block: median [95% confidence interval] where the runs were repeated.\n\n";
  Md += "| Machine | CPU | OS | Program |\n|---|---|---|---|\n";
  for (const TReportMachine& M : D.Machines)
    Md += "| " + MarkdownEscape(M.Label) + " | " + MarkdownEscape(CpuText(M.Info)) + " | " +
          MarkdownEscape(M.Info.OS) + " | " +
          MarkdownEscape(M.Program.Name + " " + M.Program.Version + ", " +
                         M.Program.Build.Compiler + " " + M.Program.Build.BuildType) +
          " |\n";
  Md +=
      "\n| Run | Machine | Kind | Version | Kernels | Failed | Timing warnings |\n"
      "|---|---|---|---|---|---|---|\n";
  // R.Machine can still index D.Machines because sorting renumbers kernels only.
  for (const TReportRun& R : D.History)
    Md += "| " + MarkdownEscape(R.Time) + " | " + MarkdownEscape(D.Machines[R.Machine].Label) +
          " | " + MarkdownEscape(R.Kind) + " | " + MarkdownEscape(R.ProgramVersion) + " | " +
          std::to_string(R.Kernels) + " | " + std::to_string(R.Failed) + " | " +
          MarkdownEscape(Warnings(R)) + " |\n";
  if (!D.PluginFiles.empty()) {
    Md += "\n| Plug-in file | SHA-256 |\n|---|---|\n";
    for (const TPluginFileInfo& P : D.PluginFiles)
      Md += "| " + MarkdownEscape(P.Path) + " | " + MarkdownEscape(P.Sha256) + " |\n";
  }
  return Md;
}

// Builds the page as one string, with the style sheet inline. Text from the records goes through
// HtmlEscape before it is added, and new output must do the same.
std::string HtmlReport(const TReportData& D) {
  std::string H =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      // Nothing may be fetched and nothing run, whatever the files held.
      "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
      std::string(RESULTSPAGEPOLICY) +
      "\">\n"
      "<title>Trelvik results</title>\n<style>\n"
      "body{font-family:sans-serif;margin:20px;color:#222}\n"
      "table{border-collapse:collapse;margin:8px 0 20px}\n"
      "th,td{border:1px solid #bbb;padding:3px 7px;font-size:13px;text-align:right}\n"
      "td.name,th:first-child{text-align:left;font-family:monospace}\n"
      "td.ok{background:#c8f0c8}td.bad{background:#f6c0c0}td.none{color:#888;text-align:center}\n"
      ".machines{display:flex;gap:16px;flex-wrap:wrap}\n"
      ".machine{border:1px solid #bbb;border-top:6px solid;padding:8px 12px;flex:1 1 0;"
      "min-width:260px;font-size:13px}\n"
      ".machine dt{font-weight:bold}.machine dd{margin:0 0 4px 0}\n"
      "svg text{font-size:12px}svg .kernel{font-family:monospace}\n"
      "svg .ci{stroke:#000;stroke-width:1.5;fill:none}svg .axis{stroke:#444}\n"
      "</style></head><body>\n<h1>Trelvik results</h1>\n<h2>Machines</h2>\n"
      "<div class=\"machines\">\n";
  for (size_t Mi = 0; Mi < D.Machines.size(); ++Mi) {
    const TReportMachine& M = D.Machines[Mi];
    H += std::string("<div class=\"machine\" style=\"border-top-color:") +
         MachineColours[Mi % MachineColours.size()] + "\"><h3>" + HtmlEscape(M.Label) + "</h3><dl>";
    // The loop below escapes the values, so they are put together raw here; the terms are literals
    // and are written as they are.
    const std::pair<const char*, std::string> Rows[] = {
        {"CPU", CpuText(M.Info)},
        {"Signature", M.Info.Cpu.VendorId + ", family " + std::to_string(M.Info.Cpu.Family) +
                          ", model " + std::to_string(M.Info.Cpu.Model) + ", stepping " +
                          std::to_string(M.Info.Cpu.Stepping)},
        {"OS", M.Info.OS + ", kernel " + M.Info.KernelVersion},
        {"Program", M.Program.Name + " " + M.Program.Version + ", " + M.Program.Build.Compiler +
                        " " + M.Program.Build.CompilerSettings + ", " + M.Program.Build.BuildType},
        {"Runs", std::to_string(M.Runs)},
    };
    for (const auto& [Term, Value] : Rows)
      H += std::string("<dt>") + Term + "</dt><dd>" + HtmlEscape(Value) + "</dd>";
    H += "</dl></div>\n";
  }
  H += "</div>\n<h2>Results</h2>\n<table class=\"results\"><thead><tr><th>Kernel</th>";
  for (const TReportMachine& M : D.Machines) H += "<th>" + HtmlEscape(M.Label) + "</th>";
  H += "</tr></thead><tbody>\n";
  for (size_t Ki = 0; Ki < D.Kernels.size(); ++Ki) {
    H += "<tr><td class=\"name\">" + HtmlEscape(D.Kernels[Ki]) + "</td>";
    for (size_t Mi = 0; Mi < D.Machines.size(); ++Mi) {
      const TReportCell* C = Cell(D, Ki, Mi);
      // No class at all without a verdict, so an untested kernel is coloured neither as passed nor
      // as failed.
      const std::string Cls =
          !C || !C->Passed ? "" : (*C->Passed ? " class=\"ok\"" : " class=\"bad\"");
      const std::string Tip =
          C && !C->Reason.empty() ? " title=\"" + HtmlEscape(C->Reason) + "\"" : "";
      H += "<td" + Cls + Tip + ">" + HtmlEscape(CellText(C));
      if (C && !C->Reason.empty()) H += "<br><small>" + HtmlEscape(C->Reason) + "</small>";
      H += "</td>";
    }
    H += "</tr>\n";
  }
  H += "</tbody></table>\n<h2>ns/block per kernel and machine</h2>\n"
       "<p>Bars: the median of repeated timings, or the run's best; whiskers: the 95% confidence "
       "interval of the median where the timing was repeated.</p>\n";
  // Chart returns a short paragraph when there are no times, and AccuracyTable nothing at all when
  // it has no figures, so neither call needs a check here.
  H += Chart(D);
  H += AccuracyTable(D, false);
  H += AccuracyTable(D, true);
  H += "<h2>Runs</h2>\n<table><thead><tr><th>Run</th><th>Machine</th><th>Kind</th>"
       "<th>Version</th><th>Kernels</th><th>Failed</th><th>Timing warnings</th></tr></thead>"
       "<tbody>\n";
  for (const TReportRun& R : D.History)
    H += "<tr><td>" + HtmlEscape(R.Time) + "</td><td>" + HtmlEscape(D.Machines[R.Machine].Label) +
         "</td><td>" + HtmlEscape(R.Kind) + "</td><td>" + HtmlEscape(R.ProgramVersion) +
         "</td><td>" + std::to_string(R.Kernels) + "</td><td>" + std::to_string(R.Failed) +
         "</td><td>" + HtmlEscape(Warnings(R)) + "</td></tr>\n";
  H += "</tbody></table>\n";
  if (!D.PluginFiles.empty()) {
    H += "<h2>Plug-in files</h2>\n<table><thead><tr><th>File</th><th>SHA-256</th></tr></thead>"
         "<tbody>\n";
    for (const TPluginFileInfo& P : D.PluginFiles)
      H += "<tr><td class=\"name\">" + HtmlEscape(P.Path) + "</td><td>" + HtmlEscape(P.Sha256) +
           "</td></tr>\n";
    H += "</tbody></table>\n";
  }
  H += "</body></html>\n";
  return H;
}

}  // namespace trelvik
