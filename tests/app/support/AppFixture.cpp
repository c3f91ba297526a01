/*
 * Gives each app test a private folder, a program state and, on request, a main form, and takes
 * them down again. SetUp makes the folder the current directory and builds the state; MakeForm
 * then puts a form on a new recording platform that shares this state. The data-file writers turn
 * the sets of FixtureDataSets into text under bin/, so they must run before whatever is to load
 * those files.
 */
#include "support/AppFixture.h"

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

#include "app/Startup.h"
#include "base/Exceptions.h"
#include "registry/FunctionRegistry.h"
#include "validation/TestData.h"

namespace trelvik {
namespace {

// A fresh folder of the fixture's own in the temporary folder: ctest runs the tests of one
// program in parallel, each in a process of its own.
bool MakeUniqueDirectory(std::filesystem::path& Made) {
  // create_directory returns false for a name that already exists, so a folder another process
  // made first is never shared: the loop draws a new number. After 100 failures, whatever their
  // cause, the caller gets false and Made is unchanged.
  std::random_device Seed;
  for (int Try = 0; Try < 100; ++Try) {
    const std::filesystem::path Candidate =
        std::filesystem::temp_directory_path() / ("trelvik-app-" + std::to_string(Seed()));
    std::error_code Error;
    if (std::filesystem::create_directory(Candidate, Error)) {
      Made = Candidate;
      return true;
    }
  }
  return false;
}

}  // namespace

void TAppFixture::SetUp() {
  ASSERT_TRUE(MakeUniqueDirectory(Dir));
  BinDir = Dir / "bin";
  ConfigDir = Dir / "config";
  std::filesystem::create_directories(BinDir);
  std::filesystem::create_directories(ConfigDir);
  // Saved before the change of directory, since TearDown has to go back there.
  FOldCwd = std::filesystem::current_path();
  std::filesystem::current_path(Dir);
  State = std::make_unique<TProgramState>();
  IdentifyProcessor(*State);
  // Every kernel a command calls runs in the app tests' runner, as the program's run in its.
  State->Session.SetRunnerPath(TRELVIK_APP_TEST_RUNNER);
  // These names come from the same two tables that the runner's main passes to RunnerMain. A
  // kernel added to one side only would leave the session's list and the runner in disagreement.
  std::vector<std::string> Carried;
  for (const auto& Module : BuiltInKernelModules())
    for (const TKernelExport& Kernel : Module) Carried.push_back(Kernel.Name);
  for (const TKernelExport& Kernel : AppTestKernels()) Carried.push_back(Kernel.Name);
  State->Session.SetRunnerKernels(std::move(Carried));
}

// The form was built on the platform and the state, so it goes first. The current directory is
// moved out of Dir before the removal, because Windows does not delete a directory that is in use
// as one.
void TAppFixture::TearDown() {
  Form.reset();
  Platform.reset();
  State.reset();
  std::filesystem::current_path(FOldCwd);
  // The error is dropped, so a leftover file does not fail a test that passed.
  std::error_code ec;
  std::filesystem::remove_all(Dir, ec);
}

TMainForm& TAppFixture::MakeForm(std::vector<std::string> Arguments) {
  // The old form must go before the assignment below destroys the platform it was built on. State
  // is kept, so registered kernels carry over to the new form.
  Form.reset();
  Platform = std::make_unique<TRecordingPlatform>(std::move(Arguments), ConfigDir.string(),
                                                  (BinDir / "trelvik").string());
  Form = std::make_unique<TMainForm>(*Platform, *State);
  return *Form;
}

// Needs an earlier MakeForm, as Form is null until then.
void TAppFixture::FillReport(const std::vector<std::string>& Lines) const {
  Form->ReportRichEdit.Clear();
  for (const auto& Line : Lines) Form->ReportRichEdit.Add(Line);
}

void TAppFixture::RegisterAllKernels() {
  // Emptied first, so a second call does not add to what is already registered.
  State->Registry.FunctionArray.clear();
  RegisterKernelModules(State->Registry);
}

int TAppFixture::BuiltInKernelCount() {
  size_t Count = 0;
  for (const auto& Module : BuiltInKernelModules()) Count += Module.size();
  return static_cast<int>(Count);
}

void TAppFixture::WriteDataFile(const std::string& Name, int NoOfDataSets, unsigned Seed) const {
  std::filesystem::path path =
      Name.find('/') == std::string::npos ? BinDir / Name : std::filesystem::path(Name);
  std::ostringstream out;
  // Each set becomes two lines with a comma after every value, the last included. The quantisation
  // line of set 0 starts "512,1024,1536,".
  for (const TTestData& Set : FixtureDataSets(NoOfDataSets, Seed)) {
    out << "Coefficients: ";
    for (const int16_t Value : Set.Coef) out << Value << ',';
    out << "\r\nQuantizations: ";
    for (const int32_t Value : Set.Quant) out << Value << ',';
    out << "\r\n";
  }
  WriteFile(path, out.str());
}

// The benchmark count and seed must stay these constants: WrongOnLastBenchmarkSetKernel rebuilds
// the last set from them to recognise it.
void TAppFixture::WriteDefaultDataFiles() const {
  WriteDataFile(BENCHMARKDATAFILENAME, DEFAULTBENCHMARKSETS, DEFAULTBENCHMARKSEED);
  WriteDataFile(VALIDATEDATAFILENAME, DEFAULTVALIDATESETS, DEFAULTVALIDATESEED);
}

std::vector<std::string> TAppFixture::ReadLines(const std::filesystem::path& Path) {
  TStringList list;
  list.LoadFromFile(Path.string());
  return list.Lines;
}

// Binary, so that line ends come back as they were written. A file that cannot be opened reads as
// an empty string.
std::string TAppFixture::ReadFile(const std::filesystem::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void TAppFixture::WriteFile(const std::filesystem::path& Path, const std::string& Content) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out << Content;
  if (!out) throw Exception("test could not write " + Path.string());
}

}  // namespace trelvik
