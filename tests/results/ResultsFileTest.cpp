/*
 * Checks that a run's record survives being written as one line of JSON and read back, and that a
 * file of such lines keeps every run and refuses a bad one. Most tests start from SampleRun: the
 * JSON tests pass it through ToJson, FromJson and CanonicalJson, the file tests through
 * AppendResults and ReadResults in a temporary directory of their own. The refusals are made by
 * editing the text of a good line, so they lean on SampleRun's values and on ToJson's exact
 * spelling, and a change to either has to be followed here. The remaining tests cover file
 * digests, the name of the results file and the time per block.
 */
#include "results/ResultsFile.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "ResultsTestSupport.h"
#include "base/Exceptions.h"
#include "base/FileSystem.h"
#include "base/Sha256.h"
#include "results/MachineInfo.h"

namespace trelvik {
namespace {

namespace fs = std::filesystem;

TEST(ResultsJsonTest, ARunSurvivesTheRoundTripOnOneLine) {
  const TRunResult Run = SampleRun("host-a", "measurement");
  const std::string Line = ToJson(Run);
  // A file holds one run per line, so a raw line break in the text would cut the run in two for
  // ReadResults.
  EXPECT_EQ(Line.find('\n'), std::string::npos);
  const TRunResult Back = FromJson(Line);
  // Comparing the text covers each field that ToJson writes, but a field it left out or put under
  // the wrong key both ways would go unnoticed.
  EXPECT_EQ(ToJson(Back), Line);
  // Spot checks that the fields land where they belong, not only that the text repeats.
  ASSERT_EQ(Back.Kernels.size(), 3u);
  // Kernel 0 is the timed reference, 1 the plug-in and 2 the one that failed, in the order
  // SampleRun lists them.
  EXPECT_EQ(Back.Kernels[1].PluginFile, "/opt/kernels/fast.so");
  EXPECT_FALSE(Back.Kernels[2].Passed.value());
  EXPECT_EQ(Back.Kernels[2].FailedTest, 4);
  EXPECT_FALSE(Back.Kernels[2].Score.has_value());
  EXPECT_EQ(Back.Kernels[0].Ticks.value()[1], 2000000);
  EXPECT_EQ(Back.Kernels[0].Accuracy->Runs.size(), 2u);
  EXPECT_DOUBLE_EQ(Back.Kernels[0].Timing->IntervalHigh, 10.5);
  EXPECT_EQ(Back.Machine.Cpu.Features, Run.Machine.Cpu.Features);
  EXPECT_EQ(Back.Timing->Warnings, Run.Timing->Warnings);
  EXPECT_EQ(Back.Kernels[0].TimingChecks->CheckedCalls, 1375);
  EXPECT_TRUE(Back.Kernels[0].TimingChecks->VariedInputs);
  EXPECT_DOUBLE_EQ(Back.Kernels[1].SpeedupVsReference.value(), 2.5);
  // The plug-in's conformance run found no differing block, so there is no first failing one, and
  // its absence must survive too.
  EXPECT_FALSE(Back.Kernels[1].Conformance->FirstFailing.has_value());
  EXPECT_EQ(Back.Kernels[2].Conformance->DifferingBlocks, 7);
  // In the sample only Got[63] differs from the other outputs (127 against -128) and only Coef[0]
  // is not zero, so looking at the last and the first element catches a list that was shifted or
  // cut short.
  EXPECT_EQ(Back.Kernels[2].Conformance->FirstFailing->Got[63], 127);
  EXPECT_EQ(Back.Kernels[2].Conformance->FirstFailing->Coef[0], -1024);
  EXPECT_FALSE(Back.Kernels[2].TimingChecks.has_value());
  // SampleRun gives three of the four confinement flags, false, true, true; the fourth, JobObject,
  // keeps its default and must read back as false.
  EXPECT_FALSE(Back.Kernels[0].Confinement->Namespaces);
  EXPECT_TRUE(Back.Kernels[0].Confinement->Landlock);
  EXPECT_FALSE(Back.Kernels[0].Confinement->JobObject);
  EXPECT_FALSE(Back.Kernels[2].Confinement.has_value());
}

TEST(ResultsJsonTest, AWindowsRunnersJobObjectIsRecordedAndALinuxRecordHasNoSuchKey) {
  TRunResult Run = SampleRun("host-a", "measurement");
  const std::string Linux = ToJson(Run);
  // A job object that is not set is left out of the text, not written as false.
  EXPECT_EQ(Linux.find("job_object"), std::string::npos);
  // The job object is the fourth flag; the first three are off, so a reader that mixed up the
  // flags would show here.
  Run.Kernels[0].Confinement = TConfinementRecord{false, false, false, true};
  const TRunResult Back = FromJson(ToJson(Run));
  // This has to stop the test on failure, because the next lines dereference the optional.
  ASSERT_TRUE(Back.Kernels[0].Confinement.has_value());
  EXPECT_TRUE(Back.Kernels[0].Confinement->JobObject);
  EXPECT_FALSE(Back.Kernels[0].Confinement->Seccomp);
}

TEST(ResultsJsonTest, TheCanonicalFormSortsKeysAndIgnoresTheLinesSpacing) {
  const TRunResult Run = SampleRun("host-a", "measurement");
  const std::string Canonical = CanonicalJson(Run);
  // rfind with position 0 tests only the start of the text. Sorted keys put data_files first,
  // whereas ToJson starts with format_version.
  EXPECT_EQ(Canonical.rfind("{\"data_files\":", 0), 0u) << Canonical.substr(0, 40);
  EXPECT_LT(Canonical.find("\"kernels\""), Canonical.find("\"machine\""));
  // The same record with other spacing and key order reads to the same canonical text.
  std::string Line = ToJson(Run);
  // This must match the start of ToJson's line to the letter, since the lengths below are counted
  // from it.
  const std::string Version = "\"format_version\":2,";
  ASSERT_EQ(Line.rfind("{" + Version, 0), 0u);
  // Moves the version from the front to the end and adds spaces. For a line {V,REST} the substr
  // skips the brace and "V,", and its length, the size less Version and the two braces, leaves
  // exactly REST. The result is { REST , V }, where the last substr drops the comma that Version
  // ends in.
  Line = "{ " + Line.substr(1 + Version.size(), Line.size() - Version.size() - 2) + " , " +
         Version.substr(0, Version.size() - 1) + " }";
  EXPECT_EQ(CanonicalJson(FromJson(Line)), Canonical);
  // Shows that the edited line really differed from what ToJson writes; without that the
  // comparison above would prove nothing.
  EXPECT_NE(ToJson(FromJson(Line)), Line);
}

TEST(ResultsJsonTest, ARecordOfVersionOneIsReadAndKeepsItsVersion) {
  // The fixture is a stored file, not one written by the test, because SampleRun gives records of
  // format 2.
  const std::vector<TRunResult> Old =
      ReadResults(std::string(TRELVIK_RESULTS_FIXTURES) + "/machine-a.jsonl");
  ASSERT_FALSE(Old.empty());
  EXPECT_EQ(Old[0].FormatVersion, 1);
  // Writing an old record again must not raise it to version 2.
  EXPECT_EQ(ToJson(Old[0]).rfind("{\"format_version\":1,", 0), 0u);
}

TEST(ResultsJsonTest, TextThatIsNotUtf8IsKeptReadableNotLost) {
  TRunResult Run = SampleRun("host-a", "validation");
  // The byte 0xff never occurs in UTF-8. The underscore after it also ends the hex escape; a
  // letter from a to f there would be taken as part of the number.
  Run.Kernels[0].Name = "InverseDCT_Bad\xff_Pas_1_a";
  const TRunResult Back = FromJson(ToJson(Run));
  // ToJson puts U+FFFD, the bytes EF BF BD, in place of the bad byte. Only the writer is this
  // lenient: ReadResults refuses a line with such bytes, as the "not UTF-8" case below shows.
  EXPECT_EQ(Back.Kernels[0].Name, "InverseDCT_Bad\xef\xbf\xbd_Pas_1_a");
}

TEST(ResultsFileTest, AppendAddsOneLinePerRunUnderTheLockAndReadsBack) {
  TTempDir Dir("append");
  const std::string Path = Dir.File("IDCT_0.6.0_Validation_X.jsonl");
  // A temporary file left by a killed writer is cleared under the lock.
  const std::string Stale = Dir.File(".IDCT_0.6.0_Validation_X.jsonl.trelvik-tmp.abc123");
  // The stream is a temporary, so the file is written and closed by the end of this statement,
  // before AppendResults looks for leftovers.
  std::ofstream(Stale) << "half";
  AppendResults(Path, SampleRun("host-a", "validation"));
  EXPECT_FALSE(fs::exists(Stale));
  // The lock is a file of its own beside the results, and it stays there after the append.
  EXPECT_TRUE(fs::exists(Path + ".lock"));
  AppendResults(Path, SampleRun("host-a", "benchmark"));
  // An editor that dropped the last line break must not glue the next run onto a line.
  std::string Content = ReadWholeFile(Path);
  // Every append ends its line with a line break, so the last character is the one to drop.
  Content.pop_back();
  // Binary mode keeps Windows from turning the line breaks into CR LF. Opening the file this way
  // also replaces its old content.
  std::ofstream(Path, std::ios::binary) << Content;
  AppendResults(Path, SampleRun("host-a", "benchtest"));
  const std::vector<TRunResult> Runs = ReadResults(Path);
  // Had the third run been glued to the second, the reader would have met two objects on one line.
  ASSERT_EQ(Runs.size(), 3u);
  EXPECT_EQ(Runs[0].Kind, "validation");
  EXPECT_EQ(Runs[1].Kind, "benchmark");
  EXPECT_EQ(Runs[2].Kind, "benchtest");
}

#if !defined(_WIN32)
// Both children read and extend the same file, so without the lock one could overwrite a line the
// other had just added.
TEST(ResultsFileTest, TwoProcessesAppendingAtOnceKeepEveryLine) {
  TTempDir Dir("concurrent");
  const std::string Path = Dir.File("runs.jsonl");
  constexpr int Rounds = 25;
  pid_t Children[2];
  for (int C = 0; C < 2; ++C) {
    Children[C] = fork();
    ASSERT_GE(Children[C], 0);
    if (Children[C] == 0) {
      int Code = 0;
      // No exception may leave the child's block, or the child would carry on into the test
      // framework as a second copy of the test program.
      try {
        for (int R = 0; R < Rounds; ++R) {
          TRunResult Run = SampleRun("host-" + std::to_string(C), "benchmark");
          // The host name and the round together mark each record, for example "host-1" with "24",
          // so a lost one can be told from the rest.
          Run.Kernels[0].Reason = std::to_string(R);
          AppendResults(Path, Run);
        }
      } catch (...) {
        Code = 1;
      }
      // _exit ends the child without running destructors. A plain return would destroy the child's
      // copy of Dir and so delete the directory while the others still use it.
      _exit(Code);
    }
  }
  for (pid_t Child : Children) {
    int Status = 0;
    // Both children must have ended before the file is read, or the count below could come too
    // early.
    ASSERT_EQ(waitpid(Child, &Status, 0), Child);
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
  }
  // Two writers of 25 rounds give 50 different pairs. A lost line makes the set smaller, and a
  // torn one makes ReadResults throw.
  std::set<std::string> Seen;
  for (const TRunResult& Run : ReadResults(Path))
    Seen.insert(Run.Machine.HostName + "/" + Run.Kernels[0].Reason);
  EXPECT_EQ(Seen.size(), 2u * Rounds);
}
#else
// Windows locks a file region per open handle, so two threads with a lock each exclude each
// other as two processes would.
TEST(ResultsFileTest, TwoWritersAppendingAtOnceKeepEveryLine) {
  TTempDir Dir("concurrent");
  const std::string Path = Dir.File("runs.jsonl");
  constexpr int Rounds = 25;
  // Each thread writes only its own element, and the test reads them after the joins, so no lock
  // is needed for them.
  bool Failed[2] = {false, false};
  std::thread Writers[2];
  // C is captured by value because the loop changes it while the threads run; the rest is captured
  // by reference and outlives the joins.
  for (int C = 0; C < 2; ++C)
    Writers[C] = std::thread([&, C] {
      // An exception that left the thread's function would end the whole program through
      // std::terminate, so it becomes a flag.
      try {
        for (int R = 0; R < Rounds; ++R) {
          TRunResult Run = SampleRun("host-" + std::to_string(C), "benchmark");
          Run.Kernels[0].Reason = std::to_string(R);
          AppendResults(Path, Run);
        }
      } catch (...) {
        Failed[C] = true;
      }
    });
  for (std::thread& W : Writers) W.join();
  EXPECT_FALSE(Failed[0] || Failed[1]);
  std::set<std::string> Seen;
  for (const TRunResult& Run : ReadResults(Path))
    Seen.insert(Run.Machine.HostName + "/" + Run.Kernels[0].Reason);
  EXPECT_EQ(Seen.size(), 2u * Rounds);
}
#endif

// Each case must fail with the path, the line number and a message that names the exact field.
TEST(ResultsFileTest, ReadingNamesTheFileLineAndWhatIsWrong) {
  TTempDir Dir("read");
  const std::string Good = ToJson(SampleRun("host-a", "validation"));
  // Replaces the first occurrence of From in a copy of the good line. If ToJson's spelling changes
  // and From is not found, the expectation names the text, and replace then throws out_of_range.
  auto Edited = [&](const std::string& From, const std::string& To) {
    std::string Line = Good;
    const size_t At = Line.find(From);
    EXPECT_NE(At, std::string::npos) << From;
    return Line.replace(At, From.size(), To);
  };
  // Each edit breaks one rule and leaves the rest of the line intact. A median of 9.6 still lies
  // within the interval 9.5 to 10.5, so only the comparison with the samples 9.5, 9.75 and 10.5
  // can refuse it; a low end of 9.9 lies above the true median 9.75. The value 1e400 is beyond a
  // double, whose largest is about 1.8e308, and 18446744073709551615 is 2^64 - 1, beyond a signed
  // 64-bit integer.
  struct TCase {
    const char* Name;
    std::string Line;
    // Looked for anywhere in the message, so a case may give only the telling part of it.
    std::string Message;
  } Cases[] = {
      {"not json", "{\"format_version\": 1,", "not JSON ("},
      {"not an object", "[1, 2]", "Results: a run is a JSON object"},
      {"missing field", Edited("\"kind\":\"validation\",", ""),
       "Results: missing field \"run.kind\""},
      {"unknown kind", Edited("\"kind\":\"validation\"", "\"kind\":\"party\""),
       "Results: kind \"party\" is not known"},
      {"newer format", Edited("\"format_version\":2", "\"format_version\":3"),
       "Results: format version 3 is not known (this reads 1 to 2)"},
      {"version 1 with a field of version 2",
       Edited("\"format_version\":2", "\"format_version\":1"),
       "Results: unknown field \"run.kernels[0].timing_checks\""},
      {"a key twice", Edited("\"score\":1234.0", "\"score\":1234.0,\"score\":1"),
       "Results: field \"run.kernels[0].score\" appears twice"},
      {"a key twice at the top",
       Edited("\"kind\":\"validation\"", "\"kind\":\"validation\",\"kind\":\"x\""),
       "Results: field \"run.kind\" appears twice"},
      {"not UTF-8", Edited("\"reason\":\"killed", "\"reason\":\"\xc3(killed"),
       "Results: field \"run.kernels[2].reason\" is not valid UTF-8"},
      {"unknown field", Edited("\"digit\":\"A\"", "\"digit\":\"A\",\"colour\":\"red\""),
       "Results: unknown field \"run.kernels[2].colour\""},
      {"wrong type in a new field", Edited("\"checked_calls\":1375", "\"checked_calls\":true"),
       "Results: field \"run.kernels[0].timing_checks.checked_calls\" is not an integer"},
      {"a block that is not 64", Edited("\"got\":[", "\"got\":[1,"),
       "Results: field \"run.kernels[2].conformance.first_failing.got\" does not hold 64 integers"},
      {"number too large for a double", Edited("\"score\":1234.0", "\"score\":1e400"),
       "Results: field \"run.kernels[0].score\" is out of range"},
      {"integer too large", Edited("\"family\":6", "\"family\":18446744073709551615"),
       "Results: field \"run.machine.cpu.family\" is out of range"},
      {"name too long",
       Edited("\"name\":\"InverseDCT_Ref_Pas_1_a\"", "\"name\":\"" + std::string(300, 'x') + "\""),
       "Results: field \"run.kernels[0].name\" is longer than 256 bytes"},
      {"nested too deep",
       Edited("\"notes\":[]", "\"notes\":" + std::string(40, '[') + std::string(40, ']')),
       "nests too deep"},
      {"bad hash", Edited("\"sha256\":\"aaaa", "\"sha256\":\"AAAA"),
       "Results: field \"run.data_files[0].sha256\" is not 64 lower-case hex digits"},
      {"wrong type deep inside", Edited("\"family\":6", "\"family\":\"six\""),
       "Results: field \"run.machine.cpu.family\" is not an integer"},
      {"bad origin", Edited("\"origin\":\"built-in\"", "\"origin\":\"elsewhere\""),
       "Results: field \"run.kernels[0].origin\" is \"elsewhere\", not built-in or plug-in"},
      // Only values a run writes: no control character in any text, a real time, figures
      // that are neither negative nor beyond what a run measures, a median that is the samples'.
      {"NUL in a name", Edited("\"name\":\"InverseDCT_Ref", "\"name\":\"Inverse\\u0000DCT_Ref"),
       "Results: field \"run.kernels[0].name\" holds a control character"},
      {"escape in a reason", Edited("\"reason\":\"killed", "\"reason\":\"\\u001b[2Jkilled"),
       "Results: field \"run.kernels[2].reason\" holds a control character"},
      {"line break in a host name", Edited("\"host_name\":\"host-a", "\"host_name\":\"host\\n-a"),
       "Results: field \"run.machine.host_name\" holds a control character"},
      {"C1 control in a brand", Edited("\"brand\":\"", "\"brand\":\"\\u0085"),
       "Results: field \"run.machine.cpu.brand\" holds a control character"},
      {"control in a list", Edited("\"notes\":[]", "\"notes\":[\"a\\tb\"]"),
       "Results: field \"run.timing.notes[0]\" holds a control character"},
      {"impossible time", Edited("2024-05-01T12:34:56Z", "2024-99-99T99:99:99Z"),
       "Results: field \"run.time\" is not a time like 2024-05-01T12:34:56Z"},
      {"30 February", Edited("2024-05-01T12:34:56Z", "2024-02-30T12:34:56Z"),
       "Results: field \"run.time\" is not a time like"},
      {"29 February of a common year", Edited("2024-05-01T12:34:56Z", "2023-02-29T00:00:00Z"),
       "Results: field \"run.time\" is not a time like"},
      {"hour 24", Edited("2024-05-01T12:34:56Z", "2024-05-01T24:00:00Z"),
       "Results: field \"run.time\" is not a time like"},
      {"negative median", Edited("\"median_ns\":9.75", "\"median_ns\":-9.75"),
       "Results: field \"run.kernels[0].timing.median_ns\" is negative"},
      {"negative sample", Edited("\"ns_per_block\":[9.5", "\"ns_per_block\":[-9.5"),
       "Results: field \"run.kernels[0].timing.ns_per_block[0]\" is negative"},
      {"negative score", Edited("\"score\":1234.0", "\"score\":-1"),
       "Results: field \"run.kernels[0].score\" is negative"},
      {"a median of no run", Edited("\"ns_per_block\":[9.5,9.75,10.5]", "\"ns_per_block\":[1e300]"),
       "Results: field \"run.kernels[0].timing.ns_per_block[0]\" is out of range"},
      {"a median that is not the samples'", Edited("\"median_ns\":9.75", "\"median_ns\":9.6"),
       "Results: field \"run.kernels[0].timing.median_ns\" is not the median of the samples"},
      {"an interval beside the median", Edited("\"low\":9.5", "\"low\":9.9"),
       "Results: field \"run.kernels[0].timing.interval\" does not hold the median"},
      {"a probability above 1", Edited("\"alpha\":0.05", "\"alpha\":5"),
       "Results: field \"run.timing.alpha\" is out of range"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // The cases share one file name; each opening for writing empties the file first.
    const std::string Path = Dir.File("bad.jsonl");
    // The bad run is line 3, after a good run and an empty line, which does not count.
    std::ofstream(Path, std::ios::binary) << Good << "\n\n" << C.Line << "\n" << Good << "\n";
    try {
      ReadResults(Path);
      // Reached only when ReadResults returns. It records a failure without throwing, so the
      // handler below does not swallow it.
      ADD_FAILURE() << "no error";
    } catch (const Exception& E) {
      // The empty line holds no run but still counts in the numbering, so the number matches what
      // an editor shows.
      const std::string Expected = Path + ":3: ";
      EXPECT_EQ(E.Message().substr(0, Expected.size()), Expected) << E.Message();
      EXPECT_NE(E.Message().find(C.Message), std::string::npos) << E.Message();
    }
  }
  // A file that cannot be opened gives EFOpenError and a message without a line number; an
  // exception of another type would escape the handler and fail the test.
  try {
    ReadResults(Dir.File("missing.jsonl"));
    ADD_FAILURE() << "no error";
  } catch (const EFOpenError& E) {
    EXPECT_EQ(E.Message(),
              "Cannot open file \"" + Dir.File("missing.jsonl") + "\". No such file or directory");
  }
}

// The two fixed digests are the standard's values for the empty input and for "abc".
TEST(ResultsFileTest, Sha256MatchesKnownDigestsAndSha256sum) {
  TTempDir Dir("sha");
  struct {
    std::string Content;
    const char* Digest;
  } Known[] = {{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
               {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}};
  for (const auto& K : Known) {
    const std::string Path = Dir.File("known");
    std::ofstream(Path, std::ios::binary) << K.Content;
    EXPECT_EQ(Sha256OfFile(Path), K.Digest);
  }
  // A file of several read buffers and a part one, against the system's tool.
  const std::string Big = Dir.File("big");
  {
    // The inner block closes the stream, which flushes the last bytes before the file is hashed.
    std::ofstream Out(Big, std::ios::binary);
    // A fixed start and unsigned arithmetic that wraps at 2^32 give the same bytes on each run.
    // The first step makes 1015568748, whose top byte is 60. The top byte is used because the low
    // bits of such a generator repeat after a few steps.
    uint32_t X = 1;
    // The odd length cannot be a whole number of buffers of an even size, so the last read is a
    // short one.
    for (int I = 0; I < 300001; ++I) {
      X = X * 1664525u + 1013904223u;
      Out.put(static_cast<char>(X >> 24));
    }
  }
#if !defined(_WIN32)
  EXPECT_EQ(Sha256OfFile(Big), Sha256sum(Big));
#else  // no such tool on Windows: the piecewise digest against the digest of the whole
  EXPECT_EQ(Sha256OfFile(Big), Sha256Hex(ReadWholeFile(Big)));
#endif
  try {
    Sha256OfFile(Dir.File("missing"));
    ADD_FAILURE() << "no error";
  } catch (const EFOpenError& E) {
    EXPECT_EQ(E.Message(),
              "Cannot open file \"" + Dir.File("missing") + "\". No such file or directory");
  }
}

TEST(ResultsFileTest, ResultsFileLiesBesideTheLogUnderItsBaseName) {
  // Only an extension of the last path component is replaced: the dot in "run.d" is left alone,
  // and a name that merely begins with a dot has no extension, so ".jsonl" is added to it.
  const std::pair<const char*, const char*> Cases[] = {
      {"IDCT_0.6.0_Validation_Northwood.txt", "IDCT_0.6.0_Validation_Northwood.jsonl"},
      {"/tmp/run.d/IDCT_0.6.0_Benchmark_X.txt", "/tmp/run.d/IDCT_0.6.0_Benchmark_X.jsonl"},
      {"/tmp/run.d/log", "/tmp/run.d/log.jsonl"},
      {".hidden", ".hidden.jsonl"},
  };
  for (const auto& [Log, Results] : Cases) EXPECT_EQ(ResultsFileNameFor(Log), Results) << Log;
}

TEST(ResultsFileTest, NanosecondsPerBlockFromTicks) {
  // 2,000,000 ns for 1,000 blocks at 1 GHz ticks: 2,000 ns a block.
  EXPECT_DOUBLE_EQ(NsPerBlock(2000000, 1000000000, 1000), 2000);
  // Ticks of a slower counter count for more time.
  EXPECT_DOUBLE_EQ(NsPerBlock(3000, 1000000, 1000), 3000);
}

}  // namespace
}  // namespace trelvik
