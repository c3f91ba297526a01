#pragma once
// Shared fixture of the app tests: a temporary directory that is the current directory (the run
// logs are written there), a bin/ folder standing in for the program's directory (data files),
// a config/ folder for the settings file, an empty registry, the program's state with the app
// tests' runner (the built-in kernels and those of TestKernels.h), and a TMainForm on a
// recording platform.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/MainForm.h"
#include "app/ProgramState.h"
#include "support/RecordingPlatform.h"
#include "support/TestKernels.h"
#include "support/TestLocale.h"

namespace trelvik {

class TAppFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new platform and form (replacing any earlier ones). FormCreate is not run.
  TMainForm& MakeForm(std::vector<std::string> Arguments = {});
  // Replaces the report's lines with Lines.
  void FillReport(const std::vector<std::string>& Lines) const;
  // The registry filled as the program's start-up fills it (every built-in kernel).
  void RegisterAllKernels();
  // How many kernels that is: what the tests over every kernel count on, so that a kernel
  // added to a module breaks none of them.
  static int BuiltInKernelCount();

  // Writes a data file of NoOfDataSets sets to Path (bin/ for a bare name): blocks as a JPEG
  // coder leaves them, mostly zero, with 8-bit steps times 512.
  void WriteDataFile(const std::string& Name, int NoOfDataSets, unsigned Seed = 1) const;
  // Both data files with a few sets each, so FormCreate loads them.
  void WriteDefaultDataFiles() const;

  static std::vector<std::string> ReadLines(const std::filesystem::path& Path);
  static std::string ReadFile(const std::filesystem::path& Path);
  static void WriteFile(const std::filesystem::path& Path, const std::string& Content);

  std::filesystem::path Dir;        // the temporary directory, also the current directory
  std::filesystem::path BinDir;     // the program's directory
  std::filesystem::path ConfigDir;  // where Trelvik.Ini goes
  std::unique_ptr<TProgramState> State;
  std::unique_ptr<TRecordingPlatform> Platform;
  std::unique_ptr<TMainForm> Form;

 private:
  std::filesystem::path FOldCwd;
};

}  // namespace trelvik
