// The command line, read in one place.

#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/MainForm.h"
#include "app/Startup.h"
#include "base/IniFile.h"
#include "runner/client/KernelRunner.h"

namespace trelvik {
namespace {

// A switch is one dash or slash followed by exactly one letter, matched whatever the case on
// either side. "/Bx" is too long, "//B" and "--B" carry a second lead character, and " /B" begins
// with a blank. The search does not stop at the first argument: {"x", "y", "/v"} still finds 'V'.
// An empty string or an empty list finds nothing.
TEST(BatchSwitchTest, OnlyADashOrSlashAndExactlyTheLetterIsASwitch) {
  struct Case {
    std::vector<std::string> Arguments;
    char Switch;
    bool Found;
  };
  const std::vector<Case> cases = {
      {{"/B"}, 'B', true},        {{"-b"}, 'B', true},   {{"/b"}, 'b', true},
      {{"-B"}, 'b', true},        {{"/Bx"}, 'B', false}, {{"B"}, 'B', false},
      {{"//B"}, 'B', false},      {{"\\B"}, 'B', false}, {{"/"}, 'B', false},
      {{""}, 'B', false},         {{}, 'B', false},      {{"x", "y", "/v"}, 'V', true},
      {{"/C", "/V"}, 'B', false}, {{"--B"}, 'B', false}, {{" /B"}, 'B', false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindCmdLineSwitch(c.Arguments, c.Switch), c.Found)
        << testing::PrintToString(c.Arguments) << " " << c.Switch;
  }
}

// Only --screenshot= leaves the argument list, and when it is repeated the last value wins: a.png,
// then b.png, gives b.png. --help and --version set their flag yet stay in Arguments, and --HELP
// in capitals sets no flag here.
TEST(ProgramArgumentsTest, HelpVersionAndTheScreenshotAreTakenOutTheRestKeptInOrder) {
  struct Case {
    std::vector<std::string> Given;
    bool Help, Version;
    std::string Screenshot;
    std::vector<std::string> Arguments;
  };
  const Case Cases[] = {
      {{}, false, false, "", {}},
      {{"/V", "--kernels=*_Ref_*"}, false, false, "", {"/V", "--kernels=*_Ref_*"}},
      {{"/B", "--screenshot=a.png", "x"}, false, false, "a.png", {"/B", "x"}},
      {{"--screenshot=a.png", "--screenshot=b.png"}, false, false, "b.png", {}},
      {{"/C", "--help"}, true, false, "", {"/C", "--help"}},
      {{"--version", "--HELP"}, false, true, "", {"--version", "--HELP"}},
  };
  for (const Case& C : Cases) {
    const TProgramArguments Read = ReadProgramArguments(C.Given);
    // Printed with each failure, since the loop alone would not tell which case went wrong.
    const std::string What = testing::PrintToString(C.Given);
    EXPECT_EQ(Read.Help, C.Help) << What;
    EXPECT_EQ(Read.Version, C.Version) << What;
    EXPECT_EQ(Read.Screenshot, C.Screenshot) << What;
    EXPECT_EQ(Read.Arguments, C.Arguments) << What;
  }
}

// Patterns are split at commas and gathered over all --kernels= arguments in the order given, so
// two arguments yield three patterns here. The misspelt --kernel= contributes none, which leaves
// the list empty as if no filter had been given.
TEST(ProgramArgumentsTest, EveryKernelsArgumentAddsItsPatterns) {
  EXPECT_TRUE(KernelPatterns({"/V", "--kernel=*x*"}).empty());
  EXPECT_EQ(KernelPatterns({"--kernels=*_Ref_*,*_GMV_*", "/B", "--kernels=X"}),
            (std::vector<std::string>{"*_Ref_*", "*_GMV_*", "X"}));
}

// A suggestion appears when the text differs from an option by little: letter case, a missing
// dash, a missing "=" or a slip in spelling. "--colour=red" is near none of them, and a lone slash
// or dash form such as "/X" gets the plain warning.
TEST(ProgramArgumentsTest, AnArgumentThatLooksLikeASwitchButIsNoneIsNamedWithTheNearestOption) {
  const std::pair<std::string, std::string> Cases[] = {
      {"--kernel=*x*", "Unknown argument \"--kernel=*x*\" ignored; did you mean --kernels=?"},
      {"--kernels", "Unknown argument \"--kernels\" ignored; did you mean --kernels=?"},
      {"--Strict", "Unknown argument \"--Strict\" ignored; did you mean --strict?"},
      {"--stict", "Unknown argument \"--stict\" ignored; did you mean --strict?"},
      {"-strict", "Unknown argument \"-strict\" ignored; did you mean --strict?"},
      {"--screenshot", "Unknown argument \"--screenshot\" ignored; did you mean --screenshot=?"},
      {"--verison", "Unknown argument \"--verison\" ignored; did you mean --version?"},
      {"--colour=red", "Unknown argument \"--colour=red\" ignored"},
      {"--", "Unknown argument \"--\" ignored"},
      {"/X", "Unknown argument \"/X\" ignored"},
      {"-x", "Unknown argument \"-x\" ignored"},
      {"/Bx", "Unknown argument \"/Bx\" ignored"},
      {"/", "Unknown argument \"/\" ignored"},
  };
  for (const auto& [Given, Warning] : Cases) {
    // The valid /V goes first, so a count of one also shows that a known switch is not reported.
    const std::vector<TUnknownArgument> Unknown = UnknownArguments({"/V", Given});
    // This has to be an ASSERT: the next line indexes the first element, which an empty result
    // would not have.
    ASSERT_EQ(Unknown.size(), 1u) << Given;
    EXPECT_EQ(UnknownArgumentWarning(Unknown[0]), Warning) << Given;
  }
  // Every switch and option of the program, and what looks like neither, passes in silence.
  EXPECT_TRUE(
      UnknownArguments({"--kernels=*", "--strict", "--screenshot=a.png", "--help", "--version",
                        "--require-confinement", "/B", "-v", "/c", "x", "/tmp/a.txt", "./b"})
          .empty());
}

// Two things are needed for a fatal result: at least one unknown argument, and --strict either
// given or evidently intended. "--stict" supplies both by itself, "/X" needs a real --strict
// beside it, and --strict with nothing unknown is harmless.
TEST(ProgramArgumentsTest, AnUnknownArgumentIsFatalOnlyWhenTheRunIsOrMeantToBeStrict) {
  struct Case {
    std::vector<std::string> Arguments;
    bool Fatal;
  };
  const Case Cases[] = {
      {{"/V", "/X"}, false},           {{"/V", "/X", "--strict"}, true},
      {{"/V", "--stict"}, true},       {{"-strict", "/V"}, true},
      {{"/V", "--strict"}, false},     {{"/V", "--kernel=*", "--strict"}, true},
      {{"/V", "--colour=red"}, false},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(UnknownArgumentsAreFatal(C.Arguments, UnknownArguments(C.Arguments)), C.Fatal)
        << testing::PrintToString(C.Arguments);
}

TEST(ProgramArgumentsTest, BothBatchSwitchesAreNamedWithTheOneThatRuns) {
  // /v comes before -B here, yet the note still says that the benchmark runs, so the order given
  // does not decide.
  EXPECT_EQ(BatchSwitchNote({"--strict", "/v", "-B"}),
            "/B and /V given: Benchmark All runs, Validate All does not");
  EXPECT_TRUE(BatchSwitchNote({"/V", "--strict"}).empty());
  EXPECT_TRUE(BatchSwitchNote({"/B"}).empty());
}

TEST(ConfinementChoiceTest, PluginsRunOnlyConfinedUnlessASwitchOrTheSettingsAllowOtherwise) {
  // The process id keeps test processes running at the same time from sharing one settings file.
  const std::filesystem::path Dir =
      std::filesystem::temp_directory_path() / ("trelvik-confine-" + std::to_string(getpid()));
  std::filesystem::create_directories(Dir);
  // Created before any settings file is written and used for all cases, so the expectations hold
  // only if values are read from the file at each call.
  const TSettingsFile Settings(Dir.string());
  const struct {
    std::vector<std::string> Arguments;
    const char* Ini;  // the settings file's [Settings] lines
    // Required is the answer for a built-in kernel, PluginRequired the one for a plug-in; they are
    // the two values of the flag passed to ConfinementRequired.
    bool Required, PluginRequired;
  } cases[] = {
      {{}, "", false, true},  // the default: built-in kernels run anyway, plug-ins only confined
      {{"--allow-unconfined"}, "", false, false},
      {{}, "AllowUnconfined=1\n", false, false},
      {{"--require-confinement"}, "", true, true},
      {{"--allow-unconfined"}, "RequireConfinement=1\n", true, true},  // requiring wins
      {{"--allow-unconfined=1"}, "AllowUnconfined=0\n", false, true},  // only as written
  };
  for (const auto& c : cases) {
    // Opening truncates the previous case's text, and the temporary stream closes at the end of
    // the statement, so the file is complete before it is read.
    std::ofstream(Dir / INIFILENAME) << "[Settings]\n" << c.Ini;
    // Fresh limits for each case, so that no choice carries over from the one before.
    TRunnerLimits Limits;
    ReadConfinementChoice(Limits, c.Arguments, Settings);
    EXPECT_EQ(ConfinementRequired(Limits, false), c.Required) << c.Ini;
    EXPECT_EQ(ConfinementRequired(Limits, true), c.PluginRequired) << c.Ini;
  }
  std::filesystem::remove_all(Dir);
}

}  // namespace
}  // namespace trelvik
