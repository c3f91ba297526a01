/*
 * Builds a complete shell for each test and gives the tests ways to drive and read it. The kernels
 * and the one QApplication are made once per process, while SetUp makes fresh program state and
 * data files and moves into the test's own directory. CreateWindow then stacks operating system,
 * platform, form, window and About box on that state, and DestroyWindow takes them down in
 * reverse; a test may repeat the pair to restart the shell over the same State and files.
 * WhenModalOpens must be armed before a dialog opens.
 */
#include "ShellTestSupport.h"

#include <unistd.h>
#include <QApplication>
#include <QPlainTextEdit>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <random>

#include "app/Startup.h"
#include "shell/AboutBox.h"
#include "validation/TestData.h"

namespace trelvik::test {

// The kernels start-up registered, once for the test program; each fixture's state gets a copy.
TFunctionRegistry& BuiltInRegistry() {
  static TFunctionRegistry Registry;
  return Registry;
}

void EnsureApplication() {
  // QApplication keeps a reference to argc and the pointer to argv, so both must live as long as
  // it does; hence static.
  static int Argc = 1;
  static char Name[] = "trelvik-shell-test";
  static char* Argv[] = {Name, nullptr};
  static QApplication* Application = [] {
    RegisterKernelModules(BuiltInRegistry());
    return new QApplication(Argc, Argv);
  }();
  (void)Application;
}

void WriteSmallDataFiles(const std::string& Dir, int ValidateSets, int BenchmarkSets) {
  std::mt19937 Random(2007);
  auto Make = [&Random](int Count) {
    TTestDataArray Data(static_cast<size_t>(Count));
    for (TTestData& Set : Data) {
      for (int i = 0; i < 64; ++i) {
        // A DC term, a few low-frequency terms, zeros after: what a JPEG block looks like, with
        // dequantised values inside the range of a real 8-bit image's transform.
        const int Step = std::uniform_int_distribution<int>(1, 24)(Random);
        // Dividing by Step bounds the product of coefficient and step: with Step 24 a DC value
        // stays within 1000 / 24 = 41, and 41 * 24 = 984.
        const int Range = (i == 0 ? 1000 : i < 10 ? 120 : 0) / Step;
        Set.Coef[i] = static_cast<int16_t>(
            Range == 0 ? 0 : std::uniform_int_distribution<int>(-Range, Range)(Random));
        Set.Quant[i] = 512 * Step;
      }
    }
    return Data;
  };
  std::ofstream(Dir + "/" + VALIDATEDATAFILENAME, std::ios::binary)
      << FormatTestData(Make(ValidateSets));
  std::ofstream(Dir + "/" + BENCHMARKDATAFILENAME, std::ios::binary)
      << FormatTestData(Make(BenchmarkSets));
}

void ShellFixture::SetUp() {
  EnsureApplication();
  State = std::make_unique<TProgramState>();
  State->Registry = BuiltInRegistry();
  IdentifyProcessor(*State);
  // The window's commands call the kernels as the program does, in the program's runner.
  State->Session.SetRunnerPath(TRELVIK_SHELL_TEST_RUNNER);
  std::vector<std::string> Carried;
  for (const TFunctionEntry& Entry : State->Registry.FunctionArray)
    Carried.push_back(Entry.FunctionName);
  State->Session.SetRunnerKernels(std::move(Carried));
  ASSERT_TRUE(Dir.isValid());
  std::filesystem::create_directories(ConfigDir());
  WriteSmallDataFiles(DirPath(), 8, 8);
  SavedWorkingDir = std::filesystem::current_path().string();
  std::filesystem::current_path(DirPath());
  CreateWindow();
}

void ShellFixture::TearDown() {
  DestroyWindow();
  State.reset();
  // SetUp may end early at its assertion, before the path is saved; TearDown still runs then.
  if (!SavedWorkingDir.empty()) std::filesystem::current_path(SavedWorkingDir);
}

// DestroyWindow has to come first when a shell exists: replacing OS alone would free what the old
// platform was built on.
void ShellFixture::CreateWindow() {
  OS = std::make_unique<TShellTestOS>(DirPath());
  Platform = std::make_unique<TRecordingPlatform>(*OS);
  Parts = std::make_unique<TPlatform>(*OS, *Platform, *Platform, TSettingsFile(ConfigDir()));
  Form = std::make_unique<TMainForm>(*Parts, *State);
  Window = std::make_unique<TMainWindow>(*Form, *Platform);
  About = std::make_unique<TAboutForm>(Window.get());
  Platform->SetAboutBox(About.get());
  Platform->RunCommand([this] { Form->FormCreate(); });
  Window->Refresh();
  Window->show();
}

void ShellFixture::DestroyWindow() {
  About.reset();
  Window.reset();
  Form.reset();
  Parts.reset();
  Platform.reset();
  OS.reset();
}

void WhenModalOpens(std::function<void(QWidget*)> Check) {
  auto* Poll = new QTimer;
  auto Waited = std::make_shared<int>(0);
  QObject::connect(Poll, &QTimer::timeout, [Poll, Waited, Check = std::move(Check)] {
    if (QWidget* Dialog = QApplication::activeModalWidget()) {
      // Stopped before Check, because Check may run the event loop and the timer would fire into
      // it again.
      Poll->stop();
      Poll->deleteLater();
      Check(Dialog);
      // A check that failed before closing the dialog must not leave the test waiting.
      if (Dialog->isVisible()) {
        if (auto* Modal = qobject_cast<QDialog*>(Dialog))
          Modal->reject();
        else
          Dialog->close();
      }
    } else if (++*Waited > 250) {
      // 250 idle polls of 20 ms make about five seconds without a dialog.
      Poll->stop();
      Poll->deleteLater();
      ADD_FAILURE() << "no modal dialog opened";
    }
  });
  Poll->start(20);
}

int ShellFixture::IndexOf(const std::string& FunctionName) const {
  const auto& Items = Form->FunctionSelectionRadioGroup.Items();
  for (size_t i = 0; i < Items.size(); ++i)
    if (Items[i] == FunctionName) return static_cast<int>(i);
  return -1;
}

std::vector<std::string> ShellFixture::ReportLines() const {
  std::vector<std::string> Lines;
  const QString Text = Window->Widgets().ReportRichEdit->toPlainText();
  // Splitting an empty string gives one empty line, so an empty report is caught here.
  if (Text.isEmpty()) return Lines;
  for (const QString& Line : Text.split('\n')) Lines.push_back(Line.toStdString());
  return Lines;
}

}  // namespace trelvik::test
