/*
 * Turns judging results that the caller has already loaded into HTML and JSON text; nothing here
 * reads the database or keeps state. Small helpers make a cell, a link or a JSON object, the table
 * builders join them row by row, and the public functions at the end wrap the result as a page
 * section, a page or one line of JSON. In the HTML, stored text goes through HtmlEscape before it
 * is joined to markup, while the JSON side leaves quoting to the library.
 */
#include "server/VerifiedPages.h"

#include <nlohmann/json.hpp>

#include "results/TextEscape.h"
#include "server/Pages.h"

namespace trelvik {
namespace {

using json = nlohmann::ordered_json;

// A missing figure becomes null, so its key stays in the object and readers find the same keys in
// each entry.
json Opt(const std::optional<double>& V) {
  return V ? json(*V) : json(nullptr);
}

// Indent -1 keeps the answer on one line. The replace handler puts U+FFFD in place of bytes that
// are not valid UTF-8; the library's default handler would throw on them, and one odd file name
// would cost the whole answer.
std::string Dump(const json& J) {
  return J.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

// Text is escaped here, so callers pass it raw. Class goes into the tag as it stands and must be a
// literal of the code; null leaves the attribute out.
std::string Cell(const std::string& Text, const char* Class = nullptr) {
  return std::string("<td") + (Class ? std::string(" class=\"") + Class + "\"" : "") + ">" +
         HtmlEscape(Text) + "</td>";
}

// The result is finished markup with its parts escaped, so callers put it straight into a td: Cell
// would escape the link too. RunId holds the submission's number here, and 12 gives a link to
// /api/v1/judged/12 with the text "record 12".
std::string Judged(const TMachineFigure& F) {
  return HtmlEscape(F.Uploader) + " on " + HtmlEscape(F.Brand) + " (" + HtmlEscape(F.MachineId) +
         ") <a href=\"/api/v1/judged/" + std::to_string(F.RunId) + "\">record " +
         std::to_string(F.RunId) + "</a>";
}

std::string RankedTable(const std::vector<TBoardEntry>& Rows) {
  std::string H =
      "<table><thead><tr><th>Rank</th><th>Kernel</th><th>Speed-up [95% interval]</th>"
      "<th>Plug-in SHA-256</th><th>Judged by, on, record</th><th>Tie</th></tr></thead><tbody>\n";
  for (const TBoardEntry& E : Rows) {
    std::string Machines;
    for (const TMachineFigure& F : E.Machines)
      Machines += (Machines.empty() ? "" : "<br>") + Judged(F) + " " +
                  HtmlEscape(F.Speedup ? FormatSpeedUp(*F.Speedup) : "");
    // The hash is cut to its first 16 characters to keep the column narrow; substr from 0 also
    // accepts a shorter or empty string. Machines is already markup and so bypasses Cell.
    H += "<tr><td>" + std::to_string(E.Rank) + "</td>" + Cell(E.Kernel, "name") +
         Cell(E.Speedup ? FormatSpeedUp(*E.Speedup) : "") +
         Cell(E.PluginSha256.substr(0, 16), "name") + "<td class=\"name\">" + Machines + "</td>" +
         Cell(E.TieReason) + "</tr>\n";
  }
  return H + "</tbody></table>\n";
}

std::string FailedTable(const std::vector<TVerifiedFailure>& Rows) {
  std::string H =
      "<table><thead><tr><th>Kernel</th><th>Verdict</th><th>Plug-in SHA-256</th>"
      "<th>Submitter</th><th>Judged by, on, record</th></tr></thead><tbody>\n";
  for (const TVerifiedFailure& F : Rows) {
    // A failure is copied into a machine figure so that Judged writes this cell the same way as in
    // the ranked table. The judge takes the uploader's field and the submission's number the
    // run's.
    TMachineFigure Where;
    Where.Uploader = F.Judge;
    Where.Brand = F.Brand;
    Where.MachineId = F.MachineId;
    Where.RunId = F.Submission;
    H += "<tr>" + Cell(F.Kernel, "name") + Cell("Failed: " + F.Reason, "bad") +
         Cell(F.PluginSha256.substr(0, 16), "name") + Cell(F.Submitter) + "<td class=\"name\">" +
         Judged(Where) + "</td></tr>\n";
  }
  return H + "</tbody></table>\n";
}

json VerdictsJson(const std::vector<TJudgedVerdict>& Verdicts) {
  // Starting from array() makes an empty list print as [], where a default json value would print
  // null.
  json List = json::array();
  for (const TJudgedVerdict& V : Verdicts)
    List.push_back({{"name", V.Name}, {"passed", V.Passed}, {"reason", V.Reason}});
  return List;
}

json SubmissionObject(const TSubmissionView& S) {
  // A braced list of pairs that each begin with a string becomes an object, and ordered_json keeps
  // the keys in the order written here.
  return {{"id", S.Id},
          {"sha256", S.Sha256},
          {"file_name", S.FileName},
          {"submitter", S.Submitter},
          {"received", S.Received},
          {"state", S.State},
          {"reason", S.Reason},
          {"judge", S.Judge},
          {"verdicts", VerdictsJson(S.Verdicts)}};
}

json SpeedUpJson(const std::optional<TSpeedUp>& S) {
  // No speed-up at all gives null; a speed-up without an interval still gives an object, with null
  // for low and high.
  if (!S) return nullptr;
  return {{"value", S->Value}, {"low", Opt(S->Low)}, {"high", Opt(S->High)}};
}

json EntryJson(const TBoardEntry& E) {
  json Machines = json::array();
  for (const TMachineFigure& F : E.Machines)
    Machines.push_back({{"judge", F.Uploader},
                        {"machine", F.MachineId},
                        {"brand", F.Brand},
                        {"submission", F.RunId},
                        {"record", "/api/v1/judged/" + std::to_string(F.RunId)},
                        {"median_ns", Opt(F.MedianNs)},
                        {"speedup_vs_reference", SpeedUpJson(F.Speedup)}});
  return {{"rank", E.Rank},
          {"name", E.Kernel},
          {"plugin_sha256", E.PluginSha256},
          {"passed", true},
          {"speedup_vs_reference", SpeedUpJson(E.Speedup)},
          {"tie_with_previous", E.TieWithPrevious},
          {"tie_reason", E.TieReason},
          {"machines", Machines}};
}

// Shares rank, name, plugin_sha256 and passed with EntryJson, because VerifiedJson puts both kinds
// into one list. A reader tells them apart by passed; the rank is null here.
json FailureJson(const TVerifiedFailure& F) {
  return {{"rank", nullptr},
          {"name", F.Kernel},
          {"plugin_sha256", F.PluginSha256},
          {"passed", false},
          {"reason", F.Reason},
          {"submission", F.Submission},
          {"submitter", F.Submitter},
          {"judge", F.Judge},
          {"machine", F.MachineId},
          {"record", "/api/v1/judged/" + std::to_string(F.Submission)}};
}

}  // namespace

// Returns a fragment for the caller's page, unlike SubmissionsPage, which wraps its table with
// HtmlPage. A class without ranked or failed rows leaves out that table.
std::string VerifiedSection(const std::vector<TVerifiedClass>& Board) {
  std::string B =
      "<h2>Verified</h2>\n<p>Judged by the organiser's judges on their own machines, ranked by "
      "the speed-up against the reference on data no contestant has seen.</p>\n";
  if (Board.empty()) B += "<p>No judged submissions yet.</p>\n";
  for (const TVerifiedClass& C : Board) {
    B += "<h3>" + HtmlEscape(C.Target) + "</h3>\n";
    if (!C.Ranked.empty()) B += RankedTable(C.Ranked);
    if (!C.Failed.empty()) B += "<h4>Failed</h4>\n" + FailedTable(C.Failed);
  }
  return B;
}

std::string SubmissionsPage(const std::vector<TSubmissionView>& Submissions) {
  std::string B =
      "<table><thead><tr><th>Submission</th><th>File</th><th>SHA-256</th>"
      "<th>Submitter</th><th>Received</th><th>State</th><th>Judge</th>"
      "<th>Verdicts</th></tr></thead><tbody>\n";
  if (Submissions.empty()) B = "<p>No submissions yet.</p>\n" + B;
  for (const TSubmissionView& S : Submissions) {
    std::string Verdicts;
    for (const TJudgedVerdict& V : S.Verdicts)
      Verdicts += HtmlEscape(V.Name) + ": " +
                  (V.Passed ? std::string("Passed") : "Failed (" + HtmlEscape(V.Reason) + ")") +
                  "<br>";
    // The reason takes the verdicts' place when there are none, as for a refused file; once
    // verdicts exist, the submission's own reason is not shown.
    if (Verdicts.empty() && !S.Reason.empty()) Verdicts = HtmlEscape(S.Reason);
    // The "ok" class marks a submission whose judging is finished, even if its kernels failed; the
    // verdicts column tells that. Queued and judging get no class.
    B += "<tr><td>" + std::to_string(S.Id) + "</td>" + Cell(S.FileName, "name") +
         Cell(S.Sha256.substr(0, 16), "name") + Cell(S.Submitter) + Cell(S.Received) +
         Cell(S.State, S.State == "judged"    ? "ok"
                       : S.State == "refused" ? "bad"
                                              : nullptr) +
         Cell(S.Judge) + "<td class=\"name\">" + Verdicts + "</td></tr>\n";
  }
  B += "</tbody></table>\n";
  return HtmlPage("Submissions", B);
}

std::string VerifiedJson(const std::vector<TVerifiedClass>& Board) {
  json Classes = json::array();
  for (const TVerifiedClass& C : Board) {
    json Kernels = json::array();
    // Ranked kernels go before failed ones, so the list's order follows the board.
    for (const TBoardEntry& E : C.Ranked) Kernels.push_back(EntryJson(E));
    for (const TVerifiedFailure& F : C.Failed) Kernels.push_back(FailureJson(F));
    Classes.push_back({{"target", C.Target}, {"kernels", Kernels}});
  }
  // The double braces make an object with one key; single braces would make a two-element array.
  return Dump({{"classes", Classes}});
}

std::string SubmissionJson(const TSubmissionView& S) {
  return Dump(SubmissionObject(S));
}

std::string SubmissionsJson(const std::vector<TSubmissionView>& Submissions) {
  json List = json::array();
  for (const TSubmissionView& S : Submissions) List.push_back(SubmissionObject(S));
  return Dump({{"submissions", List}});
}

// The job's file is named by its hash and file name, and its bytes are not part of the answer.
std::string LeaseJson(const TLeasedJob& Job, const std::string& Judge, int LeaseSeconds) {
  return Dump({{"job", Job.Job},
               {"sha256", Job.Sha256},
               {"file_name", Job.FileName},
               {"judge", Judge},
               {"lease_seconds", LeaseSeconds},
               {"expires", Job.Expires}});
}

std::string StoredRecordJson(const TStoredJudgedRecord& R) {
  return Dump({{"judge", R.Judge},
               {"public_key", R.PublicKey},
               {"received", R.Received},
               {"signature", R.Signature},
               {"record", R.Record}});
}

}  // namespace trelvik
