// The processor clock kept for the boot: read back instead of measured on an invariant
// time-stamp counter of the same boot and processor, measured again otherwise, and never taken
// from (or written through) a file that is not the user's own.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "SysInfoTestSupport.h"
#include "base/FileSystem.h"
#include "sysinfo/MachineDescription.h"
#include "sysinfo/RecordedSysInfoPlatform.h"
#include "sysinfo/SystemInfoDetail.h"

namespace trelvik {
namespace {

namespace fs = std::filesystem;

// An AMD processor with an invariant time-stamp counter.
void InvariantTsc(TRecordedSysInfoPlatform& P) {
  P.Leaves[0] = {{0xD, 0x68747541, 0x444D4163, 0x69746E65}};  // "AuthenticAMD"
  P.Leaves[1] = {{0x00830F10, 0, 0, 0}};
  P.Leaves[0x80000000] = {{0x80000008, 0, 0, 0}};
  P.Leaves[0x80000007] = {{0, 0, 0, 1u << 8}};
}

class ClockCacheTest : public testing::TClockForgettingTest {
 protected:
  void SetUp() override {
    TClockForgettingTest::SetUp();
    Dir = fs::temp_directory_path() / ("trelvik-clock-" + std::to_string(getpid()));
    fs::remove_all(Dir);
    Path = (Dir / "cache" / "trelvik" / "processor-clock").string();
    SetClockCacheLocation(TClockCacheLocation{Path, "boot-1"});
  }
  void TearDown() override {
    SetClockCacheLocation(std::nullopt);
    fs::remove_all(Dir);
    TClockForgettingTest::TearDown();
  }

  // One run of the program: the figure with nothing known in the process, and whether it was
  // measured (the counter read) or taken from the file.
  struct TRun {
    double Hz;
    bool Measured;
  };
  TRun Run(double TscPerCount, const std::function<void(TRecordedSysInfoPlatform&)>& Change = {}) {
    TRecordedSysInfoPlatform P;
    InvariantTsc(P);
    if (Change) Change(P);
    P.TscPerCount = TscPerCount;
    TScopedSysInfoPlatform Use(P);
    ForgetFrequencyCPU();
    const double Hz = CalculateFrequencyCPU();
    return {Hz, P.CounterReads > 0};
  }

  fs::path Dir;
  std::string Path;
};

TEST_F(ClockCacheTest, TheFigureIsKeptForTheBootAndReadBackByTheNextRun) {
  const TRun First = Run(2.8);
  EXPECT_TRUE(First.Measured);
  EXPECT_NEAR(First.Hz, 2.8e9, 10.0);
  struct stat St {};
  ASSERT_EQ(::stat(Path.c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 022, 0u);  // writable by no one else
  EXPECT_EQ(::stat(fs::path(Path).parent_path().c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0700u);

  // The next run's counter would give another figure: it reads none, the first one stands.
  const TRun Second = Run(1.0);
  EXPECT_FALSE(Second.Measured);
  EXPECT_EQ(Second.Hz, First.Hz);
}

TEST_F(ClockCacheTest, AnotherBootOrProcessorIsMeasuredAgainAndKeptInstead) {
  struct Case {
    const char* Name;
    std::function<void(TRecordedSysInfoPlatform&)> Change;
    const char* Boot;
  };
  const Case Cases[] = {
      {"another boot", {}, "boot-2"},
      {"another stepping", [](TRecordedSysInfoPlatform& P) { P.Leaves[1][0].EAX = 0x00830F11; },
       "boot-1"},
      {"another vendor", [](TRecordedSysInfoPlatform& P) { P.Leaves[0][0].ECX = 0x6C65746E; },
       "boot-1"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    SetClockCacheLocation(TClockCacheLocation{Path, "boot-1"});
    fs::remove_all(Dir);
    ASSERT_TRUE(Run(2.8).Measured);
    SetClockCacheLocation(TClockCacheLocation{Path, C.Boot});
    const TRun Changed = Run(1.5, C.Change);
    EXPECT_TRUE(Changed.Measured);
    EXPECT_NEAR(Changed.Hz, 1.5e9, 10.0);
    // Kept for the new one.
    const TRun Again = Run(1.0, C.Change);
    EXPECT_FALSE(Again.Measured);
    EXPECT_EQ(Again.Hz, Changed.Hz);
  }
}

TEST_F(ClockCacheTest, WithoutAnInvariantCounterEveryRunMeasuresAndNothingIsKept) {
  const std::pair<const char*, std::function<void(TRecordedSysInfoPlatform&)>> Cases[] = {
      {"no invariant bit",
       [](TRecordedSysInfoPlatform& P) {
         P.Leaves[0x80000007] = {{0, 0, 0, 0}};
       }},
      {"no leaf 0x80000007",
       [](TRecordedSysInfoPlatform& P) {
         P.Leaves[0x80000000] = {{0x80000006, 0, 0, 0}};
       }},
  };
  for (const auto& [Name, Variant] : Cases) {
    SCOPED_TRACE(Name);
    EXPECT_TRUE(Run(2.8, Variant).Measured);
    EXPECT_FALSE(fs::exists(Path));
    const TRun Second = Run(1.5, Variant);
    EXPECT_TRUE(Second.Measured);
    EXPECT_NEAR(Second.Hz, 1.5e9, 10.0);
  }
}

TEST_F(ClockCacheTest, AFileThatIsNotOursOrNotAFigureIsNeverBelieved) {
  // The file a run keeps, to put where it does not belong.
  ASSERT_TRUE(Run(2.8).Measured);
  const std::string Good = ReadWholeFile(Path);
  const std::string Elsewhere = (Dir / "elsewhere").string();
  struct Case {
    const char* Name;
    std::function<void()> Make;
    bool Replaced;  // a damaged file of ours is put right; anything else is left alone
  };
  const Case Cases[] = {
      {"a link to a good file",
       [&] {
         std::ofstream(Elsewhere, std::ios::binary) << Good;
         fs::create_symlink(Elsewhere, Path);
       },
       false},
      {"writable by others",
       [&] {
         std::ofstream(Path, std::ios::binary) << Good;
         fs::permissions(Path, fs::perms::owner_read | fs::perms::owner_write |
                                   fs::perms::group_write | fs::perms::others_write);
       },
       false},
      {"a folder", [&] { fs::create_directories(Path); }, false},
      {"a figure of nonsense",
       [&] {
         std::ofstream(Path, std::ios::binary) << Good.substr(0, Good.rfind("hz ")) << "hz x\n";
       },
       true},
      {"a clock of 0 Hz",
       [&] {
         std::ofstream(Path, std::ios::binary) << Good.substr(0, Good.rfind("hz ")) << "hz 0\n";
       },
       true},
      {"cut short",
       [&] { std::ofstream(Path, std::ios::binary) << Good.substr(0, Good.size() - 3); }, true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    fs::remove_all(Path);
    fs::remove(Elsewhere);
    C.Make();
    const fs::file_status Before = fs::symlink_status(Path);
    const TRun R = Run(1.5);
    EXPECT_TRUE(R.Measured);
    EXPECT_NEAR(R.Hz, 1.5e9, 10.0);
    if (C.Replaced) {
      EXPECT_FALSE(Run(1.0).Measured);  // put right: the next run reads it
    } else {
      EXPECT_EQ(fs::symlink_status(Path).type(), Before.type());
      if (fs::exists(Elsewhere)) {
        EXPECT_EQ(ReadWholeFile(Elsewhere), Good);  // not written through the link
      }
      EXPECT_TRUE(Run(1.0).Measured);
    }
  }
}

}  // namespace
}  // namespace trelvik
