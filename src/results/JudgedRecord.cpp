/*
 * Writes a judged record as JSON and reads it back under strict rules. The reader fetches each
 * field through Field, which notes the key as taken, and NoOthers then rejects whatever key was
 * not asked for, so a new field must be added to both writer and reader. The two runs pass through
 * the text form of the run result's own writer and reader. Failures found here leave through Fail
 * as an Exception.
 */
#include "results/JudgedRecord.h"

#include <cmath>
#include <set>

#include "base/Exceptions.h"
#include "results/StrictJson.h"

namespace trelvik {
namespace {

using json = nlohmann::ordered_json;

constexpr size_t MaxText = 4096;
// Also bounds the warnings and notes lists, which go through Texts.
constexpr size_t MaxVerdicts = 256;

[[noreturn]] void Fail(const std::string& Reason) {
  throw Exception("Judged record: " + Reason);
}

// The returned reference points into O, so O must outlive it. Asking for the same key again is
// harmless, since Taken is a set.
const json& Field(const json& O, const char* Key, std::set<std::string>& Taken) {
  const auto It = O.find(Key);
  if (It == O.end()) Fail(std::string("missing field \"") + Key + "\"");
  Taken.insert(Key);
  return *It;
}

std::string Text(const json& V, const char* Key) {
  // The type test must come first, as get_ref raises the library's own error on a non-string.
  if (!V.is_string() || V.get_ref<const std::string&>().size() > MaxText)
    Fail(std::string("field \"") + Key + "\" is not a string of at most 4096 bytes");
  return V.get<std::string>();
}

std::vector<std::string> Texts(const json& V, const char* Key) {
  if (!V.is_array() || V.size() > MaxVerdicts)
    Fail(std::string("field \"") + Key + "\" is not a list");
  std::vector<std::string> Out;
  for (const json& E : V) Out.push_back(Text(E, Key));
  return Out;
}

// Call it after the last Field call on the same object, or fields not yet fetched are reported as
// unknown. Where is a prefix that tells nested keys apart, as in "machine_state.foo".
void NoOthers(const json& O, const std::set<std::string>& Taken, const char* Where) {
  for (auto It = O.begin(); It != O.end(); ++It)
    if (!Taken.count(It.key())) Fail("unknown field \"" + std::string(Where) + It.key() + "\"");
}

json RunJson(const std::optional<TRunResult>& Run) {
  // Parsing the text again nests the run as an object instead of a quoted string. A missing run is
  // written as null, because the reader requires the key.
  return Run ? json::parse(ToJson(*Run)) : json(nullptr);
}

std::optional<TRunResult> RunOf(const json& V) {
  if (V.is_null()) return std::nullopt;
  return FromJson(V.dump());
}

}  // namespace

std::string ToJson(const TJudgedRecord& R) {
  // Starts as an array so that a record without verdicts writes [] and not null, which the reader
  // would refuse.
  json Verdicts = json::array();
  for (const TJudgedVerdict& V : R.Verdicts)
    Verdicts.push_back({{"name", V.Name}, {"passed", V.Passed}, {"reason", V.Reason}});
  const TJudgeMachineState& M = R.MachineState;
  // ordered_json keeps the keys in the order written here, so reordering these lines changes the
  // bytes of the record.
  return json{{"format", JUDGEDRECORDFORMAT},
              {"version", JUDGEDRECORDVERSION},
              {"job", R.Job},
              {"submission_sha256", R.SubmissionSha256},
              {"judge", R.Judge},
              {"started", R.Started},
              {"finished", R.Finished},
              {"machine_state",
               {{"cpus", M.Cpus},
                {"other_load", M.OtherLoad ? json(*M.OtherLoad) : json(nullptr)},
                {"waited_seconds", M.WaitedSeconds},
                {"warnings", M.Warnings},
                {"notes", M.Notes}}},
              {"refused", R.Refused.empty() ? json(nullptr) : json(R.Refused)},
              {"verdicts", Verdicts},
              {"published", RunJson(R.Published)},
              {"hidden", RunJson(R.Hidden)}}
      .dump();
}

// Fills R field by field and returns it only once every check has passed, so a caller never sees a
// partly read record.
TJudgedRecord JudgedRecordFromJson(const std::string& Body) {
  const json J = ParseStrictJson(Body, "judged");
  if (!J.is_object()) Fail("not an object");
  std::set<std::string> Taken;
  auto F = [&](const char* Key) -> const json& { return Field(J, Key, Taken); };
  if (F("format") != JUDGEDRECORDFORMAT) Fail("field \"format\" is not \"trelvik judged record\"");
  if (F("version") != JUDGEDRECORDVERSION) Fail("version is not 1");
  TJudgedRecord R;
  // An unsigned value above the int64_t range turns negative in the conversion and fails the test
  // for at least 1.
  if (!F("job").is_number_integer() || F("job").get<int64_t>() < 1)
    Fail("field \"job\" is not a job number");
  R.Job = F("job").get<int64_t>();
  R.SubmissionSha256 = Text(F("submission_sha256"), "submission_sha256");
  // Checks the form only: exactly 64 characters, lower-case hex. Upper-case digits are refused, so
  // one hash has one spelling.
  if (R.SubmissionSha256.size() != 64 ||
      R.SubmissionSha256.find_first_not_of("0123456789abcdef") != std::string::npos)
    Fail("field \"submission_sha256\" is not a SHA-256");
  R.Judge = Text(F("judge"), "judge");
  R.Started = Text(F("started"), "started");
  R.Finished = Text(F("finished"), "finished");

  const json& M = F("machine_state");
  if (!M.is_object()) Fail("field \"machine_state\" is not an object");
  // Each object has its own set; with a shared one, a top-level key such as "job" would pass
  // unnoticed inside machine_state.
  std::set<std::string> MTaken;
  auto MF = [&](const char* Key) -> const json& { return Field(M, Key, MTaken); };
  if (!MF("cpus").is_array() || MF("cpus").size() > 4096) Fail("field \"cpus\" is not a list");
  for (const json& C : MF("cpus")) {
    // The range is tested on the 64-bit value, before narrowing to int could alter it.
    if (!C.is_number_integer() || C.get<int64_t>() < 0 || C.get<int64_t>() > 65535)
      Fail("field \"cpus\" holds something other than a CPU number");
    R.MachineState.Cpus.push_back(C.get<int>());
  }
  const json& Load = MF("other_load");
  // Null leaves OtherLoad unset, which is distinct from a measured load of 0.
  if (!Load.is_null()) {
    if (!Load.is_number() || !std::isfinite(Load.get<double>()) || Load.get<double>() < 0)
      Fail("field \"other_load\" is not a share");
    R.MachineState.OtherLoad = Load.get<double>();
  }
  const json& Waited = MF("waited_seconds");
  if (!Waited.is_number() || !std::isfinite(Waited.get<double>()) || Waited.get<double>() < 0)
    Fail("field \"waited_seconds\" is not a time");
  R.MachineState.WaitedSeconds = Waited.get<double>();
  R.MachineState.Warnings = Texts(MF("warnings"), "warnings");
  R.MachineState.Notes = Texts(MF("notes"), "notes");
  NoOthers(M, MTaken, "machine_state.");

  const json& Refused = F("refused");
  // An empty string reads the same as null: nothing was refused.
  if (!Refused.is_null()) R.Refused = Text(Refused, "refused");
  const json& Verdicts = F("verdicts");
  if (!Verdicts.is_array() || Verdicts.size() > MaxVerdicts)
    Fail("field \"verdicts\" is not a list");
  for (const json& V : Verdicts) {
    if (!V.is_object()) Fail("a verdict is not an object");
    std::set<std::string> VTaken;
    TJudgedVerdict Out;
    Out.Name = Text(Field(V, "name", VTaken), "name");
    const json& Passed = Field(V, "passed", VTaken);
    if (!Passed.is_boolean()) Fail("field \"passed\" is not true or false");
    Out.Passed = Passed.get<bool>();
    Out.Reason = Text(Field(V, "reason", VTaken), "reason");
    NoOthers(V, VTaken, "verdicts.");
    R.Verdicts.push_back(std::move(Out));
  }
  R.Published = RunOf(F("published"));
  R.Hidden = RunOf(F("hidden"));
  NoOthers(J, Taken, "");
  // Stands last because it compares fields read at different points. Without a refusal there must
  // be at least one verdict and both runs; a refused record may lack all three.
  if (R.Refused.empty() && (R.Verdicts.empty() || !R.Published || !R.Hidden))
    Fail("a record that refuses nothing has verdicts and both runs");
  return R;
}

}  // namespace trelvik
