// The run logs: one block appended per Validate All and per qualifying Benchmark All.
#include <filesystem>
#include <string>
#include <vector>

#include "app/BatchMode.h"
#include "app/MainForm.h"
#include "base/AtomicFile.h"
#include "base/Exceptions.h"
#include "base/FileLock.h"
#include "sysinfo/MachineDescription.h"

namespace trelvik {
namespace {

// The folder a log name resolves in (the names hold none: the current directory).
std::string FolderOf(const std::string& LogFileName) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(LogFileName, ec);
  if (ec) return ".";
  return absolute.lexically_normal().parent_path().string();
}

std::string NotWritten(const std::string& Reason, const std::string& LogFileName) {
  return Reason + ". The run log \"" + std::filesystem::path(LogFileName).filename().string() +
         "\" in the folder \"" + FolderOf(LogFileName) + "\" was not written.";
}

}  // namespace

void TMainForm::AppendRunLog(const std::string& LogFileName, const std::string& RunKind) {
  // The block is built before the log is read: the header's processor description measures
  // the clock for most of a second, and the log stays locked only for the read, the append
  // and the replacement.
  const TDateTimeText now = FPlatform.OS().Now();
  const std::string programName =
      std::filesystem::path(FPlatform.OS().ProgramFileName()).filename().string();
  const TMachineDescription& machine = FState.DescribedMachine();
  std::vector<std::string> block;
  block.push_back("[" + now.ShortDate + " " + now.LongTime + "] Running \"" + programName + "\" " +
                  RunKind + " version " + GetFormattedVersion() + " with compiler settings: \"" +
                  machine.CompilerSettings + "\".");
  block.push_back(MachineHeaderLine(machine));
  // The whole report: each of its records rendered as its line.
  for (const TReportRecord& Record : ReportRichEdit.Records()) block.push_back(Record.Render());
  block.push_back("");
  // A batch run shows its block first, so a log that cannot be written loses nothing measured.
  if (IsBatchRun(FPlatform.OS().Arguments())) PrintRunBlock(block);

  // Window creation makes the list; should it have stopped early, the log still gets built.
  if (!FResultList) FResultList = std::make_unique<TStringList>();
  TStringList& log = *FResultList;
  try {
    // Another instance appending to the same log waits here, so neither block is lost.
    const TFileLock lock(LogFileName);
    RemoveStaleTemporaryFiles(LogFileName);
    if (FPlatform.OS().FileExists(LogFileName)) {
      log.LoadFromFile(LogFileName);
    } else {
      log.Clear();
    }
    for (const auto& line : block) log.Add(line);
    log.SaveToFile(LogFileName);
  } catch (const EFOpenError& Error) {
    throw EFOpenError(NotWritten(Error.Message(), LogFileName));
  } catch (const EFCreateError& Error) {
    throw EFCreateError(NotWritten(Error.Message(), LogFileName));
  } catch (const EInOutError& Error) {
    throw EInOutError(NotWritten(Error.Message(), LogFileName));
  }
}

}  // namespace trelvik
