/*
 * Compares two lists of runs and renders the result. Latest reduces each side to one figure per
 * kernel name, and both calls add to one shared list of names, which fixes the row order. DiffRuns
 * joins the two maps over that list, so a kernel found on one side only still gets a row.
 * DiffTable turns the rows into text through the Format functions, which write "n/a" for a missing
 * value.
 */
#include "results/RunDiff.h"

#include <cstdio>
#include <map>

#include "benchmark/Statistics.h"
#include "results/TextEscape.h"

namespace trelvik {
namespace {

struct TFigure {
  std::optional<double> Ns;
  std::vector<double> Samples;
};

std::map<std::string, TFigure> Latest(const std::vector<TRunResult>& Runs,
                                      std::vector<std::string>& Order) {
  std::map<std::string, TFigure> Out;
  for (const TRunResult& Run : Runs)
    for (const TKernelResult& K : Run.Kernels) {
      TFigure F;
      if (K.Timing) {
        F.Ns = K.Timing->MedianNs;
        F.Samples = K.Timing->NsPerBlock;
      } else if (K.NsPerBlock) {
        F.Ns = K.NsPerBlock;
      } else {
        // A run without a figure leaves the kernel's earlier one standing; a kernel with none in
        // any run never reaches Order.
        continue;
      }
      bool Known = false;
      for (const std::string& N : Order) Known = Known || N == K.Name;
      if (!Known) Order.push_back(K.Name);
      // Replaces the whole figure: a later run with only ns/block also drops the earlier samples,
      // so that kernel gets no p.
      Out[K.Name] = F;
    }
  return Out;
}

std::string Printf(const char* Format, double Value) {
  char Text[64];
  std::snprintf(Text, sizeof Text, Format, Value);
  return Text;
}

}  // namespace

std::vector<TKernelChange> DiffRuns(const std::vector<TRunResult>& Old,
                                    const std::vector<TRunResult>& New, double Alpha) {
  std::vector<std::string> Order;
  const std::map<std::string, TFigure> A = Latest(Old, Order);
  const std::map<std::string, TFigure> B = Latest(New, Order);
  std::vector<TKernelChange> Out;
  for (const std::string& Name : Order) {
    TKernelChange C;
    C.Name = Name;
    const auto OldIt = A.find(Name);
    const auto NewIt = B.find(Name);
    if (OldIt != A.end()) C.OldNs = OldIt->second.Ns;
    if (NewIt != B.end()) C.NewNs = NewIt->second.Ns;
    // The change stays empty for an old value of zero, which cannot be divided by. From 20 to 25
    // ns it is (25 - 20) / 20 * 100 = 25.
    if (C.OldNs && C.NewNs && *C.OldNs > 0)
      C.ChangePercent = (*C.NewNs - *C.OldNs) / *C.OldNs * 100;
    if (OldIt != A.end() && NewIt != B.end() && !OldIt->second.Samples.empty() &&
        !NewIt->second.Samples.empty()) {
      C.P = MannWhitneyU(OldIt->second.Samples, NewIt->second.Samples).P;
      C.Significant = *C.P < Alpha;
    }
    Out.push_back(C);
  }
  return Out;
}

std::string FormatNs(const std::optional<double>& Ns) {
  return Ns ? Printf("%.2f", *Ns) : "n/a";
}

std::string FormatChange(const TKernelChange& C) {
  if (!C.ChangePercent) return "n/a";
  // The "~" needs a p: a change with no test behind it carries no mark.
  return Printf("%+.1f%%", *C.ChangePercent) + (C.P && !C.Significant ? " ~" : "");
}

std::string FormatP(const std::optional<double>& P) {
  return P ? Printf("%.2g", *P) : "n/a";
}

std::string DiffTable(const std::vector<TKernelChange>& Changes, bool Markdown) {
  std::string Out;
  if (Markdown) {
    Out = "| Kernel | Old ns/block | New ns/block | Change | p |\n|---|---:|---:|---:|---:|\n";
    for (const TKernelChange& C : Changes)
      Out += "| " + MarkdownEscape(C.Name) + " | " + FormatNs(C.OldNs) + " | " + FormatNs(C.NewNs) +
             " | " + FormatChange(C) + " | " + FormatP(C.P) + " |\n";
    return Out;
  }
  char Line[512];
  std::snprintf(Line, sizeof Line, "%-40s %12s %12s %10s %8s\n", "kernel", "old ns", "new ns",
                "change", "p");
  Out = Line;
  for (const TKernelChange& C : Changes) {
    // A name from a plug-in may hold anything; on a terminal it is shown without its controls.
    std::string Name;
    // Without the cast, where char is signed, UTF-8 bytes from 0x80 up would be negative and turn
    // into "?".
    for (const char Ch : C.Name) Name += static_cast<unsigned char>(Ch) < 0x20 ? '?' : Ch;
    std::snprintf(Line, sizeof Line, "%-40s %12s %12s %10s %8s\n", Name.c_str(),
                  FormatNs(C.OldNs).c_str(), FormatNs(C.NewNs).c_str(), FormatChange(C).c_str(),
                  FormatP(C.P).c_str());
    Out += Line;
  }
  return Out;
}

}  // namespace trelvik
