// The real program, copied with small data files into a temporary directory, run as a script
// or a person at a terminal would run it: without a display, and under Xvfb.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <filesystem>

#include "ShellTestSupport.h"

namespace trelvik::test {
namespace {

struct TRun {
  int ExitCode = -1;
  QString Out;
  QString Err;
};

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    ASSERT_TRUE(Dir.isValid());
    Program = Dir.filePath("trelvik");
    ASSERT_TRUE(QFile::copy(TRELVIK_PROGRAM, Program));
    WriteSmallDataFiles(Dir.path().toStdString(), 8, 8);
    QDir(Dir.path()).mkdir("config");
  }

  // Runs Command (the program unless given) in the temporary directory, with no display
  // unless the caller adds one.
  TRun Run(const QStringList& Arguments, const QString& Command = {},
           const QStringList& Extra = {}) {
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    for (const char* Name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
      Environment.remove(Name);
    Environment.insert("XDG_CONFIG_HOME", Dir.filePath("config"));
    for (const QString& Setting : Extra)
      Environment.insert(Setting.section('=', 0, 0), Setting.section('=', 1));
    QProcess Process;
    Process.setProcessEnvironment(Environment);
    Process.setWorkingDirectory(Dir.path());
    Process.start(Command.isEmpty() ? Program : Command, Arguments);
    TRun Result;
    if (!Process.waitForFinished(120000)) {
      Process.kill();
      Process.waitForFinished();
      ADD_FAILURE() << "the program did not end";
      return Result;
    }
    Result.ExitCode = Process.exitStatus() == QProcess::NormalExit ? Process.exitCode() : -1;
    Result.Out = QString::fromLocal8Bit(Process.readAllStandardOutput());
    Result.Err = QString::fromLocal8Bit(Process.readAllStandardError());
    return Result;
  }

  QStringList Logs(const char* Kind) const {
    return QDir(Dir.path()).entryList({QString("IDCT_0.6.0_%1_*.txt").arg(Kind)}, QDir::Files);
  }
  QStringList LogLines(const QString& Name) const {
    QFile File(Dir.filePath(Name));
    if (!File.open(QIODevice::ReadOnly)) return {};
    QStringList Lines = QString::fromLocal8Bit(File.readAll()).split("\r\n");
    if (!Lines.isEmpty() && Lines.back().isEmpty()) Lines.removeLast();
    return Lines;
  }

  QTemporaryDir Dir;
  QString Program;
};

// Ten kernels: two header lines, ten verdicts or scores, one empty line.
constexpr int BLOCKLINES = 13;

TEST_F(EndToEndTest, BatchRunsWithoutADisplayWriteTheirLogsAndExitZero) {
  const TRun Validate = Run({"/C", "/V"});
  ASSERT_EQ(Validate.ExitCode, 0) << Validate.Err.toStdString();
  ASSERT_EQ(Logs("Validation").size(), 1);
  const QString ValidationLog = Logs("Validation").first();
  const QStringList Block = LogLines(ValidationLog);
  ASSERT_EQ(Block.size(), BLOCKLINES) << Block.join('\n').toStdString();
  EXPECT_TRUE(Block[0].contains("Running \"trelvik\" validation version 0.6.0"))
      << Block[0].toStdString();
  EXPECT_TRUE(Block[1].startsWith("OS: \""));
  for (qsizetype i = 2; i < BLOCKLINES - 1; ++i)
    EXPECT_TRUE(Block[i].endsWith("\tPassed") || Block[i].endsWith("\tFailed"))
        << Block[i].toStdString();
  EXPECT_TRUE(Block[BLOCKLINES - 2].startsWith("InverseDCT_Ref_Pas_1_a\t"));
  EXPECT_TRUE(Block[BLOCKLINES - 2].endsWith("\tPassed")) << "the reference always passes";
  EXPECT_TRUE(Block[BLOCKLINES - 1].isEmpty());
  EXPECT_TRUE(Logs("Benchmark").isEmpty());
  // The block also goes to standard output.
  EXPECT_EQ(Validate.Out.split('\n'), Block + QStringList{""});

  const TRun Benchmark = Run({"-b"});
  ASSERT_EQ(Benchmark.ExitCode, 0) << Benchmark.Err.toStdString();
  ASSERT_EQ(Logs("Benchmark").size(), 1);
  EXPECT_EQ(LogLines(Logs("Benchmark").first()).size(), BLOCKLINES);
  EXPECT_EQ(LogLines(ValidationLog), Block) << "B leaves the validation log alone";
  EXPECT_FALSE(QFile::exists(Dir.filePath("config/Trelvik.Ini")))
      << "a batch run never writes the settings";

  // C deletes both logs first, so a fresh validation block is all that remains.
  const TRun Again = Run({"/C", "/V"});
  ASSERT_EQ(Again.ExitCode, 0) << Again.Err.toStdString();
  EXPECT_EQ(LogLines(ValidationLog).size(), BLOCKLINES);
  EXPECT_TRUE(Logs("Benchmark").isEmpty());
}

TEST_F(EndToEndTest, AnErrorThatEndsABatchRunEarlyExitsWithCodeOne) {
  ASSERT_EQ(Run({"/V"}).ExitCode, 0);
  const QString ValidationLog = Logs("Validation").first();
  // A directory where the log should be: the log cannot be written, the run ends early.
  ASSERT_TRUE(QFile::remove(Dir.filePath(ValidationLog)));
  ASSERT_TRUE(QDir(Dir.path()).mkdir(ValidationLog));
  const TRun Broken = Run({"/V"});
  EXPECT_EQ(Broken.ExitCode, 1);
  EXPECT_TRUE(Broken.Err.contains("Error: Cannot create file")) << Broken.Err.toStdString();
  EXPECT_TRUE(Broken.Out.isEmpty()) << "no block was appended";
}

TEST_F(EndToEndTest, WithoutADisplayOrARunSwitchTheProgramSaysSoAndEnds) {
  const TRun Result = Run({"/C"});
  EXPECT_EQ(Result.ExitCode, 2);
  EXPECT_TRUE(Result.Err.contains("no display")) << Result.Err.toStdString();
}

TEST_F(EndToEndTest, UnderXvfbTheRealWindowRunsAndIsPhotographed) {
  const QString XvfbRun = QStandardPaths::findExecutable("xvfb-run");
  if (XvfbRun.isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
  QDir().mkpath(TRELVIK_SCREENSHOT_DIR);
  const QString Shot = QString(TRELVIK_SCREENSHOT_DIR) + "/RealWindowUnderXvfb.png";
  QFile::remove(Shot);
  const TRun Result =
      Run({"-a", "-s", "-screen 0 1280x1024x24", Program, "/C", "/V", "--screenshot=" + Shot},
          XvfbRun, {"QT_QPA_PLATFORM=xcb"});
  ASSERT_EQ(Result.ExitCode, 0) << Result.Err.toStdString();
  EXPECT_EQ(LogLines(Logs("Validation").first()).size(), BLOCKLINES);
  const QImage Image(Shot);
  EXPECT_EQ(Image.size(), QSize(948, 617)) << Shot.toStdString();
}

}  // namespace
}  // namespace trelvik::test
