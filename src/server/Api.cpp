/*
 * Builds the service's JSON answers as ordered objects, so keys appear in the order written here,
 * and returns each as text ending in a line break. The public functions walk the views they are
 * given, pass entries, figures and machines to the helpers in the unnamed namespace and finish in
 * Dump. Nothing is queried here or kept between calls. An optional without a value stays in its
 * object as null.
 */
#include "server/Api.h"

#include <nlohmann/json.hpp>

namespace trelvik {

std::string RunRecordPath(int64_t Id) {
  return "/api/v1/runs/" + std::to_string(Id);
}

namespace {

using json = nlohmann::ordered_json;

// Tests whether a value is present, not what it is: an optional holding 0 or false comes out as 0
// or false, and null means there was none.
template <class T>
json Opt(const std::optional<T>& V) {
  return V ? json(*V) : json(nullptr);
}

// Text from records may hold anything a record may hold; bad UTF-8 never reaches here (the
// reader refuses it), but the dump replaces it all the same rather than fail a page.
std::string Dump(const json& J) {
  return J.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

// The bounds are optional on their own, so a speed-up can have a value while its low or high is
// null.
json SpeedUpJson(const std::optional<TSpeedUp>& S) {
  if (!S) return nullptr;
  return {{"value", S->Value}, {"low", Opt(S->Low)}, {"high", Opt(S->High)}};
}

// Run ids mark "none" with 0, unlike the optionals: with RunId 0 both run and record are null, so
// no path ending in /runs/0 is given out. The median interval is an object even when both its
// bounds are null.
json FigureJson(const TMachineFigure& M) {
  return {{"machine", M.MachineId},
          {"brand", M.Brand},
          {"uploader", M.Uploader},
          {"trusted", M.Trusted},
          {"os", M.Os},
          {"program_version", M.ProgramVersion},
          {"run", M.RunId ? json(M.RunId) : json(nullptr)},
          {"record", M.RunId ? json(RunRecordPath(M.RunId)) : json(nullptr)},
          {"reference_run", M.ReferenceRunId ? json(M.ReferenceRunId) : json(nullptr)},
          {"time", M.Time},
          {"median_ns", Opt(M.MedianNs)},
          {"median_interval", {{"low", Opt(M.Low)}, {"high", Opt(M.High)}}},
          {"speedup_vs_reference", SpeedUpJson(M.Speedup)},
          {"score", Opt(M.Score)}};
}

// Status comes from the caller, since it depends on the list the entry was taken from. A Rank of 0
// becomes null, as does an empty plug-in hash.
json EntryJson(const TBoardEntry& E, const char* Status) {
  // Made an array at once so that an entry without machines gives []; a default json value would
  // print as null.
  json Machines = json::array();
  for (const TMachineFigure& M : E.Machines) Machines.push_back(FigureJson(M));
  return {{"name", E.Kernel},
          {"kernel_id", E.KernelId},
          {"kernel_key", E.KernelKey},
          {"origin", E.Origin},
          {"plugin_sha256", E.PluginSha256.empty() ? json(nullptr) : json(E.PluginSha256)},
          {"target", E.Target},
          {"speedup_vs_reference", SpeedUpJson(E.Speedup)},
          {"passed", E.Validated},
          {"conformance_passed", E.Conformant},
          {"checked_timing", E.Checked},
          {"trusted", E.Trusted},
          {"status", Status},
          {"rank", E.Rank ? json(E.Rank) : json(nullptr)},
          {"tie_with_previous", E.TieWithPrevious},
          {"tie_reason", E.TieReason},
          {"p_with_previous", Opt(E.P)},
          {"common_machines", E.CommonMachines},
          {"reason", E.Why},
          {"machines", Machines}};
}

json MachineViewJson(const TMachineView& M) {
  return {
      {"id", M.Id},       {"uploader", M.Uploader},   {"target", M.Target}, {"vendor", M.Vendor},
      {"brand", M.Brand}, {"signature", M.Signature}, {"cores", M.Cores},   {"os", M.Os}};
}

}  // namespace

// The three lists of a class are joined into one array, ranked first, then other data, then not
// ranked. A reader tells them apart by each entry's status.
std::string LeaderboardJson(const std::vector<TBoardClass>& Board) {
  json Classes = json::array();
  for (const TBoardClass& C : Board) {
    json Kernels = json::array();
    for (const TBoardEntry& E : C.Ranked) Kernels.push_back(EntryJson(E, "ranked"));
    for (const TBoardEntry& E : C.OtherData) Kernels.push_back(EntryJson(E, "other data"));
    for (const TBoardEntry& E : C.Unranked) Kernels.push_back(EntryJson(E, "not ranked"));
    Classes.push_back({{"target", C.Target}, {"kernels", Kernels}});
  }
  return Dump({{"classes", Classes}});
}

// Points keep the order of the history they come from. Here passed has three states: true, false,
// and null where the point holds no verdict.
std::string KernelJson(const TKernelView& K) {
  json Points = json::array();
  for (const THistoryPoint& P : K.History)
    Points.push_back({{"run", P.RunId},
                      {"record", RunRecordPath(P.RunId)},
                      {"time", P.Time},
                      {"kind", P.Kind},
                      {"machine", P.MachineId},
                      {"target", P.Target},
                      {"program_version", P.ProgramVersion},
                      {"uploader", P.Uploader},
                      {"trusted", P.Trusted},
                      {"passed", Opt(P.Passed)},
                      {"reason", P.Reason},
                      {"score", Opt(P.Score)},
                      {"ns_per_block", Opt(P.NsPerBlock)},
                      {"median_ns", Opt(P.MedianNs)}});
  return Dump({{"kernel_id", K.Id},
               {"kernel_key", K.Key},
               {"name", K.Name},
               {"origin", K.Origin},
               {"plugin_sha256", K.PluginSha256.empty() ? json(nullptr) : json(K.PluginSha256)},
               {"history", Points}});
}

// The machine, its runs and its board must belong together; the caller sees to that, as nothing
// here compares them.
std::string MachineJson(const TMachineView& M, const std::vector<TRunView>& Runs,
                        const TMachineBoard& Board) {
  json List = json::array();
  for (const TRunView& R : Runs)
    List.push_back({{"run", R.Id},
                    {"record", RunRecordPath(R.Id)},
                    {"time", R.Time},
                    {"kind", R.Kind},
                    {"program_version", R.ProgramVersion},
                    {"uploader", R.Uploader},
                    {"trusted", R.Trusted},
                    {"received", R.Received},
                    {"kernels", R.Kernels}});
  json Kernels = json::array();
  for (const TBoardEntry& E : Board.Ranked) Kernels.push_back(EntryJson(E, "ranked"));
  for (const TBoardEntry& E : Board.Unranked) Kernels.push_back(EntryJson(E, "not ranked"));
  return Dump({{"machine", MachineViewJson(M)}, {"kernels", Kernels}, {"runs", List}});
}

// The comparison is already done in Changes; A and B are just repeated so that the answer says
// which runs it is about.
std::string DiffJson(int64_t A, int64_t B, const std::vector<TKernelChange>& Changes) {
  json List = json::array();
  for (const TKernelChange& C : Changes)
    List.push_back({{"name", C.Name},
                    {"old_ns", Opt(C.OldNs)},
                    {"new_ns", Opt(C.NewNs)},
                    {"change_percent", Opt(C.ChangePercent)},
                    {"p", Opt(C.P)},
                    {"significant", C.Significant}});
  return Dump({{"a", A}, {"b", B}, {"kernels", List}});
}

std::string UploadAnswerJson(const std::vector<TUploadLine>& Lines) {
  json List = json::array();
  for (const TUploadLine& L : Lines) {
    json Line = {{"line", L.Line}, {"status", L.Status}};
    // Added after the object is made, so a line without a reason lacks the key altogether instead
    // of holding null.
    if (!L.Reason.empty()) Line["reason"] = L.Reason;
    List.push_back(Line);
  }
  return Dump({{"lines", List}});
}

// The dump escapes quotes and line breaks in Message, so it can hold such text and the answer
// still parses.
std::string ErrorJson(const std::string& Message) {
  return Dump({{"error", Message}});
}

}  // namespace trelvik
