// The real program, copied with small data files into a temporary directory, run as a script
// or a person at a terminal would run it: without a display, and under Xvfb.

#include <signal.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ShellTestSupport.h"
#include "benchmark/TimedRun.h"
#include "catalog/KernelCommand.h"
#include "registry/FunctionRegistry.h"
#include "validation/TestData.h"

namespace trelvik::test {
namespace {

// What is left of a process once Finish has collected it. ExitCode stays -1 after a crash or a
// timeout, a value that no normal exit on Linux can give, since those lie between 0 and 255.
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
    // The runner lies beside the program, as the build and the installation put it.
    ASSERT_TRUE(QFile::copy(TRELVIK_RUNNER, Dir.filePath("trelvik-runner")));
    // And the tool the failures' commands name, as the install puts it.
    ASSERT_TRUE(QFile::copy(TRELVIK_KERNEL_TOOL, Dir.filePath("trelvik-kernel")));
    WriteSmallDataFiles(Dir.path().toStdString(), 8, 8);
    QDir(Dir.path()).mkdir("config");
  }

  // Starts Command (the program unless given) in WorkingDir (the temporary directory unless
  // given), with no display unless the caller adds one.
  std::unique_ptr<QProcess> Start(const QStringList& Arguments, const QString& Command = {},
                                  const QStringList& Extra = {}, const QString& WorkingDir = {}) {
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    for (const char* Name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR",
                             "TRELVIK_KERNEL_PATH"})
      Environment.remove(Name);
    Environment.insert("XDG_CONFIG_HOME", Dir.filePath("config"));
    // The plug-ins of the user who runs the tests stay out: only those a test adds count.
    Environment.insert("XDG_DATA_HOME", Dir.filePath("data"));
    for (const QString& Setting : Extra)
      Environment.insert(Setting.section('=', 0, 0), Setting.section('=', 1));
    auto Process = std::make_unique<QProcess>();
    // A process group of its own, as a shell's job: a terminal's Ctrl-C reaches all of it.
    if (OwnProcessGroup) Process->setChildProcessModifier([] { setpgid(0, 0); });
    Process->setProcessEnvironment(Environment);
    Process->setWorkingDirectory(WorkingDir.isEmpty() ? Dir.path() : WorkingDir);
    Process->start(Command.isEmpty() ? Program : Command, Arguments);
    return Process;
  }
  static TRun Finish(QProcess& Process) {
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
  TRun Run(const QStringList& Arguments, const QString& Command = {}, const QStringList& Extra = {},
           const QString& WorkingDir = {}) {
    return Finish(*Start(Arguments, Command, Extra, WorkingDir));
  }
  // The xvfb-run command line that runs the program with Arguments on a virtual display.
  static QStringList UnderXvfb(const QString& Program, const QStringList& Arguments) {
    return QStringList{"-a", "-s", "-screen 0 1280x1024x24", Program} + Arguments;
  }

  // Returns bare names, which LogLines turns into paths. The star covers the part of the name that
  // depends on the machine, and QDir::Files leaves out a directory that happens to bear a log's
  // name.
  QStringList Logs(const char* Kind) const {
    return QDir(Dir.path()).entryList({QString("IDCT_0.6.0_%1_*.txt").arg(Kind)}, QDir::Files);
  }
  // Splitting text that ends in a line break yields one extra empty piece, which is dropped. The
  // blank line closing a block stays: "a", CRLF, CRLF gives the two lines "a" and "". A file that
  // cannot be opened gives no lines.
  QStringList LogLines(const QString& Name) const {
    QFile File(Dir.filePath(Name));
    if (!File.open(QIODevice::ReadOnly)) return {};
    QStringList Lines = QString::fromLocal8Bit(File.readAll()).split("\r\n");
    if (!Lines.isEmpty() && Lines.back().isEmpty()) Lines.removeLast();
    return Lines;
  }

  QTemporaryDir Dir;
  QString Program;
  bool OwnProcessGroup = false;
};

// The program's kernels without plug-ins are the built-in ones, which this test links too.
int CountBuiltInKernels() {
  size_t Count = 0;
  for (const auto& Module : BuiltInKernelModules()) Count += Module.size();
  return static_cast<int>(Count);
}
// Must stay above BLOCKLINES, which is computed from it: globals of one source file are
// initialised in the order of their definition.
const int NOOFKERNELS = CountBuiltInKernels();

// Two header lines, a verdict or score per kernel, one empty line.
const int BLOCKLINES = NOOFKERNELS + 3;

// Their names in the selection list's order, which the lines of a block follow.
std::vector<std::string> SortedBuiltInKernels() {
  TFunctionRegistry Registry;
  for (const auto& Module : BuiltInKernelModules()) Registry.RegisterKernelModule(Module);
  Registry.SortFunctionArray();
  std::vector<std::string> Names;
  for (const TFunctionEntry& Entry : Registry.FunctionArray) Names.push_back(Entry.FunctionName);
  return Names;
}

// Where the reference's line is in a block.
int ReferenceLine() {
  const auto Names = SortedBuiltInKernels();
  return 2 + static_cast<int>(std::find(Names.begin(), Names.end(), "InverseDCT_Ref_Pas_1_a") -
                              Names.begin());
}

// Three runs share one folder, so each later run also shows what it does to the logs of the
// earlier ones.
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
  const std::vector<std::string> Kernels = SortedBuiltInKernels();
  // Line i belongs to kernel i - 2, and the last line is the blank one. The tab after the name
  // keeps a name from matching a longer one that begins with it.
  for (qsizetype i = 2; i < BLOCKLINES - 1; ++i) {
    EXPECT_TRUE(
        Block[i].startsWith(QString::fromStdString(Kernels[static_cast<size_t>(i - 2)]) + "\t"))
        << Block[i].toStdString();
    // Either verdict will do here, because only the reference is required to pass.
    EXPECT_TRUE(Block[i].endsWith("\tPassed") || Block[i].endsWith("\tFailed"))
        << Block[i].toStdString();
  }
  EXPECT_TRUE(Block[ReferenceLine()].endsWith("\tPassed")) << "the reference always passes";
  EXPECT_TRUE(Block[BLOCKLINES - 1].isEmpty());
  EXPECT_TRUE(Logs("Benchmark").isEmpty());
  // The block also goes to standard output.
  EXPECT_EQ(Validate.Out.split('\n'), Block + QStringList{""});
  // Start removed this variable, and Qt normally prints a warning when it is unset. None may reach
  // the user of a batch run.
  EXPECT_FALSE(Validate.Err.contains("XDG_RUNTIME_DIR")) << Validate.Err.toStdString();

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
  // Without the /C switch the log would now hold two blocks, 2 * BLOCKLINES lines.
  EXPECT_EQ(LogLines(ValidationLog).size(), BLOCKLINES);
  EXPECT_TRUE(Logs("Benchmark").isEmpty());
}

TEST_F(EndToEndTest, ALogThatCannotBeWrittenLosesNoResultAndExitsWithCodeOne) {
  ASSERT_EQ(Run({"/V"}).ExitCode, 0);
  const QString ValidationLog = Logs("Validation").first();
  ASSERT_TRUE(QFile::remove(Dir.filePath(ValidationLog)));
  // A folder that cannot be written, even by root: sysfs refuses new files.
  QString Unwritable = Dir.filePath("read-only");
  if (geteuid() == 0) {
    Unwritable = "/sys";
  } else {
    QDir(Dir.path()).mkdir("read-only");
    QFile::setPermissions(Unwritable, QFile::ReadOwner | QFile::ExeOwner);
  }
  struct Case {
    const char* What;
    QString Folder;
    const char* Reason;
  };
  // A directory where the log should be, and a folder where nothing can be created.
  ASSERT_TRUE(QDir(Dir.path()).mkdir(ValidationLog));
  // And a link planted in the log's place, to a script that must stay as it is.
  const QString Linked = Dir.filePath("linked");
  ASSERT_TRUE(QDir(Dir.path()).mkdir("linked"));
  const QString Script = Dir.filePath("script.sh");
  {
    QFile S(Script);
    ASSERT_TRUE(S.open(QIODevice::WriteOnly));
    S.write("#!/bin/sh\necho hi\n");
  }
  ASSERT_TRUE(QFile::link(Script, QDir(Linked).filePath(ValidationLog)));
  const std::vector<Case> Cases = {{"a directory in the log's place", Dir.path(), "Is a directory"},
                                   {"a read-only folder", Unwritable, "Permission denied"},
                                   {"a link in the log's place", Linked, "Is a symbolic link"}};
  for (const Case& C : Cases) {
    const TRun Broken = Run({"/V"}, {}, {}, C.Folder);
    EXPECT_EQ(Broken.ExitCode, 1) << C.What;
    EXPECT_TRUE(Broken.Err.contains("Error: Cannot create file")) << Broken.Err.toStdString();
    EXPECT_TRUE(Broken.Err.contains(C.Reason)) << Broken.Err.toStdString();
    EXPECT_TRUE(
        Broken.Err.contains(QString("The run log \"%1\" in the folder \"%2\" was not written.")
                                .arg(ValidationLog, QDir(C.Folder).absolutePath())))
        << Broken.Err.toStdString();
    // The block the log did not get is on standard output, whole.
    const QStringList Block = Broken.Out.split('\n');
    ASSERT_EQ(Block.size(), BLOCKLINES + 1) << C.What << ": " << Broken.Out.toStdString();
    EXPECT_TRUE(Block[0].contains("Running \"trelvik\" validation version 0.6.0")) << C.What;
    EXPECT_TRUE(Block[ReferenceLine()].startsWith("InverseDCT_Ref_Pas_1_a\t")) << C.What;
    EXPECT_TRUE(Block[ReferenceLine()].endsWith("\tPassed")) << C.What;
    EXPECT_TRUE(Block[BLOCKLINES - 1].isEmpty() && Block[BLOCKLINES].isEmpty()) << C.What;
  }
  QFile S(Script);
  ASSERT_TRUE(S.open(QIODevice::ReadOnly));
  EXPECT_EQ(S.readAll(), QByteArray("#!/bin/sh\necho hi\n"));
  EXPECT_FALSE(QFile::exists(QDir(Linked).filePath(ValidationLog + ".lock")));
  QFile::setPermissions(Dir.filePath("read-only"),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(EndToEndTest, AStartUpErrorEndsABatchRunWithCodeOneWithOrWithoutADisplay) {
  struct Case {
    const char* What;
    std::function<void()> Break;
    const char* File;
  };
  const std::vector<Case> Cases = {
      {"no benchmark data", [this] { QFile::remove(Dir.filePath(BENCHMARKDATAFILENAME)); },
       BENCHMARKDATAFILENAME},
      {"a value of the benchmark data that is no number",
       [this] {
         QFile File(Dir.filePath(BENCHMARKDATAFILENAME));
         ASSERT_TRUE(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
         File.write("Coefficients: x,\r\nQuantizations: 1,\r\n");
       },
       BENCHMARKDATAFILENAME},
      {"a directory for the validation data",
       [this] {
         QFile::remove(Dir.filePath(VALIDATEDATAFILENAME));
         QDir(Dir.path()).mkdir(VALIDATEDATAFILENAME);
       },
       VALIDATEDATAFILENAME},
  };
  const QString XvfbRun = QStandardPaths::findExecutable("xvfb-run");
  for (const Case& C : Cases) {
    WriteSmallDataFiles(Dir.path().toStdString(), 8, 8);
    QDir(Dir.filePath(VALIDATEDATAFILENAME)).removeRecursively();
    WriteSmallDataFiles(Dir.path().toStdString(), 8, 8);
    C.Break();
    std::vector<std::pair<const char*, TRun>> Runs;
    Runs.emplace_back("without a display", Run({"/C", "/V"}));
    if (!XvfbRun.isEmpty())
      Runs.emplace_back("under Xvfb",
                        Run(UnderXvfb(Program, {"/C", "/V"}), XvfbRun, {"QT_QPA_PLATFORM=xcb"}));
    for (const auto& [Where, Result] : Runs) {
      EXPECT_EQ(Result.ExitCode, 1) << C.What << ", " << Where;
      EXPECT_TRUE(Result.Err.contains(C.File)) << Where << ": " << Result.Err.toStdString();
      EXPECT_TRUE(Result.Out.isEmpty()) << Where << ": " << Result.Out.toStdString();
      EXPECT_TRUE(Logs("Validation").isEmpty()) << C.What << ", " << Where;
    }
  }
}

// No run uses /C, so the log grows by two blocks a round. With 10 kernels a block has 13 lines,
// and after round 3 the log must have 2 * 3 * 13 = 78.
TEST_F(EndToEndTest, TwoInstancesAppendingToOneLogAtOnceKeepBothBlocks) {
  constexpr int ROUNDS = 4;
  for (int Round = 1; Round <= ROUNDS; ++Round) {
    auto First = Start({"/V"});
    // Both are started before either is waited for, otherwise they would run one after the other
    // and not compete for the log.
    auto Second = Start({"/V"});
    const TRun A = Finish(*First);
    const TRun B = Finish(*Second);
    ASSERT_EQ(A.ExitCode, 0) << A.Err.toStdString();
    ASSERT_EQ(B.ExitCode, 0) << B.Err.toStdString();
    ASSERT_EQ(Logs("Validation").size(), 1);
    const QStringList Log = LogLines(Logs("Validation").first());
    ASSERT_EQ(Log.size(), 2 * Round * BLOCKLINES) << "round " << Round << " lost a block";
    // A header at every block start and a blank line at every block end show that the two writers
    // did not mix their lines.
    for (qsizetype Start = 0; Start < Log.size(); Start += BLOCKLINES) {
      EXPECT_TRUE(Log[Start].contains("Running \"trelvik\" validation")) << Round;
      EXPECT_TRUE(Log[Start + BLOCKLINES - 1].isEmpty()) << Round;
    }
    // Which instance wrote first is open, so each header is looked for anywhere in the last two
    // blocks.
    EXPECT_TRUE(Log.mid(Log.size() - 2 * BLOCKLINES).contains(A.Out.split('\n').first()));
    EXPECT_TRUE(Log.mid(Log.size() - 2 * BLOCKLINES).contains(B.Out.split('\n').first()));
  }
}

TEST_F(EndToEndTest, ADisplayThatCannotBeOpenedDoesNotMatterToABatchRunAndEndsOtherwise) {
  if (QFile::exists("/tmp/.X11-unix/X99")) GTEST_SKIP() << "an X server runs on :99";
  // A batch run opens no display at all, so a stale one is never tried.
  const TRun Batch = Run({"/C", "/V"}, {}, {"DISPLAY=:99"});
  ASSERT_EQ(Batch.ExitCode, 0) << Batch.Err.toStdString();
  EXPECT_FALSE(Batch.Err.contains("display")) << Batch.Err.toStdString();
  EXPECT_EQ(Batch.Out.split('\n').size(), BLOCKLINES + 1) << Batch.Out.toStdString();
  EXPECT_EQ(LogLines(Logs("Validation").first()).size(), BLOCKLINES);

  const TRun Window = Run({}, {}, {"DISPLAY=:99"});
  EXPECT_EQ(Window.ExitCode, 2) << Window.Err.toStdString();
  EXPECT_TRUE(Window.Err.contains("cannot open the display :99 (DISPLAY)"))
      << Window.Err.toStdString();
}

TEST_F(EndToEndTest, ABatchRunLoadsNoQtPlatformAndDropsQtsOwnOptions) {
  // A platform that does not exist ends any program that makes a Qt application, and Qt's
  // plug-in log names each plug-in (platform, image format, style) it looks for.
  const QStringList NoPlatform = {"QT_QPA_PLATFORM=no-such-platform", "QT_DEBUG_PLUGINS=1"};
  struct Case {
    const char* What;
    QStringList Arguments;
  };
  const std::vector<Case> Cases = {
      {"validation", {"/C", "/V"}},
      {"benchmark", {"/B"}},
      // The options Qt would have taken are no unknown arguments, even with --strict.
      {"Qt's options",
       {"-platform", "offscreen", "--style", "fusion", "-reverse", "/V", "--strict"}},
  };
  for (const Case& C : Cases) {
    const TRun Result = Run(C.Arguments, {}, NoPlatform);
    EXPECT_EQ(Result.ExitCode, 0) << C.What << ": " << Result.Err.toStdString();
    EXPECT_FALSE(Result.Err.contains("plugin", Qt::CaseInsensitive))
        << C.What << ": " << Result.Err.toStdString();
    EXPECT_FALSE(Result.Err.contains("Unknown argument"))
        << C.What << ": " << Result.Err.toStdString();
    EXPECT_EQ(Result.Out.split('\n').size(), BLOCKLINES + 1) << C.What;
  }
  // The check can fail: the window's way does make an application, and the platform ends it.
  const TRun Window = Run({}, {}, NoPlatform);
  EXPECT_NE(Window.ExitCode, 0);
  EXPECT_TRUE(Window.Err.contains("no Qt platform plugin")) << Window.Err.toStdString();
}

TEST_F(EndToEndTest, HelpAndVersionNeedNoDisplayAndOpenNoWindow) {
  const TRun Help = Run({"--help"});
  EXPECT_EQ(Help.ExitCode, 0);
  EXPECT_TRUE(Help.Err.isEmpty()) << Help.Err.toStdString();
  for (const char* Expected :
       {"Usage: trelvik", "/C", "/B", "/V", "--screenshot=FILE.png", "IDCTValidateData.txt",
        "IDCTBenchmarkData.txt", "Trelvik.Ini", "_Validation_<cpu>.txt", "_Results_<cpu>.txt",
        "Exit codes", "  130 ", "  143 "})
    EXPECT_TRUE(Help.Out.contains(Expected)) << Expected;
  const TRun Version = Run({"/V", "--version"});
  EXPECT_EQ(Version.ExitCode, 0);
  EXPECT_EQ(Version.Out, "trelvik 0.6.0 (0.6.0.43)\n");
  EXPECT_TRUE(Logs("Validation").isEmpty()) << "--version runs nothing";
}

TEST_F(EndToEndTest, SigintAndSigtermEndABatchRunWithTheirExitCodes) {
  // Enough benchmark data for a run of a few seconds, so the signal comes in the middle.
  WriteSmallDataFiles(Dir.path().toStdString(), 8, 4000);
  // The usual shell convention, 128 plus the signal's number: SIGINT is 2 and SIGTERM is 15.
  const std::vector<std::pair<int, int>> Cases = {{SIGINT, 130}, {SIGTERM, 143}};
  for (const auto& [Signal, Code] : Cases) {
    auto Process = Start({"/B"});
    // The process number is only valid once the program has started. Before that processId returns
    // 0, and kill with 0 would signal the test's own process group.
    ASSERT_TRUE(Process->waitForStarted());
    QThread::msleep(500);
    ::kill(static_cast<pid_t>(Process->processId()), Signal);
    const TRun Result = Finish(*Process);
    // A program killed by the signal itself would show up as -1, so these codes also prove that it
    // caught the signal and exited in its own way.
    EXPECT_EQ(Result.ExitCode, Code) << Signal << ": " << Result.Err.toStdString();
    EXPECT_TRUE(Logs("Benchmark").isEmpty()) << "the run did not finish: no block";
    EXPECT_TRUE(Result.Out.isEmpty());
  }
}

TEST_F(EndToEndTest, WithoutADisplayOrARunSwitchTheProgramSaysSoAndEnds) {
  // /C on its own deletes logs but runs nothing, so it does not count as a batch run.
  const TRun Result = Run({"/C"});
  EXPECT_EQ(Result.ExitCode, 2);
  EXPECT_TRUE(Result.Err.contains("no display")) << Result.Err.toStdString();
}

TEST_F(EndToEndTest, UnderXvfbTheRealWindowRunsAndIsPhotographed) {
  const QString XvfbRun = QStandardPaths::findExecutable("xvfb-run");
  if (XvfbRun.isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
  QDir().mkpath(TRELVIK_SCREENSHOT_DIR);
  const QString Shot = QString(TRELVIK_SCREENSHOT_DIR) + "/RealWindowUnderXvfb.png";
  // A picture left by an earlier run could otherwise satisfy the size check below.
  QFile::remove(Shot);
  const TRun Result = Run(UnderXvfb(Program, {"/C", "/V", "--screenshot=" + Shot}), XvfbRun,
                          {"QT_QPA_PLATFORM=xcb"});
  ASSERT_EQ(Result.ExitCode, 0) << Result.Err.toStdString();
  EXPECT_EQ(LogLines(Logs("Validation").first()).size(), BLOCKLINES);
  const QImage Image(Shot);
  // An image that could not be loaded has the size 0 by 0, so this also catches a screenshot that
  // was not written.
  EXPECT_EQ(Image.size(), QSize(948, 617)) << Shot.toStdString();
}

}  // namespace
// Plug-ins beside the program, where it looks for them without being told.
class PluginEndToEndTest : public EndToEndTest {
 protected:
  // May be called several times in a test, since mkpath succeeds when the folder is already there.
  // A failed ASSERT leaves only this helper, and the test itself goes on.
  void AddPlugin(const char* Name) {
    QDir(Dir.path()).mkpath("kernels");
    ASSERT_TRUE(QFile::copy(QString(TRELVIK_TEST_PLUGINS) + "/" + Name + ".so",
                            Dir.filePath(QString("kernels/") + Name + ".so")));
  }
  // Replaces the whole settings file. Call it before the program is started.
  void SetJobTimeLimit(int Seconds) {
    QFile Ini(Dir.filePath("config/Trelvik.Ini"));
    ASSERT_TRUE(Ini.open(QIODevice::WriteOnly));
    Ini.write(QString("[Settings]\nJobTimeLimit=%1\n").arg(Seconds).toLocal8Bit());
  }
  // The verdict or score field of each kernel's line in the last block of Log.
  QMap<QString, QString> LastBlock(const char* Kind) {
    // Later lines overwrite earlier ones of the same kernel, so the newest entry counts. Only
    // lines with exactly two tabs are taken, and the text after the second tab is the verdict or
    // score.
    QMap<QString, QString> Lines;
    const QStringList Log = LogLines(Logs(Kind).value(0));
    for (const QString& Line : Log)
      if (Line.count('\t') == 2) Lines[Line.section('\t', 0, 0)] = Line.section('\t', 2);
    return Lines;
  }
};

TEST_F(PluginEndToEndTest, HostilePluginsFailWithTheirReasonsAndHarmNothing) {
  for (const char* Name : {"good", "wrong", "memo", "files", "hang", "crash", "exits"})
    AddPlugin(Name);
  SetJobTimeLimit(1);
  // Kept where a kernel that writes files would reach it: it must stay as it is.
  QFile Planted(Dir.filePath("IDCT_0.6.0_Validation_x.txt"));
  ASSERT_TRUE(Planted.open(QIODevice::WriteOnly));
  Planted.write("keep me\n");
  Planted.close();

  auto Process = Start({"/C", "/V"});
  // While the hanging kernel runs, the program's own process maps no plug-in.
  QThread::msleep(500);
  QFile Maps(QString("/proc/%1/maps").arg(Process->processId()));
  ASSERT_TRUE(Maps.open(QIODevice::ReadOnly));
  const QString Mapped = QString::fromLocal8Bit(Maps.readAll());
  EXPECT_FALSE(Mapped.contains("/kernels/")) << Mapped.toStdString();
  const TRun Validate = Finish(*Process);
  ASSERT_EQ(Validate.ExitCode, 0) << Validate.Err.toStdString();
  const QMap<QString, QString> Verdicts = LastBlock("Validation");
  EXPECT_EQ(Verdicts.size(), NOOFKERNELS + 7);
  EXPECT_EQ(Verdicts.value("InverseDCT_Ref_Pas_1_a"), "Passed");
  EXPECT_EQ(Verdicts.value("InverseDCT_Plugin_Pas_1_a"), "Passed");
  for (const char* Bad : {"InverseDCT_PluginWrong_Pas_2_a", "InverseDCT_PluginMemo_Pas_3_a",
                          "InverseDCT_PluginFiles_Pas_4_a", "InverseDCT_PluginHang_Pas_5_a",
                          "InverseDCT_PluginCrash_Pas_6_a", "InverseDCT_PluginExit_Pas_7_a"})
    EXPECT_EQ(Verdicts.value(Bad), "Failed") << Bad;
  const std::string Err = Validate.Err.toStdString();
  for (const char* Reason :
       {"InverseDCT_PluginWrong_Pas_2_a: Function failed in Validate1: differs from the reference "
        "by 2",
        "InverseDCT_PluginMemo_Pas_3_a: Function failed in Validate1: killed by SIGSEGV at "
        "memo.so+0x",
        "InverseDCT_PluginFiles_Pas_4_a: Function failed in Validate1: killed by SIGSYS at ",
        "InverseDCT_PluginHang_Pas_5_a: Function failed in Validate1: timed out after 1 s",
        "InverseDCT_PluginCrash_Pas_6_a: Function failed in Validate1: killed by SIGSEGV at "
        "crash.so+0x",
        "InverseDCT_PluginExit_Pas_7_a: Function failed in Validate1: called exit(0)"})
    EXPECT_NE(Err.find(Reason), std::string::npos) << Reason << "\n" << Err;
  ASSERT_TRUE(Planted.open(QIODevice::ReadOnly));
  EXPECT_EQ(Planted.readAll(), QByteArray("keep me\n"));
  Planted.close();

  const TRun Benchmark = Run({"/B"});
  ASSERT_EQ(Benchmark.ExitCode, 0) << Benchmark.Err.toStdString();
  const QMap<QString, QString> Scores = LastBlock("Benchmark");
  EXPECT_NE(Scores.value("InverseDCT_Plugin_Pas_1_a"), "9999");
  for (const char* Bad : {"InverseDCT_PluginMemo_Pas_3_a", "InverseDCT_PluginFiles_Pas_4_a",
                          "InverseDCT_PluginHang_Pas_5_a", "InverseDCT_PluginCrash_Pas_6_a",
                          "InverseDCT_PluginExit_Pas_7_a"})
    EXPECT_EQ(Scores.value(Bad), "9999") << Bad;
  // A wrong timed call is written out, with the command that replays it, which runs as
  // printed from another folder and shows the difference.
  const QString Wrong = "InverseDCT_PluginWrong_Pas_2_a", Block = Wrong + ".failing-block.txt";
  const QString BenchErr = Benchmark.Err;
  const qsizetype Report = BenchErr.indexOf(Wrong + ": Benchmark failed: ");
  ASSERT_GE(Report, 0) << BenchErr.toStdString();
  EXPECT_EQ(BenchErr.indexOf("\n  block written to " + Block + "\n  shown by: ", Report),
            BenchErr.indexOf('\n', Report))
      << BenchErr.toStdString();
  const qsizetype At = BenchErr.indexOf("shown by: ", Report);
  const QString Command = BenchErr.mid(At + 10, BenchErr.indexOf('\n', At) - At - 10);
  EXPECT_TRUE(Command.startsWith("TRELVIK_KERNEL_PATH=")) << Command.toStdString();
  const TRun Shown = Run({"-c", Command}, "/bin/sh", {}, "/");
  EXPECT_EQ(Shown.ExitCode, 1) << Command.toStdString() << "\n" << Shown.Err.toStdString();
  EXPECT_TRUE(Shown.Out.contains("1 data sets, 1 differ, largest difference 2"))
      << Shown.Out.toStdString();
}

TEST_F(PluginEndToEndTest, ARefusedPluginIsNamedAndTheRunStillDoesItsWorkButExitsOne) {
  AddPlugin("good");
  AddPlugin("nosymbol");
  const TRun Validate = Run({"/C", "/V"});
  EXPECT_EQ(Validate.ExitCode, 1);
  EXPECT_TRUE(Validate.Err.contains("kernels/nosymbol.so: has no trelvik_kernel_module"))
      << Validate.Err.toStdString();
  const QMap<QString, QString> Verdicts = LastBlock("Validation");
  // One more than the built-in kernels: the good plug-in has a line, the refused one has none.
  EXPECT_EQ(Verdicts.size(), NOOFKERNELS + 1);
  EXPECT_EQ(Verdicts.value("InverseDCT_Plugin_Pas_1_a"), "Passed");
}

TEST_F(PluginEndToEndTest, KernelsSelectsByPatternAndNoPatternMatchingIsAnError) {
  AddPlugin("good");
  // A pattern that matches nothing is named; the others still choose.
  const TRun Selected = Run({"/C", "/V", "--kernels=*_Plugin_*,*_Nobody_*,InverseDCT_Ref_*"});
  ASSERT_EQ(Selected.ExitCode, 0) << Selected.Err.toStdString();
  // The warning, then the run's summary.
  EXPECT_EQ(Selected.Err, "--kernels: \"*_Nobody_*\" matches no kernel\n2 passed, 0 failed\n");
  EXPECT_EQ(LastBlock("Validation").keys(),
            (QStringList{"InverseDCT_Plugin_Pas_1_a", "InverseDCT_Ref_Pas_1_a"}));
  const TRun None = Run({"/V", "--kernels=*_Nobody_*"});
  EXPECT_EQ(None.ExitCode, 1);
  EXPECT_TRUE(None.Err.contains("No kernel matches --kernels=*_Nobody_*"))
      << None.Err.toStdString();
  // A plug-in file that is missing is named with its error, though nothing else runs.
  const TRun Missing = Run({"/V", "--kernels=*_Mine_*"}, {}, {"TRELVIK_KERNEL_PATH=./mine.so"});
  EXPECT_EQ(Missing.ExitCode, 1);
  EXPECT_TRUE(Missing.Err.contains("No kernel matches --kernels=*_Mine_*"));
  EXPECT_TRUE(Missing.Err.contains("/mine.so: cannot be read: No such file or directory"))
      << Missing.Err.toStdString();
}

TEST_F(PluginEndToEndTest, StrictEndsARunWithAFailedKernelWithThreeAfterTheOtherCodes) {
  SetJobTimeLimit(60);
  struct Case {
    std::vector<const char*> Plugins;
    QStringList Arguments;
    int Signal;  // sent while the run is under way, 0 for none
    int Code;
    const char* Said = nullptr;  // a line standard error holds
  };
  const std::vector<Case> Cases = {
      {{"good"}, {"/C", "/V", "--strict"}, 0, 0},
      {{"good", "wrong"}, {"/C", "/V"}, 0, 0},  // without --strict nothing changes
      {{"good", "wrong"}, {"/C", "/V", "--strict"}, 0, 3},
      {{"crash"}, {"/C", "/B", "--strict"}, 0, 3},
      {{"good"}, {"/C", "/B", "--strict"}, 0, 0},
      // A refused plug-in (1) comes before a failed kernel (3).
      {{"wrong", "nosymbol"}, {"/C", "/V", "--strict"}, 0, 1},
      // A signal comes first of all.
      {{"wrong", "hang"}, {"/C", "/V", "--strict"}, SIGTERM, 143},
      // No run switch and no display: 2, whatever the kernels.
      {{"wrong"}, {"--strict"}, 0, 2},
      // A typo that would turn the gate off stops the run before it starts.
      {{"wrong"}, {"/C", "/V", "-strict"}, 0, 2, "\"-strict\" ignored; did you mean --strict?"},
      {{"wrong"}, {"/C", "/V", "--stict"}, 0, 2, "nothing run"},
      {{"wrong"}, {"/C", "/V", "--strict", "/X"}, 0, 2, "Unknown argument \"/X\""},
      {{"wrong"}, {"/C", "/V", "/X"}, 0, 0, "Unknown argument \"/X\" ignored"},
      // Both run switches: the run says which ran.
      {{"crash"},
       {"/C", "/V", "/B", "--strict"},
       0,
       3,
       "Benchmark All runs, Validate All does not"},
  };
  for (const Case& C : Cases) {
    QDir(Dir.filePath("kernels")).removeRecursively();
    for (const char* Kind : {"Validation", "Benchmark"})
      for (const QString& Log : Logs(Kind)) QFile::remove(Dir.filePath(Log));
    for (const char* Plugin : C.Plugins) AddPlugin(Plugin);
    auto Process = Start(C.Arguments);
    ASSERT_TRUE(Process->waitForStarted());
    if (C.Signal != 0) {
      QThread::msleep(700);
      ::kill(static_cast<pid_t>(Process->processId()), C.Signal);
    }
    const TRun Result = Finish(*Process);
    EXPECT_EQ(Result.ExitCode, C.Code)
        << C.Arguments.join(' ').toStdString() << " " << C.Plugins.size()
        << " plug-ins: " << Result.Err.toStdString();
    // The failed kernel's run still did all its work and kept its log.
    if (C.Code == 3) {
      EXPECT_EQ(Logs(C.Arguments.contains("/B") ? "Benchmark" : "Validation").size(), 1);
    }
    if (C.Code == 2) {
      EXPECT_TRUE(Logs("Validation").isEmpty()) << "nothing ran";
    }
    if (C.Said != nullptr) {
      EXPECT_TRUE(Result.Err.contains(C.Said)) << Result.Err.toStdString();
    }
  }
}

// Ctrl-C at a terminal: SIGINT to the whole process group, so the runner may die of it before
// the program hears it. It is the user's cancel all the same, whichever came first.
TEST_F(PluginEndToEndTest, CtrlCToTheProcessGroupIsTheUsersCancelNeverAKernelsFailure) {
  WriteSmallDataFiles(Dir.path().toStdString(), 8, 20000);
  AddPlugin("hang");
  SetJobTimeLimit(60);
  OwnProcessGroup = true;
  struct Case {
    QStringList Arguments;
    int AfterMs;
    const char* Said;
  };
  const Case Cases[] = {
      {{"/B", "--kernels=InverseDCT_[GKP]*"}, 500, "Benchmark cancelled"},
      {{"/B", "--kernels=InverseDCT_[GKP]*"}, 1000, "Benchmark cancelled"},
      {{"/B", "--kernels=InverseDCT_[GKP]*"}, 1500, "Benchmark cancelled"},
      {{"/V", "--kernels=*_PluginHang_*"}, 700, "Validation cancelled"},
  };
  for (const Case& C : Cases) {
    auto Process = Start(C.Arguments);
    ASSERT_TRUE(Process->waitForStarted());
    QThread::msleep(static_cast<unsigned long>(C.AfterMs));
    ::kill(-static_cast<pid_t>(Process->processId()), SIGINT);
    const TRun Result = Finish(*Process);
    const std::string Err = Result.Err.toStdString();
    EXPECT_EQ(Result.ExitCode, 130) << Err;
    EXPECT_TRUE(Result.Err.contains(C.Said)) << Err;
    EXPECT_FALSE(Result.Err.contains("failed")) << Err;
    EXPECT_FALSE(Result.Err.contains("SIGINT")) << Err;
    EXPECT_TRUE(Result.Out.isEmpty());
    EXPECT_TRUE(Logs("Benchmark").isEmpty() && Logs("Validation").isEmpty());
  }
}

TEST_F(PluginEndToEndTest, SigintDuringAHangingKernelEndsTheRunAtOnceAndLeavesNoRunner) {
  AddPlugin("hang");
  SetJobTimeLimit(60);
  // The console run, and the run with a screenshot, which goes through the window.
  const QStringList Runs[] = {{"/C", "/V"}, {"/C", "/V", "--screenshot=shot.png"}};
  for (const QStringList& Arguments : Runs) {
    SCOPED_TRACE(Arguments.join(' ').toStdString());
    auto Process = Start(Arguments);
    ASSERT_TRUE(Process->waitForStarted());
    QThread::msleep(700);
    QElapsedTimer Clock;
    Clock.start();
    kill(static_cast<pid_t>(Process->processId()), SIGINT);
    const TRun Stopped = Finish(*Process);
    EXPECT_LT(Clock.elapsed(), 1500);
    EXPECT_EQ(Stopped.ExitCode, 130) << Stopped.Err.toStdString();
    // The cancelled run appended no block, and no runner of this folder outlived it.
    EXPECT_TRUE(Logs("Validation").isEmpty());
    const QString Runner = QFileInfo(Dir.filePath("trelvik-runner")).canonicalFilePath();
    for (const QString& Pid : QDir("/proc").entryList(QDir::Dirs)) {
      const QString Exe = QFileInfo("/proc/" + Pid + "/exe").symLinkTarget();
      EXPECT_NE(Exe, Runner) << "runner " << Pid.toStdString() << " left behind";
    }
  }
}

// The "shown by:" command of each kind of failure, pasted into a shell in another folder with
// nothing set: it runs and shows the failure. The plug-in was named relative to the run's folder.
TEST_F(PluginEndToEndTest, EveryFailuresPrintedCommandRunsAsPrintedFromAnotherFolder) {
  ASSERT_TRUE(QFile::copy(QString(TRELVIK_TEST_PLUGINS) + "/failurekinds.so",
                          Dir.filePath("failurekinds.so")));
  const TRun Validate =
      Run({"/C", "/V", "--kernels=*_Show*"}, {}, {"TRELVIK_KERNEL_PATH=./failurekinds.so"});
  ASSERT_EQ(Validate.ExitCode, 0) << Validate.Err.toStdString();
  const QString Err = Validate.Err;
  struct Case {
    const char* Kernel;
    const char* Shows;  // in the command's output or errors
  };
  const Case Cases[] = {
      {"InverseDCT_ShowSample_Pas_1_a", "1 data sets, 1 differ, largest difference 2"},
      {"InverseDCT_ShowInput_Pas_2_a",
       "1 data sets changed their inputs; the first: data set 0, coefficients at row 7, column 7: "
       "1 after the call, 0 before"},
      {"InverseDCT_ShowOwnInput_Pas_3_a",
       "1 data sets changed their inputs; the first: data set 0, quantisation values at row 1, "
       "column 2: 11 after the call, 10 before"},
      {"InverseDCT_ShowOwnSample_Pas_4_a", "1 data sets, 1 differ, largest difference 2"},
      {"InverseDCT_ShowCrash_Pas_5_a", "failed on data set 0: killed by SIGSEGV"},
  };
  for (const Case& C : Cases) {
    const qsizetype Report = Err.indexOf(QString(C.Kernel) + ": Function failed");
    ASSERT_GE(Report, 0) << C.Kernel << "\n" << Err.toStdString();
    const qsizetype At = Err.indexOf("shown by: ", Report);
    ASSERT_GE(At, 0) << C.Kernel;
    const QString Command = Err.mid(At + 10, Err.indexOf('\n', At) - At - 10);
    EXPECT_TRUE(Command.startsWith("TRELVIK_KERNEL_PATH=")) << Command.toStdString();
    const TRun Shown = Run({"-c", Command}, "/bin/sh", {}, "/");
    EXPECT_EQ(Shown.ExitCode, 1) << Command.toStdString() << "\n" << Shown.Err.toStdString();
    EXPECT_TRUE((Shown.Out + Shown.Err).contains(C.Shows))
        << Command.toStdString() << "\n"
        << Shown.Out.toStdString() << Shown.Err.toStdString();
  }
  // A built-in kernel's command, as the program makes it (built-in kernels pass, so none is
  // printed here): it names no plug-in and runs all the same.
  const QString BuiltInCommand = QString::fromStdString(
      KernelCompareCommand(Dir.path().toStdString(), "InverseDCT_Ref_Pas_1_a", "",
                           Dir.filePath("IDCTValidateData.txt").toStdString(), 3));
  EXPECT_FALSE(BuiltInCommand.contains("TRELVIK_KERNEL_PATH")) << BuiltInCommand.toStdString();
  const TRun BuiltIn = Run({"-c", BuiltInCommand}, "/bin/sh", {}, "/");
  EXPECT_EQ(BuiltIn.ExitCode, 0) << BuiltIn.Err.toStdString();
  EXPECT_TRUE(BuiltIn.Out.startsWith("1 data sets, 0 differ")) << BuiltIn.Out.toStdString();
}

TEST_F(PluginEndToEndTest, EveryBatchRunAppendsItsRecordToAResultsFileTheSchemaAccepts) {
  AddPlugin("good");
  ASSERT_EQ(Run({"/C", "/V"}).ExitCode, 0);
  ASSERT_EQ(Run({"/B"}).ExitCode, 0);
  ASSERT_EQ(Run({"/V"}).ExitCode, 0);
  const QStringList Files =
      QDir(Dir.path()).entryList({"IDCT_0.6.0_*.jsonl"}, QDir::Files, QDir::Name);
  ASSERT_EQ(Files.size(), 2) << Files.join(' ').toStdString();
  const QString Benchmark = Dir.filePath(Files[0]), Validation = Dir.filePath(Files[1]);
  ASSERT_TRUE(Files[0].contains("_Benchmark_") && Files[1].contains("_Validation_"));
  QFile In(Validation);
  ASSERT_TRUE(In.open(QIODevice::ReadOnly));
  const QList<QByteArray> Lines = In.readAll().trimmed().split('\n');
  ASSERT_EQ(Lines.size(), 2);  // two validation runs, one line each
  const QJsonObject Last = QJsonDocument::fromJson(Lines.back()).object();
  EXPECT_EQ(Last["kind"].toString(), "validation");
  EXPECT_EQ(Last["kernels"].toArray().size(), NOOFKERNELS + 1);
  // The data file is named by its content: the SHA-256 sha256sum gives.
  QFile Data(Dir.filePath("IDCTValidateData.txt"));
  ASSERT_TRUE(Data.open(QIODevice::ReadOnly));
  const QString Sha = QCryptographicHash::hash(Data.readAll(), QCryptographicHash::Sha256).toHex();
  EXPECT_EQ(Last["data_files"].toArray()[0].toObject()["sha256"].toString(), Sha);
  bool PluginListed = false;
  for (const QJsonValue K : Last["kernels"].toArray())
    if (K.toObject()["name"].toString() == "InverseDCT_Plugin_Pas_1_a")
      PluginListed = K.toObject()["origin"].toString() == "plug-in";
  EXPECT_TRUE(PluginListed);
  // Every score the program's own timing: by its clock, on varied inputs, calls checked.
  QFile Timed(Benchmark);
  ASSERT_TRUE(Timed.open(QIODevice::ReadOnly));
  const QJsonObject Record = QJsonDocument::fromJson(Timed.readAll().trimmed()).object();
  int Scores = 0;
  for (const QJsonValue K : Record["kernels"].toArray()) {
    if (!K.toObject().contains("score")) continue;
    ++Scores;
    const QJsonObject Checks = K.toObject()["timing_checks"].toObject();
    EXPECT_TRUE(Checks["program_clock"].toBool()) << K.toObject()["name"].toString().toStdString();
    EXPECT_TRUE(Checks["varied_inputs"].toBool());
    EXPECT_EQ(Checks["checked_calls"].toInt(), static_cast<int>(CHECKEDCALLSPERRUN));
  }
  EXPECT_EQ(Scores, NOOFKERNELS + 1);
  // Both files as the schema that ships with them describes them.
  QProcess Check;
  Check.start(TRELVIK_PYTHON3,
              {TRELVIK_VALIDATE_SCRIPT, TRELVIK_RESULTS_SCHEMA, Validation, Benchmark});
  ASSERT_TRUE(Check.waitForFinished(60000));
  EXPECT_EQ(Check.exitCode(), 0) << Check.readAllStandardOutput().toStdString()
                                 << Check.readAllStandardError().toStdString();
  // /C takes the results files with the logs.
  ASSERT_EQ(Run({"/C", "/V"}).ExitCode, 0);
  QFile Again(Validation);
  ASSERT_TRUE(Again.open(QIODevice::ReadOnly));
  EXPECT_EQ(Again.readAll().trimmed().split('\n').size(), 1);
  EXPECT_FALSE(QFile::exists(Benchmark));
}

}  // namespace trelvik::test
