/*
 * Builds the server's HTML pages as strings from views that are already computed; nothing here
 * queries the database. Each page function assembles a body from small cell, link and table
 * helpers and passes it to HtmlPage, which adds the head, styles and title. Helpers return
 * finished markup, so text is escaped where it enters a cell and not again later. The leaderboard
 * and the machine page share EntryTable and first collect the look-alike names of their lists, so
 * that one set of marks serves all tables of a page.
 */
#include "server/Pages.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "results/TextEscape.h"
#include "server/Api.h"
#include "server/NameDisplay.h"

namespace trelvik {
namespace {

std::string Fixed(double V, int Decimals) {
  char Text[64];
  std::snprintf(Text, sizeof Text, "%.*f", Decimals, V);
  return Text;
}

// A missing value becomes an empty cell, so it cannot be mistaken for a measured 0.
std::string Opt(const std::optional<double>& V, int Decimals) {
  return V ? Fixed(*V, Decimals) : "";
}

}  // namespace

// Title is plain text and is escaped here. Body is markup and goes in as it stands, so callers
// must have escaped the text inside it.
std::string HtmlPage(const std::string& Title, const std::string& Body) {
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
         std::string(RESULTSPAGEPOLICY) + "\">\n<title>" + HtmlEscape(Title) +
         "</title>\n<style>\n"
         "body{font-family:sans-serif;margin:20px;color:#222}\n"
         "table{border-collapse:collapse;margin:8px 0 20px}\n"
         "th,td{border:1px solid #bbb;padding:3px 7px;font-size:13px;text-align:right}\n"
         "td.name,th:first-child{text-align:left;font-family:monospace}\n"
         "td.ok{background:#c8f0c8}td.bad{background:#f6c0c0}tr.untrusted{color:#777}\n"
         "svg text{font-size:11px}\n"
         "td.name{max-width:36em;overflow-wrap:anywhere}span.sha{color:#555;font-size:11px}\n"
         "</style></head><body>\n<p><a href=\"/\">Leaderboard</a></p>\n<h1>" +
         HtmlEscape(Title) + "</h1>\n" + Body + "</body></html>\n";
}

namespace {

// The link goes by Id, not by name, so two kernels of the same name lead to different pages.
// NameHtml does its own escaping and cuts long names.
std::string KernelLink(const std::string& Id, const std::string& Name) {
  return "<a href=\"/kernels/" + HtmlEscape(UrlEncode(Id)) + "\">" + NameHtml(Name) + "</a>";
}

// The kernels' names that look like another kernel's on the same page.
std::set<std::string> LookAlikes(const std::vector<const std::vector<TBoardEntry>*>& Lists) {
  // All lists are compared together: a ranked name that resembles an unranked one is marked in
  // both tables. The kernel's key serves as the id, so the same kernel listed under two classes
  // does not clash with itself.
  std::vector<std::pair<std::string, std::string>> Names;
  for (const std::vector<TBoardEntry>* L : Lists)
    for (const TBoardEntry& E : *L) Names.emplace_back(E.Kernel, E.KernelKey);
  return LookAlikeSkeletons(Names);
}

// A name that looks like another is told apart by its SHA-256: a plug-in's file's, a built-in's
// identity's.
std::string KernelCell(const TBoardEntry& E, const std::set<std::string>& LookAlike) {
  std::string H = KernelLink(E.KernelId, E.Kernel);
  // LookAlike holds skeletons, not names, so the name is reduced the same way before the lookup.
  // Only the first 16 characters of a plug-in's hash are shown.
  if (LookAlike.count(NameSkeleton(E.Kernel)))
    H += " <span class=\"sha\">SHA-256 " +
         HtmlEscape(E.PluginSha256.empty() ? E.KernelId : E.PluginSha256.substr(0, 16)) + "</span>";
  return H;
}

std::string MachineLink(const std::string& Id, const std::string& Label) {
  return "<a href=\"/machines/" + HtmlEscape(UrlEncode(Id)) + "\">" + HtmlEscape(Label) + "</a>";
}

std::string RecordLink(int64_t Run) {
  // Run 0 stands for no record and gives no link.
  if (!Run) return "";
  return "<a href=\"" + RunRecordPath(Run) + "\">record " + std::to_string(Run) + "</a>";
}

std::string Mark(bool Yes) {
  return Yes ? "<td class=\"ok\">yes</td>" : "<td class=\"bad\">no</td>";
}

// Gives "12.34 [12.10, 12.60]" when both bounds are known, the middle value alone when either is
// missing, and nothing without a middle value.
std::string Interval(const std::optional<double>& Mid, const std::optional<double>& Low,
                     const std::optional<double>& High, int Decimals) {
  if (!Mid) return "";
  std::string T = Fixed(*Mid, Decimals);
  if (Low && High) T += " [" + Fixed(*Low, Decimals) + ", " + Fixed(*High, Decimals) + "]";
  return T;
}

std::string SpeedUpText(const std::optional<TSpeedUp>& S) {
  return S ? HtmlEscape(FormatSpeedUp(*S)) : "";
}

// Each machine of an entry: the machine, who uploaded its figures, the records they come from.
std::string MachinesCell(const TBoardEntry& E, bool WithSpeedUp) {
  std::string H;
  for (const TMachineFigure& M : E.Machines) {
    if (!H.empty()) H += "<br>";
    H += MachineLink(M.MachineId, M.Brand + " (" + M.MachineId + ")") + " by " +
         HtmlEscape(M.Uploader) + (M.Trusted ? "" : " (untrusted)");
    // Figures per machine are added only where an entry has several machines; with one, the row's
    // speed-up cell stands alone.
    if (WithSpeedUp && E.Machines.size() > 1 && M.Speedup) H += ": " + SpeedUpText(M.Speedup);
    if (M.RunId) H += ", " + RecordLink(M.RunId);
    // The reference's record is linked only when the reference was timed in another record than
    // the kernel.
    if (M.ReferenceRunId && M.ReferenceRunId != M.RunId)
      H += ", reference " + RecordLink(M.ReferenceRunId);
  }
  return H;
}

// Ranked picks one of two layouts: 8 columns with rank and p, or 9 with the median, the score and
// the reason for not ranking. The header and the row loop test it separately, so a column added to
// one must be added at the same place in the other.
std::string EntryTable(const std::vector<TBoardEntry>& Entries, bool Ranked,
                       const std::set<std::string>& LookAlike) {
  std::string H = "<table><thead><tr>";
  if (Ranked) H += "<th>Rank</th>";
  H += "<th>Kernel</th><th>Speed-up [95% interval]</th>";
  if (Ranked) H += "<th>p vs. above</th>";
  if (!Ranked) H += "<th>Median ns/block [95% interval]</th><th>Score</th>";
  H += "<th>Validation</th><th>Conformance</th><th>Checked timing</th><th>Machines, uploaders "
       "and records</th>";
  if (!Ranked) H += "<th>Not ranked because</th>";
  H += "</tr></thead><tbody>\n";
  for (const TBoardEntry& E : Entries) {
    H += E.Trusted ? "<tr>" : "<tr class=\"untrusted\">";
    if (Ranked)
      H += "<td>" + std::to_string(E.Rank) + (E.TieWithPrevious ? " (tie)" : "") + "</td>";
    H += "<td class=\"name\">" + KernelCell(E, LookAlike) + "</td><td>" + SpeedUpText(E.Speedup) +
         "</td>";
    if (Ranked) {
      H += "<td>" + (E.P ? FormatP(E.P) : std::string());
      if (!E.TieReason.empty()) H += " (" + HtmlEscape(E.TieReason) + ")";
      H += "</td>";
    } else {
      // An unranked row shows the figures of its first machine, so it must have at least one: at()
      // throws on an empty list.
      const TMachineFigure& M = E.Machines.at(0);
      H +=
          "<td>" + Interval(M.MedianNs, M.Low, M.High, 2) + "</td><td>" + Opt(M.Score, 0) + "</td>";
    }
    H += Mark(E.Validated) + Mark(E.Conformant) + Mark(E.Checked) + "<td>" +
         MachinesCell(E, Ranked) + "</td>";
    if (!Ranked) H += "<td>" + HtmlEscape(E.Why) + "</td>";
    H += "</tr>\n";
  }
  return H + "</tbody></table>\n";
}

// Each machine's line of medians over its runs, oldest left.
std::string HistoryChart(const std::vector<THistoryPoint>& History) {
  // Keeps pointers into History, which must outlive them. Points with neither a median nor a
  // ns/block figure are left out, so the x positions count timed runs only.
  std::vector<const THistoryPoint*> Timed;
  for (const THistoryPoint& P : History)
    if (P.MedianNs || P.NsPerBlock) Timed.push_back(&P);
  if (Timed.empty()) return "<p>No timings yet.</p>\n";
  // The scale comes from trusted points where there are any: an untrusted figure, however large,
  // is drawn at the top instead of squashing the others.
  const bool AnyTrusted =
      std::any_of(Timed.begin(), Timed.end(), [](const THistoryPoint* P) { return P->Trusted; });
  double Max = 0;
  // The upper end of the interval is preferred to the median, so the scale leaves room for the
  // interval even though only the median is drawn.
  for (const THistoryPoint* P : Timed)
    if (P->Trusted || !AnyTrusted)
      Max = std::max(Max, P->High.value_or(P->MedianNs.value_or(P->NsPerBlock.value_or(0))));
  // Y divides by Max, so it must be above 0.
  if (Max <= 0) Max = 1;
  // The plot area, with room for the axes' labels on the left and below.
  constexpr double Width = 680, Left = 70, Right = 670, Top = 14, Bottom = 200;
  // Points spread evenly over the width less a margin of 5 on each side. Three runs give a step of
  // (670 - 70 - 10) / 2 = 295 and stand at x = 75, 370 and 665; a single run has step 0 and stands
  // at 75.
  const double Step =
      Timed.size() > 1 ? (Right - Left - 10) / static_cast<double>(Timed.size() - 1) : 0;
  static const char* const Colours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e",
                                        "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};
  constexpr size_t ColourCount = sizeof Colours / sizeof Colours[0];
  std::map<std::string, size_t> Colour;
  std::vector<std::string> Machines;  // in the order of their first point
  // Colour.size() is read before the insertion, so each machine gets the number of machines seen
  // before it. That equals its index in Machines, which is why the legend can colour by index and
  // still match the points.
  for (const THistoryPoint* P : Timed)
    if (Colour.try_emplace(P->MachineId, Colour.size()).second) Machines.push_back(P->MachineId);
  const double LegendTop = Bottom + 40;
  // Each machine adds a legend line of 16: two machines make the picture 240 + 32 + 4 = 276 high.
  const double Height = LegendTop + 16 * static_cast<double>(Machines.size()) + 4;
  // SVG's y grows downwards, so larger values get smaller coordinates. With Max at 8, a value of 2
  // lands at 200 - 2 / 8 * 186 = 153.5; a value above Max is held at the top, 14.
  const auto Y = [&](double V) { return Bottom - std::min(V, Max) / Max * (Bottom - Top); };
  std::string S = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Fixed(Width, 0) +
                  "\" height=\"" + Fixed(Height, 0) +
                  "\" role=\"img\" aria-label=\"median ns per block of each run, by machine\">\n";
  // The axes: ns/block upwards from 0, the runs in the order stored to the right.
  S += "<line x1=\"70\" y1=\"200\" x2=\"670\" y2=\"200\" stroke=\"#444\"/>"
       "<line x1=\"70\" y1=\"14\" x2=\"70\" y2=\"200\" stroke=\"#444\"/>\n";
  // Five ticks from 0 to Max. A scale below 10 gets two decimals so that neighbouring labels stay
  // distinct: Max 8 gives 2.00, 4.00 and so on, Max 40 gives 10.0, 20.0.
  for (const double Fraction : {0.0, 0.25, 0.5, 0.75, 1.0}) {
    const double V = Max * Fraction, At = Y(V);
    S += "<line x1=\"66\" y1=\"" + Fixed(At, 1) + "\" x2=\"70\" y2=\"" + Fixed(At, 1) +
         "\" stroke=\"#444\"/><text x=\"62\" y=\"" + Fixed(At + 4, 1) + "\" text-anchor=\"end\">" +
         Fixed(V, Max < 10 ? 2 : 1) + "</text>\n";
  }
  // The axis lines and titles carry the plot area's numbers as text: 107 is the middle of 14 and
  // 200, and 370 the middle of 70 and 670. They have to change together with Left, Right, Top and
  // Bottom.
  S += "<text x=\"14\" y=\"107\" transform=\"rotate(-90 14 107)\" text-anchor=\"middle\">"
       "median ns/block</text>\n";
  // Only the first and last timed runs are labelled; the runs between are named in their points'
  // tooltips.
  S += "<text x=\"" + Fixed(Left, 0) + "\" y=\"214\">run " + std::to_string(Timed.front()->RunId) +
       "</text><text x=\"" + Fixed(Right, 0) + "\" y=\"214\" text-anchor=\"end\">run " +
       std::to_string(Timed.back()->RunId) +
       "</text>\n<text x=\"370\" y=\"228\" "
       "text-anchor=\"middle\">runs in the order stored (oldest left)</text>\n";
  for (size_t I = 0; I < Timed.size(); ++I) {
    const THistoryPoint& P = *Timed[I];
    const double V = P.MedianNs.value_or(P.NsPerBlock.value_or(0));
    const double X = Left + 5 + Step * static_cast<double>(I);
    // The tooltip shows the true value V, even where Y has held the point at the top of the chart.
    S += "<circle cx=\"" + Fixed(X, 1) + "\" cy=\"" + Fixed(Y(V), 1) + "\" r=\"4\" fill=\"" +
         Colours[Colour.at(P.MachineId) % ColourCount] + "\"><title>run " +
         std::to_string(P.RunId) + ", " + HtmlEscape(P.MachineId) + ", " +
         HtmlEscape(P.ProgramVersion) + ": " + Fixed(V, 2) + " ns</title></circle>\n";
  }
  // The legend: each machine's colour (colours repeat after ten machines).
  for (size_t M = 0; M < Machines.size(); ++M) {
    const double At = LegendTop + 16 * static_cast<double>(M);
    S += "<circle cx=\"76\" cy=\"" + Fixed(At - 4, 1) + "\" r=\"4\" fill=\"" +
         Colours[M % ColourCount] + "\"/><text x=\"86\" y=\"" + Fixed(At, 1) +
         "\" class=\"legend\">machine " + HtmlEscape(Machines[M]) + "</text>\n";
  }
  return S + "</svg>\n";
}

}  // namespace

// Percent-encodes all but the unreserved characters of a URL, byte by byte, so a slash in an id
// becomes %2F and stays within one path segment. A UTF-8 character becomes one escape per byte.
std::string UrlEncode(const std::string& Text) {
  static const char Hex[] = "0123456789ABCDEF";
  std::string Out;
  for (const char Ch : Text) {
    // Without the cast a byte above 127 could be negative where char is signed, and the shift
    // below would index before Hex.
    const auto U = static_cast<unsigned char>(Ch);
    if ((U >= 'a' && U <= 'z') || (U >= 'A' && U <= 'Z') || (U >= '0' && U <= '9') || U == '-' ||
        U == '.' || U == '_' || U == '~') {
      Out += Ch;
    } else {
      Out += '%';
      Out += Hex[U >> 4];
      Out += Hex[U & 15];
    }
  }
  return Out;
}

namespace {

std::string PageLink(size_t Page, const std::string& Text) {
  return "<a href=\"/?page=" + std::to_string(Page) + "\">" + HtmlEscape(Text) + "</a>";
}

// Where a list's rows of this page stand in the whole list, when the whole does not fit one page.
std::string Place(const char* What, size_t Shown, size_t Total, const TBoardPage& P) {
  if (Total <= BOARDPAGEROWS) return "";
  // Pages count from 1; a Page of 0 would wrap around in this unsigned subtraction.
  const size_t From = (P.Page - 1) * BOARDPAGEROWS;
  std::string T = "<p class=\"place\">" + std::string(What) + ": ";
  // The lists of a page share one page number but differ in length, so a short list may have run
  // out while another goes on: it then says "no rows" and gets no link. If a page held 100 rows,
  // the second page of a list of 140 would read rows 101 to 140 of 140.
  T += Shown ? "rows " + std::to_string(From + 1) + "&ndash;" + std::to_string(From + Shown)
             : std::string("no rows");
  T += " of " + std::to_string(Total);
  if (From + Shown < Total) T += " (" + PageLink(P.Page + 1, "next rows") + ")";
  return T + ".</p>\n";
}

// Serves both LeaderboardPage overloads. P is null for the unpaged board, which leaves out row
// positions, hidden-row notes and page links. VerifiedHtml is finished markup and is not escaped.
std::string LeaderboardBody(const std::vector<TBoardClass>& Board,
                            const std::vector<TMachineView>& Machines, const TBoardPage* P,
                            const std::string& VerifiedHtml) {
  std::string B = VerifiedHtml + "<h2>Self-reported</h2>\n";
  if (Board.empty()) B += "<p>No records yet.</p>\n";
  // Collected over all classes before any table is built, so look-alikes are marked even when they
  // stand in different classes.
  std::vector<const std::vector<TBoardEntry>*> Lists;
  for (const TBoardClass& C : Board)
    Lists.insert(Lists.end(), {&C.Ranked, &C.OtherData, &C.Unranked});
  const std::set<std::string> LookAlike = LookAlikes(Lists);
  for (const TBoardClass& C : Board) {
    B += "<h3>" + HtmlEscape(C.Target) + "</h3>\n";
    if (C.Ranked.empty())
      B += "<p>No kernel ranks on this class yet.</p>\n";
    else
      B += EntryTable(C.Ranked, true, LookAlike);
    if (!C.OtherData.empty())
      B += "<h4>Other data</h4>\n<p>Timed on data files this server does not know.</p>\n" +
           EntryTable(C.OtherData, true, LookAlike);
    if (!C.Unranked.empty())
      B += "<h4>Not ranked</h4>\n" + EntryTable(C.Unranked, false, LookAlike);
    if (P) {
      // Totals must have an entry for each class shown, or at() throws, with its counts in the
      // order ranked, other data, not ranked.
      const std::vector<size_t>& T = P->Totals.at(C.Target);
      B += Place("Ranked", C.Ranked.size(), T[0], *P) +
           Place("Other data", C.OtherData.size(), T[1], *P) +
           Place("Not ranked", C.Unranked.size(), T[2], *P);
    }
  }
  // Tells the reader that rows were held back, so that a capped list does not pass for the
  // uploader's full one.
  if (P)
    for (const auto& [Uploader, Rows] : P->HiddenRows)
      B += "<p class=\"hidden\">" + std::to_string(Rows) + " more rows of the untrusted uploader " +
           HtmlEscape(Uploader) + " are not shown (at most " + std::to_string(UNTRUSTEDROWSSHOWN) +
           " rows of each).</p>\n";
  B += "<h2>Machines</h2>\n<table><thead><tr><th>Machine</th><th>Uploader</th><th>Class</th>"
       "<th>CPU</th><th>Cores</th><th>OS</th></tr></thead><tbody>\n";
  for (const TMachineView& M : Machines)
    B += "<tr><td class=\"name\">" + MachineLink(M.Id, M.Id) + "</td><td>" +
         HtmlEscape(M.Uploader) + "</td><td>" + HtmlEscape(M.Target) + "</td><td>" +
         HtmlEscape(M.Brand) + "</td><td>" + std::to_string(M.Cores) + "</td><td>" +
         HtmlEscape(M.Os) + "</td></tr>\n";
  B += "</tbody></table>\n";
  if (P) {
    B += Place("Machines", Machines.size(), P->MachineTotal, *P);
    // The previous link is left out on the first page and the next link on the last.
    if (P->Pages > 1) {
      B += "<p class=\"pages\">Page " + std::to_string(P->Page) + " of " + std::to_string(P->Pages);
      if (P->Page > 1) B += " &middot; " + PageLink(P->Page - 1, "previous page");
      if (P->Page < P->Pages) B += " &middot; " + PageLink(P->Page + 1, "next page");
      B += "</p>\n";
    }
  }
  return HtmlPage("Trelvik leaderboard", B);
}

}  // namespace

std::string LeaderboardPage(const std::vector<TBoardClass>& Board,
                            const std::vector<TMachineView>& Machines) {
  return LeaderboardBody(Board, Machines, nullptr, "");
}

std::string LeaderboardPage(const TBoardPage& Page, const std::string& VerifiedHtml) {
  return LeaderboardBody(Page.Classes, Page.Machines, &Page, VerifiedHtml);
}

// The chart and the table both follow the order of K.History, and the chart's caption calls its
// left end the oldest, so the history must come oldest first.
std::string KernelPage(const TKernelView& K) {
  std::string B = "<p>" + HtmlEscape(K.Origin) + " kernel " + HtmlEscape(K.Name);
  if (!K.PluginSha256.empty())
    B += ", plug-in file SHA-256 <code>" + HtmlEscape(K.PluginSha256) + "</code>";
  B += "; identity <code>" + HtmlEscape(K.Key) + "</code></p>\n";
  B += HistoryChart(K.History);
  B += "<table><thead><tr><th>Run</th><th>Time</th><th>Kind</th><th>Machine</th><th>Class</th>"
       "<th>Version</th><th>Verdict</th><th>Score</th><th>ns/block</th><th>Uploader</th>"
       "</tr></thead><tbody>\n";
  for (const THistoryPoint& P : K.History) {
    // Passed has three states: no verdict leaves the cell empty, and only a failure shows its
    // reason.
    const std::string Verdict =
        !P.Passed ? "<td></td>"
                  : (*P.Passed ? "<td class=\"ok\">Passed</td>"
                               : "<td class=\"bad\">Failed " + HtmlEscape(P.Reason) + "</td>");
    // The time cell prefers the median with its interval and falls back to the plain ns/block
    // figure when a record has no median.
    B += std::string(P.Trusted ? "<tr>" : "<tr class=\"untrusted\">") + "<td>" +
         RecordLink(P.RunId) + "</td><td>" + HtmlEscape(P.Time) + "</td><td>" + HtmlEscape(P.Kind) +
         "</td><td>" + MachineLink(P.MachineId, P.MachineId) + "</td><td>" + HtmlEscape(P.Target) +
         "</td><td>" + HtmlEscape(P.ProgramVersion) + "</td>" + Verdict + "<td>" + Opt(P.Score, 0) +
         "</td><td>" +
         (P.MedianNs ? Interval(P.MedianNs, P.Low, P.High, 2) : Opt(P.NsPerBlock, 2)) +
         "</td><td>" + HtmlEscape(P.Uploader) + (P.Trusted ? "" : " (untrusted)") + "</td></tr>\n";
  }
  B += "</tbody></table>\n";
  return HtmlPage("Kernel " + K.Name, B);
}

std::string MachinePage(const TMachineView& M, const std::vector<TRunView>& Runs,
                        const TMachineBoard& Board) {
  std::string B = "<p>" + HtmlEscape(M.Brand) + ", " + HtmlEscape(M.Vendor) + ", signature " +
                  std::to_string(M.Signature) + ", " + std::to_string(M.Cores) + " cores, " +
                  HtmlEscape(M.Os) + "; class " + HtmlEscape(M.Target) + "; uploaded by " +
                  HtmlEscape(M.Uploader) + "</p>\n";
  // Only this machine's two lists are compared, so a kernel marked here may be unmarked on the
  // leaderboard, and the other way round.
  const std::set<std::string> LookAlike = LookAlikes({&Board.Ranked, &Board.Unranked});
  B += "<h2>Kernels on this machine</h2>\n";
  if (Board.Ranked.empty())
    B += "<p>No kernel ranks on this machine yet.</p>\n";
  else
    B += EntryTable(Board.Ranked, true, LookAlike);
  if (!Board.Unranked.empty())
    B += "<h3>Not ranked</h3>\n" + EntryTable(Board.Unranked, false, LookAlike);
  B += "<h2>Records</h2>\n<table><thead><tr><th>Run</th><th>Compared</th><th>Time</th>"
       "<th>Kind</th><th>Version</th><th>Kernels</th><th>Uploader</th><th>Received</th></tr>"
       "</thead><tbody>\n";
  for (size_t I = 0; I < Runs.size(); ++I) {
    const TRunView& R = Runs[I];
    // Newest first: the run it is compared with is the next older one of its kind.
    std::string Compared;
    // Takes the first later entry of the same kind, so Runs must come newest first. Where runs 9
    // and 7 share a kind and 8 does not, run 9 links to a=7 and b=9, the older run first. The
    // oldest run of a kind has no partner and its cell stays empty.
    for (size_t J = I + 1; J < Runs.size() && Compared.empty(); ++J)
      if (Runs[J].Kind == R.Kind)
        Compared = "<a href=\"/diff?a=" + std::to_string(Runs[J].Id) +
                   "&amp;b=" + std::to_string(R.Id) + "\">with run " + std::to_string(Runs[J].Id) +
                   "</a>";
    B += std::string(R.Trusted ? "<tr>" : "<tr class=\"untrusted\">") + "<td>" + RecordLink(R.Id) +
         "</td><td>" + Compared + "</td><td>" + HtmlEscape(R.Time) + "</td><td>" +
         HtmlEscape(R.Kind) + "</td><td>" + HtmlEscape(R.ProgramVersion) + "</td><td>" +
         std::to_string(R.Kernels) + "</td><td>" + HtmlEscape(R.Uploader) +
         (R.Trusted ? "" : " (untrusted)") + "</td><td>" + HtmlEscape(R.Received) + "</td></tr>\n";
  }
  B += "</tbody></table>\n";
  return HtmlPage("Machine " + M.Id, B);
}

std::string DiffPage(int64_t A, int64_t Bid, const std::vector<TKernelChange>& Changes,
                     const TMachineView& MachineA, const TMachineView& MachineB) {
  // An empty Id means that the run's machine was not found; the run is still linked, without
  // machine details.
  const auto Names = [](int64_t Run, const TMachineView& M) {
    return "<li>Run " + RecordLink(Run) + " on " +
           (M.Id.empty() ? std::string("an unknown machine")
                         : MachineLink(M.Id, M.Brand + " (" + M.Id + ")") + ", class " +
                               HtmlEscape(M.Target) + ", uploaded by " + HtmlEscape(M.Uploader)) +
           "</li>\n";
  };
  std::string B = "<ul>\n" + Names(A, MachineA) + Names(Bid, MachineB) + "</ul>\n";
  // The Id must not be empty: two unknown machines would otherwise compare equal and be reported
  // as the same one.
  if (!MachineA.Id.empty() && MachineA.Id == MachineB.Id)
    B += "<p>Both runs are of the same machine.</p>\n";
  else
    B += "<p>The runs are of different machines: their times differ by the machines as well.</p>\n";
  B += "<table><thead><tr><th>Kernel</th><th>Run " + std::to_string(A) + " ns/block</th><th>Run " +
       std::to_string(Bid) + " ns/block</th><th>Change</th><th>p</th></tr></thead><tbody>\n";
  // Names are cut and escaped by NameHtml but carry no SHA-256 mark here, unlike in EntryTable.
  for (const TKernelChange& C : Changes)
    B += "<tr><td class=\"name\">" + NameHtml(C.Name) + "</td><td>" + FormatNs(C.OldNs) +
         "</td><td>" + FormatNs(C.NewNs) + "</td><td>" + HtmlEscape(FormatChange(C)) + "</td><td>" +
         FormatP(C.P) + "</td></tr>\n";
  B += "</tbody></table>\n<p>~: the U test finds no difference at 5%.</p>\n";
  return HtmlPage("Runs " + std::to_string(A) + " and " + std::to_string(Bid), B);
}

// Text is plain text, not markup: a tag in it would show up as written.
std::string MessagePage(const std::string& Title, const std::string& Text) {
  return HtmlPage(Title, "<p>" + HtmlEscape(Text) + "</p>\n");
}

}  // namespace trelvik
