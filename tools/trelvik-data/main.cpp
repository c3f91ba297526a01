// trelvik-data: makes the test-data files from photographs and checks data files.
//   trelvik-data make --validate-out FILE --benchmark-out FILE [--validate-sets N]
//                     [--benchmark-sets N] [--seed S] IMAGE...
//   trelvik-data check FILE
//   trelvik-data [make|check] --help
//   trelvik-data --version

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#if TRELVIK_DATA_MAKER
#include "DataMaker.h"
#endif
#include "base/AtomicFile.h"
#include "base/Exceptions.h"
#include "sysinfo/MachineDescription.h"
#include "validation/TestData.h"

namespace {

using namespace trelvik;

constexpr const char* kUsage =
    "usage: trelvik-data make --validate-out FILE --benchmark-out FILE [--validate-sets N]\n"
    "                         [--benchmark-sets N] [--seed S] IMAGE...\n"
    "       trelvik-data check FILE\n"
    "       trelvik-data [make | check] --help\n"
    "       trelvik-data --version\n"
    "make: data sets from JPEG or PNG photographs, compressed at qualities 30 to 95 (4:2:0);\n"
    "      the images alternate between benchmark (1st, 3rd, ...) and validation (2nd, 4th,\n"
    "      ...), so the two files never share an image. Defaults: 10000 validation and\n"
    "      20000 benchmark data sets, seed 1.\n"
    "check: loads FILE as the program does and prints the number of data sets, or the\n"
    "      loader's error (exit status 1).\n";

// Returns the exit status so that callers can report and leave in one statement; 2 marks bad
// arguments, while failed work gives 1.
int Usage(const std::string& Problem) {
  std::fprintf(stderr, "trelvik-data: %s\n%s", Problem.c_str(), kUsage);
  return 2;
}

// Asked for, the usage is the output, not an error.
int Help() {
  std::fputs(kUsage, stdout);
  return 0;
}

#if TRELVIK_DATA_MAKER
bool ParseCount(const std::string& Text, unsigned long long& Value) {
  if (Text.empty() || Text[0] == '-') return false;
  char* End = nullptr;
  Value = std::strtoull(Text.c_str(), &End, 10);
  return *End == '\0';
}

int Make(const std::vector<std::string>& Args) {
  std::string ValidateOut;
  std::string BenchmarkOut;
  unsigned long long ValidateSets = 10000;
  unsigned long long BenchmarkSets = 20000;
  unsigned long long Seed = 1;
  std::vector<std::string> Paths;
  for (size_t I = 0; I < Args.size(); ++I) {
    const std::string& A = Args[I];
    const bool HasValue = I + 1 < Args.size();
    if (A == "--help") {
      return Help();
    } else if (A == "--validate-out" && HasValue) {
      ValidateOut = Args[++I];
    } else if (A == "--benchmark-out" && HasValue) {
      BenchmarkOut = Args[++I];
    } else if ((A == "--validate-sets" || A == "--benchmark-sets" || A == "--seed") && HasValue) {
      unsigned long long& Target = A == "--validate-sets"    ? ValidateSets
                                   : A == "--benchmark-sets" ? BenchmarkSets
                                                             : Seed;
      if (!ParseCount(Args[++I], Target)) return Usage(A + " needs a whole number");
    } else if (A.rfind("--", 0) == 0) {
      return Usage("unknown or incomplete option " + A);
    } else {
      Paths.push_back(A);
    }
  }
  if (ValidateOut.empty() || BenchmarkOut.empty())
    return Usage("--validate-out and --benchmark-out are required");
  if (Paths.size() < 2) return Usage("at least two images are needed, one for each file");

  std::vector<TRGBImage> Benchmark;
  std::vector<TRGBImage> Validate;
  for (size_t I = 0; I < Paths.size(); ++I)
    (I % 2 == 0 ? Benchmark : Validate).push_back(DecodeImage(Paths[I]));
  const struct {
    const std::vector<TRGBImage>& Images;
    unsigned long long Count;
    const std::string& Out;
    uint64_t Seed;
  } Files[] = {{Validate, ValidateSets, ValidateOut, Seed * 2 + 1},
               {Benchmark, BenchmarkSets, BenchmarkOut, Seed * 2}};
  for (const auto& F : Files) {
    const std::string Text = FormatTestData(MakeDataSets(F.Images, F.Count, F.Seed));
    // What the program will read must load: check it before it replaces the old file.
    const size_t Loaded = ParseTestData(Text, F.Out).size();
    if (Loaded != F.Count) throw Exception("internal error: " + F.Out + " would not load");
    WriteFileAtomically(F.Out, Text);
    std::printf("%s: %zu data sets, %zu bytes\n", F.Out.c_str(), Loaded, Text.size());
  }
  return 0;
}
#else
// This build has no image codecs (the Windows builds): the files are made on Linux, where the
// build makes them anyway, and are text, the same everywhere.
int Make(const std::vector<std::string>&) {
  std::fprintf(stderr,
               "trelvik-data: make is not part of this build (it needs libjpeg and libpng); "
               "make the files with a Linux build and copy them\n");
  return 2;
}
#endif

int Check(const std::string& Path) {
  try {
    const size_t Sets = LoadTestDataFile(Path).size();
    // The program does not take such a file either.
    if (Sets == 0) throw Exception(NODATASETS);
    std::printf("%zu data sets\n", Sets);
    return 0;
  } catch (const Exception& E) {
    std::fprintf(stderr, "%s\n", E.what());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> Args(argv + 1, argv + argc);
  if (Args.empty()) return Usage("no command");
  try {
    if (Args[0] == "--help" && Args.size() == 1) return Help();
    if (Args[0] == "--version" && Args.size() == 1) {
      std::printf("%s\n", VersionLine("trelvik-data").c_str());
      return 0;
    }
    if (Args[0] == "make") return Make({Args.begin() + 1, Args.end()});
    // A data file named "--help" is still checked as "./--help".
    if (Args[0] == "check" && Args.size() == 2)
      return Args[1] == "--help" ? Help() : Check(Args[1]);
    return Usage("unknown command or wrong arguments");
  } catch (const std::exception& E) {
    std::fprintf(stderr, "trelvik-data: %s\n", E.what());
    return 1;
  }
}
