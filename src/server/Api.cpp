#include "server/Api.h"

#include <nlohmann/json.hpp>

namespace trelvik {
namespace {

using json = nlohmann::ordered_json;

template <class T>
json Opt(const std::optional<T>& V) {
  return V ? json(*V) : json(nullptr);
}

// Text from records may hold anything a record may hold; bad UTF-8 never reaches here (the
// reader refuses it), but the dump replaces it all the same rather than fail a page.
std::string Dump(const json& J) {
  return J.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

json EntryJson(const TBoardEntry& E, const char* Status) {
  return {{"name", E.Kernel},
          {"target", E.Target},
          {"speedup_vs_reference", Opt(E.Speedup)},
          {"speedup_interval", {{"low", Opt(E.SpeedupLow)}, {"high", Opt(E.SpeedupHigh)}}},
          {"median_ns", Opt(E.MedianNs)},
          {"median_interval", {{"low", Opt(E.Low)}, {"high", Opt(E.High)}}},
          {"passed", E.Validated},
          {"conformance_passed", E.Conformant},
          {"checked_timing", E.Checked},
          {"score", Opt(E.Score)},
          {"origin", E.Origin},
          {"kernel_id", E.KernelKey},
          {"program_version", E.ProgramVersion},
          {"machine", E.MachineId},
          {"uploader", E.Uploader},
          {"trusted", E.Trusted},
          {"last_run", E.LastRun},
          {"run", E.RunId},
          {"status", Status},
          {"rank", E.Rank ? json(E.Rank) : json(nullptr)},
          {"tie_with_previous", E.TieWithPrevious},
          {"p_with_previous", Opt(E.P)},
          {"reason", E.Why}};
}

}  // namespace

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

std::string KernelJson(const std::string& Name, const std::vector<THistoryPoint>& History) {
  json Points = json::array();
  for (const THistoryPoint& P : History)
    Points.push_back({{"run", P.RunId},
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
  return Dump({{"name", Name}, {"history", Points}});
}

std::string MachineJson(const TMachineView& M, const std::vector<TRunView>& Runs) {
  json List = json::array();
  for (const TRunView& R : Runs)
    List.push_back({{"run", R.Id},
                    {"time", R.Time},
                    {"kind", R.Kind},
                    {"program_version", R.ProgramVersion},
                    {"uploader", R.Uploader},
                    {"trusted", R.Trusted},
                    {"received", R.Received},
                    {"kernels", R.Kernels}});
  return Dump({{"machine",
                {{"id", M.Id},
                 {"target", M.Target},
                 {"vendor", M.Vendor},
                 {"brand", M.Brand},
                 {"signature", M.Signature},
                 {"cores", M.Cores},
                 {"os", M.Os}}},
               {"runs", List}});
}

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
    if (!L.Reason.empty()) Line["reason"] = L.Reason;
    List.push_back(Line);
  }
  return Dump({{"lines", List}});
}

std::string ErrorJson(const std::string& Message) {
  return Dump({{"error", Message}});
}

}  // namespace trelvik
