/*
 * Appends run records to a JSON Lines file and reads them back, with small helpers for the digest,
 * file name, time and rate that go with a run. An append rewrites the whole file under a lock
 * instead of extending it in place. Reading goes from ReadResults through ReadNumberedResults to
 * ForEachRecordLine, which splits the text, and FromJson, which checks each line. One bad line
 * fails the whole read.
 */
#include "results/ResultsFile.h"

#include <ctime>
#include <string_view>

#include "base/AtomicFile.h"
#include "base/Exceptions.h"
#include "base/FileLock.h"
#include "base/FileSystem.h"
#include "base/Sha256.h"

namespace trelvik {

void AppendResults(const std::string& Path, const TRunResult& Run) {
  // Built before the lock is taken, so the lock is held only for the file work and a failure here
  // leaves the file alone.
  const std::string Line = ToJson(Run);
  // Held until the function returns: two programs that both read the old content and then replaced
  // the file would lose one run.
  const TFileLock Lock(Path);
  RemoveStaleTemporaryFiles(Path);
  // A missing file counts as empty, so the first append creates it.
  std::string Content = FileExists(Path) ? ReadWholeFile(Path) : std::string();
  // A last line without its line break (an editor's doing) must not swallow the new run.
  if (!Content.empty() && Content.back() != '\n') Content += '\n';
  Content += Line;
  Content += '\n';
  WriteFileAtomically(Path, Content);
}

void ForEachRecordLine(const std::string& Content,
                       const std::function<void(int, const std::string&)>& Record) {
  size_t Start = 0;
  for (int LineNo = 1; Start < Content.size(); ++LineNo) {
    size_t End = Content.find('\n', Start);
    if (End == std::string::npos) End = Content.size();
    std::string Line = Content.substr(Start, End - Start);
    Start = End + 1;
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    if (Line.find_first_not_of(" \t") != std::string::npos) Record(LineNo, Line);
  }
}

std::vector<std::pair<int, TRunResult>> ReadNumberedResults(const std::string& Path) {
  std::vector<std::pair<int, TRunResult>> Runs;
  // The file is read outside the try, so EFOpenError reaches the caller without a line number.
  ForEachRecordLine(ReadWholeFile(Path), [&](int LineNo, const std::string& Line) {
    try {
      Runs.emplace_back(LineNo, FromJson(Line));
    } catch (const Exception& E) {
      throw Exception(Path + ":" + std::to_string(LineNo) + ": " + E.Message());
    }
  });
  return Runs;
}

std::vector<TRunResult> ReadResults(const std::string& Path) {
  std::vector<TRunResult> Runs;
  for (auto& [Line, Run] : ReadNumberedResults(Path)) Runs.push_back(std::move(Run));
  return Runs;
}

std::string Sha256OfFile(const std::string& Path) {
  TSha256 Hash;
  ReadFileInChunks(Path, [&Hash](std::string_view Piece) { Hash.Update(Piece); });
  return Hash.HexDigest();
}

std::string ResultsFileNameFor(const std::string& LogFileName) {
  const size_t Slash = LogFileName.rfind('/');
  const size_t Dot = LogFileName.rfind('.');
  // The dot must lie in the last path component and not open it: "a/run.log" gives "a/run.jsonl",
  // but "d.x/run" and "a/.log" only have ".jsonl" added.
  const bool HasExtension =
      Dot != std::string::npos && Dot > 0 && (Slash == std::string::npos || Dot > Slash + 1);
  return (HasExtension ? LogFileName.substr(0, Dot) : LogFileName) + ".jsonl";
}

double NsPerBlock(int64_t Ticks, int64_t Frequency, double BlocksPerRun) {
  // The product is taken in double, as Ticks * 1e9 would soon overflow int64_t. 3,000,000 ticks at
  // 1e9 per second over 1000 blocks give 3000 ns. Frequency and BlocksPerRun must not be zero.
  return static_cast<double>(Ticks) * 1e9 / static_cast<double>(Frequency) / BlocksPerRun;
}

std::string CurrentTimeIso8601() {
  const std::time_t Now = std::time(nullptr);
  std::tm Utc{};
  gmtime_r(&Now, &Utc);
  // The text takes 20 characters and a NUL for a four-digit year, in the shape IsIsoTime accepts
  // on reading.
  char Text[32];
  std::strftime(Text, sizeof Text, "%Y-%m-%dT%H:%M:%SZ", &Utc);
  return Text;
}

}  // namespace trelvik
