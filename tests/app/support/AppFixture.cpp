/*
 * Gives each app test a clean start and takes it down again. SetUp makes the temporary
 * directories, enters them and resets the global registry, current kernel, data sets and session;
 * TearDown destroys the form and platform, clears the globals and removes the directory. In
 * between, tests get their window from MakeForm and their input files from the writers here. The
 * kernels at the end produce known output or fail in a known way.
 */
#include "support/AppFixture.h"

#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "app/DataSets.h"
#include "app/KernelSession.h"
#include "app/Startup.h"
#include "base/Exceptions.h"
#include "registry/FunctionRegistry.h"
#include "validation/TestData.h"

namespace trelvik {

void TAppFixture::SetUp() {
  // mkdtemp replaces the X characters in place, so it needs a writable string, which then holds
  // the real path.
  std::string pattern = (std::filesystem::temp_directory_path() / "trelvik-app-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  Dir = pattern;
  BinDir = Dir / "bin";
  ConfigDir = Dir / "config";
  std::filesystem::create_directories(BinDir);
  std::filesystem::create_directories(ConfigDir);
  // Kept before the directory is changed, because TearDown must go back to it.
  FOldCwd = std::filesystem::current_path();
  std::filesystem::current_path(Dir);
  FunctionArray.clear();
  IDCTFunction = nullptr;
  BenchmarkDataSet.clear();
  ValidateDataSet.clear();
  // The commands' tests call their kernels here; the runner has tests of its own, and the
  // end-to-end tests run the real program with it.
  KernelSession().AllowInProcessKernels(true);
  KernelSession().SetRunnerKernels({});
  KernelSession().Cancel = false;
  StartupProblems.clear();
}

// The form goes before the platform it refers to. The working directory is left before it is
// deleted, and the error code keeps a failed removal from throwing.
void TAppFixture::TearDown() {
  Form.reset();
  Platform.reset();
  FunctionArray.clear();
  IDCTFunction = nullptr;
  BenchmarkDataSet.clear();
  ValidateDataSet.clear();
  std::filesystem::current_path(FOldCwd);
  std::error_code ec;
  std::filesystem::remove_all(Dir, ec);
}

TMainForm& TAppFixture::MakeForm(std::vector<std::string> Arguments) {
  // The old form must go first: assigning Platform destroys the platform it still refers to.
  // References from earlier MakeForm calls are invalid afterwards.
  Form.reset();
  Platform = std::make_unique<TRecordingPlatform>(std::move(Arguments), ConfigDir.string(),
                                                  (BinDir / "trelvik").string());
  Form = std::make_unique<TMainForm>(*Platform);
  return *Form;
}

void TAppFixture::FillReport(const std::vector<std::string>& Lines) const {
  // Needs a form from MakeForm; before that, Form is null.
  Form->ReportRichEdit.Clear();
  for (const auto& Line : Lines) Form->ReportRichEdit.Add(Line);
}

void TAppFixture::RegisterAllKernels() {
  // Registration adds to the array, so a second call without this would list the kernels twice.
  FunctionArray.clear();
  RegisterKernelModules();
}

// Counts the module tables, not FunctionArray, so fake kernels that a test registers do not change
// the result.
int TAppFixture::BuiltInKernelCount() {
  size_t Count = 0;
  for (const auto& Module : BuiltInKernelModules()) Count += Module.size();
  return static_cast<int>(Count);
}

void TAppFixture::WriteDataFile(const std::string& Name, int NoOfDataSets, unsigned Seed) const {
  // A name with a slash is taken as a path of its own; a bare name goes to BinDir.
  std::filesystem::path path =
      Name.find('/') == std::string::npos ? BinDir / Name : std::filesystem::path(Name);
  std::ostringstream out;
  unsigned state = Seed;
  auto next = [&state] {
    // A linear congruential generator; unsigned overflow wraps by definition, so a seed gives the
    // same file on each run. The higher bits are used because the low ones repeat quickly.
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7FFFu;
  };
  for (int set = 0; set < NoOfDataSets; ++set) {
    out << "Coefficients: ";
    for (int i = 0; i < 64; ++i) {
      int value = 0;
      // The first coefficient lies in -100..99. The next nine are non-zero at most about one time
      // in three, within -10..10, and the rest stay 0 without drawing a number.
      if (i == 0) {
        value = static_cast<int>(next() % 200) - 100;
      } else if (i < 10 && next() % 3 == 0) {
        value = static_cast<int>(next() % 21) - 10;
      }
      out << value << ',';
    }
    out << "\r\nQuantizations: ";
    // Steps run from 1 to 40, times 512, and then start over: in set 0, i = 0 gives 512, i = 39
    // gives 20480 and i = 40 gives 512 again. Adding set shifts the table from set to set.
    for (int i = 0; i < 64; ++i) out << (1 + (i + set) % 40) * 512 << ',';
    out << "\r\n";
  }
  WriteFile(path, out.str());
}

void TAppFixture::WriteDefaultDataFiles() const {
  // Tests expect exactly these counts, 4 and 3, after a successful FormCreate.
  WriteDataFile(BENCHMARKDATAFILENAME, 4, 7);
  WriteDataFile(VALIDATEDATAFILENAME, 3, 11);
}

std::vector<std::string> TAppFixture::ReadLines(const std::filesystem::path& Path) {
  TStringList list;
  list.LoadFromFile(Path.string());
  return list.Lines;
}

// Keeps line ends as they are, unlike ReadLines. A file that cannot be opened gives an empty
// string.
std::string TAppFixture::ReadFile(const std::filesystem::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void TAppFixture::WriteFile(const std::filesystem::path& Path, const std::string& Content) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out << Content;
  if (!out) throw Exception("test could not write " + Path.string());
}

bool SetLocaleOfTheTests(int Category, const char* Name) {
  if (std::setlocale(Category, Name) != nullptr) return true;
#ifdef TRELVIK_APP_TEST_LOCALES
  // LOCPATH for this one call only: glibc's newlocale() leaks its search path while it is set.
  const char* old = std::getenv("LOCPATH");
  // Copied because setenv may overwrite or free the text getenv points to.
  const std::string saved = old ? old : "";
  setenv("LOCPATH", TRELVIK_APP_TEST_LOCALES, 1);
  const bool found = std::setlocale(Category, Name) != nullptr;
  // An unset variable is removed again, not set to an empty string, which would be a different
  // state.
  if (old) {
    setenv("LOCPATH", saved.c_str(), 1);
  } else {
    unsetenv("LOCPATH");
  }
  return found;
#else
  return false;
#endif
}

// Fills the block with 1 where FakeKernelB uses 2, so the output also tells which of them ran.
void FakeKernelA(TsdCoefBlock&, TsdIntArray64&, TsdSampleBlock& Sample, TsdIntArray64&) {
  for (auto& s : Sample) s = 1;
}

void FakeKernelB(TsdCoefBlock&, TsdIntArray64&, TsdSampleBlock& Sample, TsdIntArray64&) {
  for (auto& s : Sample) s = 2;
}

namespace {
// Volatile, so the compiler cannot prove the write faults and drop it.
volatile uintptr_t gBadAddress = 16;
}  // namespace

void CrashingKernel(TsdCoefBlock&, TsdIntArray64&, TsdSampleBlock&, TsdIntArray64&) {
  *reinterpret_cast<volatile uint8_t*>(gBadAddress) = 1;
}

void RaisingKernel(TsdCoefBlock&, TsdIntArray64&, TsdSampleBlock&, TsdIntArray64&) {
  throw std::runtime_error("broken kernel");
}

}  // namespace trelvik
