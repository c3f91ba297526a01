/*
 * Builds validation data as text, gives it to ParseTestData or, by way of a temporary file, to
 * LoadTestDataFile, and compares the data sets or the exact error message with what is expected. A
 * data set is two lines, 64 coefficients and then 64 quantisation values, and small helpers put
 * such lines together so that a case can spoil one detail of otherwise valid text. Errors are
 * turned into strings, which lets tables of cases run through one loop. Further tests cap the
 * memory of a child process, write data out and read it back, and compare parsing on several
 * threads with parsing on one.
 */
#include "validation/TestData.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "base/Sha256.h"

namespace trelvik {
namespace {

// The comma follows the last value too. The parser counts a value only when its comma is there, so
// without it a line of 64 numbers would count as 63.
std::string Values(const std::vector<int64_t>& V) {
  std::string S;
  for (int64_t X : V) S += std::to_string(X) + ",";
  return S;
}
// Consecutive numbers make a value that lands at the wrong index show up. The default of 64 fills
// a line exactly; Ramp(0, 63) is one short.
std::vector<int64_t> Ramp(int64_t From, int Count = 64) {
  std::vector<int64_t> V;
  for (int I = 0; I < Count; ++I) V.push_back(From + I);
  return V;
}
// V is taken by value, so the caller's vector stays as it is and calls can be nested to change
// several entries. Index must lie within V, as it is not checked.
std::vector<int64_t> With(std::vector<int64_t> V, size_t Index, int64_t Value) {
  V[Index] = Value;
  return V;
}
// The prefix is 14 characters long with its space, which other tests count on when they compute
// positions and cut lengths. No line break is added, so each case can choose its own.
std::string Coef(const std::vector<int64_t>& V) {
  return "Coefficients: " + Values(V);
}
std::string Quant(const std::vector<int64_t>& V) {
  return "Quantizations: " + Values(V);
}
// One complete data set with both line breaks, so results can be joined directly. Pair() holds
// coefficients 0 to 63 and quantisation values 100 to 163.
std::string Pair(int64_t C0 = 0, int64_t Q0 = 100) {
  return Coef(Ramp(C0)) + "\n" + Quant(Ramp(Q0)) + "\n";
}

// The message of the error that parsing raises. A parse that succeeds gives "(no error)", which
// then fails the comparison with the expected message. Exceptions of types other than Exception,
// such as std::bad_alloc, pass through to the caller.
std::string ParseError(const std::string& Text) {
  try {
    ParseTestData(Text, "IDCTValidateData.txt");
  } catch (const Exception& E) {
    return E.Message();
  }
  return "(no error)";
}

// CR, LF and CR LF each end a line, and a break at the very end opens no further line. The number
// of sets is half the number of lines, rounded down: five lines give two sets and the fifth is not
// examined for its form.
TEST(TestData, LinesAndPairing) {
  struct Case {
    const char* Name;
    std::string Text;
    size_t Sets;
  };
  const std::string C = Coef(Ramp(0));
  const std::string Q = Quant(Ramp(100));
  const Case Cases[] = {
      {"empty file", "", 0},
      {"one line", C, 0},
      {"one line and its break", C + "\r\n", 0},
      {"LF", C + "\n" + Q + "\n", 1},
      {"CR", C + "\r" + Q + "\r", 1},
      {"CR LF, last line without break", C + "\r\n" + Q, 1},
      {"mixed breaks", C + "\r" + Q + "\r\n" + C + "\n" + Q, 2},
      {"fifth line ignored whatever it holds", Pair() + Pair() + "rubbish,,,", 2},
      {"blank third line ignored as odd last line", C + "\n" + Q + "\n\n", 1},
  };
  for (const Case& K : Cases) EXPECT_EQ(ParseTestData(K.Text, "f").size(), K.Sets) << K.Name;
}

// The first line carries 70 values, -5 to 64, and then loose text; what follows the 64th comma is
// ignored. The quantisation line has extra spaces before 7 and 8, which are accepted, and goes on
// from 9 to 70 to make 64 values.
TEST(TestData, ValuesLandInOrderAndExtraValuesAreIgnored) {
  const std::string Text = Coef(Ramp(-5, 70)) + "tail 1,2,\n" + "Quantizations:  7,  8," +
                           Values(Ramp(9, 62)) + "\n" + Pair(1000, 0);
  const TTestDataArray Data = ParseTestData(Text, "f");
  ASSERT_EQ(Data.size(), 2u);
  for (int I = 0; I < 64; ++I) {
    EXPECT_EQ(Data[0].Coef[I], -5 + I);
    EXPECT_EQ(Data[0].Quant[I], 7 + I);
    EXPECT_EQ(Data[1].Coef[I], 1000 + I);
    EXPECT_EQ(Data[1].Quant[I], I);
  }
}

// A coefficient is cut to 16 bits before it is compared with 2048: 65537 becomes 1 and 40000
// becomes 40000 - 65536 = -25536, so both pass. The limits are upper bounds only, as -30000 and
// the smallest 32-bit number show, and 2048 and 131072 themselves are still allowed.
TEST(TestData, LimitsApplyAfterNarrowingAndIncludeTheBound) {
  const std::string Text =
      Coef(With(With(With(With(Ramp(0), 0, 2048), 1, -30000), 2, 65537), 3, 40000)) + "\n" +
      Quant(With(With(Ramp(0), 0, 131072), 1, -2147483648LL)) + "\n";
  const TTestDataArray Data = ParseTestData(Text, "f");
  ASSERT_EQ(Data.size(), 1u);
  EXPECT_EQ(Data[0].Coef[0], 2048);
  EXPECT_EQ(Data[0].Coef[1], -30000);
  EXPECT_EQ(Data[0].Coef[2], 1);
  EXPECT_EQ(Data[0].Coef[3], -25536);
  EXPECT_EQ(Data[0].Quant[0], 131072);
  EXPECT_EQ(Data[0].Quant[1], -2147483647 - 1);
}

// Line numbers in the messages count from 0. The spelling tells which half of a pair was wrong:
// "line:" for a coefficient line, "Line:" for a quantisation line. The comparison is exact, so
// both spellings have to be kept.
TEST(TestData, DefectsRaiseTheirMessages) {
  const std::string C = Coef(Ramp(0));
  const std::string Q = Quant(Ramp(0));
  const std::string Lower = "coefficients: " + Values(Ramp(0));
  struct Case {
    const char* Name;
    std::string Text;
    std::string Message;
  };
  // Several cases follow from the prefix, space included, being turned into a comma and values
  // being read between commas. Without the space, "Coefficients:0,1," loses the 0 and leaves 63
  // values. In the limit cases 67585 narrows to 2049, which is over the limit, yet the message
  // quotes the text. The replace at position 14 hits the first value, just behind the prefix.
  const Case Cases[] = {
      {"lower-case head", Lower + "\n" + Q,
       "IDCTDataFile: IDCTValidateData.txt is corrupt at line: 0 " + Lower},
      {"LF CR is two breaks: the blank line breaks the pairing", Pair() + "\r" + C + "\n" + Q,
       "IDCTDataFile: IDCTValidateData.txt is corrupt at line: 2 "},
      {"line without a colon", "12,13,\n" + Q,
       "IDCTDataFile: IDCTValidateData.txt is corrupt at line: 0 12,13,"},
      {"quantisation line in place of the second coefficient line", Pair() + Q + "\n" + Q,
       "IDCTDataFile: IDCTValidateData.txt is corrupt at line: 2 " + Q},
      {"coefficient line in place of a quantisation line", Pair() + C + "\n" + C,
       "IDCTDataFile: IDCTValidateData.txt is corrupt at Line: 3 " + C},
      {"64th coefficient without its comma", C.substr(0, C.size() - 1) + "\n" + Q,
       "Not enough coefficients in file"},
      {"63 quantisation values", C + "\n" + Quant(Ramp(0, 63)), "Not enough Quantizations in file"},
      {"no space after the colon shifts the values", "Coefficients:" + Values(Ramp(0)) + "\n" + Q,
       "Not enough coefficients in file"},
      {"coefficient above the limit", Coef(With(Ramp(0), 5, 2049)) + "\n" + Q,
       "Coefficient= 2049. Coefficients can be no more than 11 bits in JPEG"},
      {"limit names the text, not the narrowed value", Coef(With(Ramp(0), 5, 67585)) + "\n" + Q,
       "Coefficient= 67585. Coefficients can be no more than 11 bits in JPEG"},
      {"quantisation above the limit", C + "\n" + Quant(With(Ramp(0), 63, 131073)),
       "Quantization= 131073 Quantizations can be no more than 8 bit in JPEG + a 9 bit "
       "premultiply"},
      {"empty value", "Coefficients: 1,,2," + Values(Ramp(0)) + "\n" + Q,
       "'' is not a valid integer value"},
      {"space after the digits", "Coefficients:  1 ," + Values(Ramp(0)) + "\n" + Q,
       "' 1 ' is not a valid integer value"},
      {"not a number", C + "\n" + "Quantizations: 1,x2," + Values(Ramp(0)),
       "'x2' is not a valid integer value"},
      {"hexadecimal", "Coefficients: $10," + Values(Ramp(0)) + "\n" + Q,
       "'$10' is not a valid integer value"},
      {"beyond 32 bits", "Coefficients: 2147483648," + Values(Ramp(0)) + "\n" + Q,
       "'2147483648' is not a valid integer value"},
      {"far beyond 64 bits", C + "\nQuantizations: 77777777777777777777777," + Values(Ramp(0)),
       "'77777777777777777777777' is not a valid integer value"},
      {"leading zeros are still a number",
       Coef(With(Ramp(0), 0, 0)).replace(14, 1, "000000000002049") + "\n" + Q,
       "Coefficient= 000000000002049. Coefficients can be no more than 11 bits in JPEG"},
      {"a sign alone", "Coefficients: -," + Values(Ramp(0)) + "\n" + Q,
       "'-' is not a valid integer value"},
      {"the coefficient line is checked before the quantisation line",
       Coef(With(Ramp(0), 63, 3000)) + "\nrubbish",
       "Coefficient= 3000. Coefficients can be no more than 11 bits in JPEG"},
      {"only the first occurrence of the prefix becomes a comma",
       "Coefficients:9,Coefficients: " + Values(Ramp(0)) + "\n" + Q,
       "'' is not a valid integer value"},
  };
  for (const Case& K : Cases) EXPECT_EQ(ParseError(K.Text), K.Message) << K.Name;
}

// A NUL byte makes its line corrupt wherever it stands; the message shows it as "\0", since
// the byte itself would end the message.
TEST(TestData, ANulByteMakesItsLineCorrupt) {
  // Built by length, because a string made from a plain literal would end at the NUL and the byte
  // would never reach the parser.
  const std::string Nul(1, '\0');
  const std::string C = Coef(Ramp(0));
  const std::string Q = Quant(Ramp(0));
  const std::string Corrupt = "IDCTDataFile: IDCTValidateData.txt is corrupt at ";
  struct Case {
    const char* Name;
    std::string Text;
    std::string Message;
  };
  const Case Cases[] = {
      {"among the values", Pair() + "Coefficients: 1," + Nul + "2,\n" + Q,
       Corrupt + "line: 2 Coefficients: 1,\\02,"},
      {"after the 64th comma, where text is ignored", C + Nul + "\n" + Q,
       Corrupt + "line: 0 " + C + "\\0"},
      {"in a quantisation line", C + "\nQuantizations: " + Nul + "1,",
       Corrupt + "Line: 1 Quantizations: \\0" + "1,"},
      {"in an odd last line", Pair() + Pair() + "x" + Nul, Corrupt + "line: 4 x\\0"},
      {"a coefficient line's defect comes first", Coef(With(Ramp(0), 5, 2049)) + "\n" + Nul,
       "Coefficient= 2049. Coefficients can be no more than 11 bits in JPEG"},
      {"a file of NUL bytes", std::string(1 << 20, '\0'),
       [] {
         // The limit of 200 characters applies to the text as shown: each NUL takes two
         // characters, so 100 of them fill the quote and the rest becomes "...".
         std::string M = "IDCTDataFile: IDCTValidateData.txt is corrupt at line: 0 ";
         for (int I = 0; I < 100; ++I) M += "\\0";
         return M + "...";
       }()},
  };
  for (const Case& K : Cases) EXPECT_EQ(ParseError(K.Text), K.Message) << K.Name;
}

// However long the text in the file, a message quotes at most 200 characters of it.
TEST(TestData, MessagesQuoteAtMost200CharactersOfTheText) {
  const std::string Q = Quant(Ramp(0));
  const std::string Long(100000, '9');
  const std::string Zeros(100000, '0');
  // These 14 characters count towards the 200, which leaves 186 for the rest of the line. In the
  // UTF-8 case 14 + 185 = 199 bytes precede a two-byte character; cutting at 200 would halve it,
  // so the quote stops at 199.
  const std::string Lower = "coefficients: ";
  const std::string Corrupt = "IDCTDataFile: IDCTValidateData.txt is corrupt at line: 0 ";
  struct Case {
    const char* Name;
    std::string Text;
    std::string Message;
  };
  const Case Cases[] = {
      {"a 100 KB line", Lower + Long + "\n" + Q,
       Corrupt + Lower + std::string(200 - Lower.size(), '9') + "..."},
      {"a line of exactly 200 characters is quoted whole", Lower + std::string(186, 'x') + "\n" + Q,
       Corrupt + Lower + std::string(186, 'x')},
      {"a line of 201 characters is cut", Lower + std::string(187, 'x') + "\n" + Q,
       Corrupt + Lower + std::string(186, 'x') + "..."},
      {"the cut does not split a UTF-8 character",
       Lower + std::string(185, 'a') + "\xC3\xA9" + "\n" + Q,
       Corrupt + Lower + std::string(185, 'a') + "..."},
      {"a 100 KB number", "Coefficients: " + Long + "," + Values(Ramp(0)) + "\n" + Q,
       "'" + std::string(200, '9') + "...' is not a valid integer value"},
      {"a coefficient above the limit behind 100 KB of zeros",
       "Coefficients: " + Zeros + "2049," + Values(Ramp(0)) + "\n" + Q,
       "Coefficient= " + std::string(200, '0') +
           ".... Coefficients can be no more than 11 bits in JPEG"},
      {"a quantisation value above the limit behind 100 KB of zeros",
       Coef(Ramp(0)) + "\nQuantizations: " + Zeros + "131073," + Values(Ramp(0)),
       "Quantization= " + std::string(200, '0') +
           "... Quantizations can be no more than 8 bit in JPEG + a 9 bit premultiply"},
  };
  for (const Case& K : Cases) {
    const std::string Message = ParseError(K.Text);
    EXPECT_EQ(Message, K.Message) << K.Name;
    // The fixed words around the quote are included here. In the coefficient message the quote's
    // "..." is followed by the message's own full stop, hence four dots.
    EXPECT_LT(Message.size(), 300u) << K.Name;
  }
}

#if !defined(_WIN32)  // the cap is setrlimit's; Windows has no address-space limit of a process
// The data sets are sized from the lines before any is read; a file of short broken lines
// must not make that a multiple of the memory a valid file of its size would need. Run in a
// child with its address space capped near what it already uses.
TEST(TestDataDeathTest, ManyShortLinesNeedNoMoreMemoryThanTheFile) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space cap";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space cap";
#endif
#endif
  // A set holds 64 two-byte and 64 four-byte numbers, at least 384 bytes. Reserving that for
  // 4,194,304 pairs would take 1.5 GB, far more than the cap below leaves.
  const std::string Text(std::string(8 << 20, '\n'));  // 8 MB: 4 million empty pairs
  // Each way to end has its own exit code: 0 for the expected message, 1 for another one, 2 for an
  // exception that escaped, 3 when the memory use cannot be read and 4 when the limit cannot be
  // set.
  const auto Run = [&Text] {
    unsigned long Pages = 0;
    // The first number in statm is the process's total virtual size in pages, the same quantity
    // that RLIMIT_AS limits.
    if (std::FILE* Statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(Statm, "%lu", &Pages) != 1) Pages = 0;
      std::fclose(Statm);
    }
    if (Pages == 0) std::_Exit(3);
    // 256 MB on top of what is mapped already, since a fixed cap could lie below the size the
    // child starts with.
    const rlim_t Cap = Pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (256u << 20);
    const rlimit Limit{Cap, Cap};
    if (setrlimit(RLIMIT_AS, &Limit) != 0) std::_Exit(4);
    const std::string Message = ParseError(Text);
    // Leaves at once, without running exit handlers or destructors, under the tight memory limit.
    std::_Exit(Message == "IDCTDataFile: IDCTValidateData.txt is corrupt at line: 0 " ? 0 : 1);
  };
  // The statement runs in a child process, so the lowered limit does not touch the tests that
  // follow. The empty pattern accepts any output on stderr.
  EXPECT_EXIT(
      {
        try {
          Run();
        } catch (...) {
          // A failed allocation arrives here as std::bad_alloc, which ParseError does not catch.
          std::_Exit(2);
        }
      },
      ::testing::ExitedWithCode(0), "");
}
#endif

TEST(TestData, WhatIsWrittenReadsBack) {
  TTestDataArray Data(3);
  for (size_t S = 0; S < Data.size(); ++S)
    for (int I = 0; I < 64; ++I) {
      // The values stay within the parser's limits: coefficients run from -2000 to 353, and the
      // largest quantisation value is 64 * 512 * 3 = 98304, below 131072.
      Data[S].Coef[I] = static_cast<int16_t>((I * 37 + static_cast<int>(S) * 11) % 4000 - 2000);
      Data[S].Quant[I] = (I + 1) * 512 * static_cast<int32_t>(S + 1);
    }
  const TTestDataArray Back = ParseTestData(FormatTestData(Data), "f");
  ASSERT_EQ(Back.size(), Data.size());
  for (size_t S = 0; S < Data.size(); ++S)
    for (int I = 0; I < 64; ++I) {
      EXPECT_EQ(Back[S].Coef[I], Data[S].Coef[I]);
      EXPECT_EQ(Back[S].Quant[I], Data[S].Quant[I]);
    }
}

// What a parse gives: the data sets as written back, or the error's type and message.
std::string Outcome(const std::string& Text, unsigned Threads) {
  // Handlers are tried in order, so the narrower EConvertError has to stand before Exception for
  // the type to show in the result.
  try {
    return FormatTestData(ParseTestData(Text, "f", Threads));
  } catch (const EConvertError& E) {
    return "EConvertError " + E.Message();
  } catch (const Exception& E) {
    return "Exception " + E.Message();
  }
}

// The text read in pieces by several threads gives what the reading in file order gives, with
// the pieces' bounds falling anywhere: between CR and LF, in a data set's second line, on a
// defect far from the start.
TEST(TestData, ReadingInPiecesGivesWhatTheSerialReadingGives) {
  std::string Valid;
  const char* const Breaks[] = {"\n", "\r\n", "\r"};
  // The break changes with each set and every fifth coefficient line has ignored text at its end,
  // so lines differ in length and piece bounds fall at varied places.
  for (int S = 0; S < 40; ++S) {
    const char* Break = Breaks[S % 3];
    Valid += Coef(Ramp(S * 17 - 300)) + (S % 5 == 0 ? "tail," : "") + Break;
    Valid += Quant(Ramp(S * 50)) + Break;
  }
  // Four fifths into the text, so that a defect placed from here on lies well away from the start.
  // LateLine is the start of the next coefficient line.
  const size_t Late = Valid.size() * 4 / 5;
  const size_t LateLine = Valid.find("Coefficients: ", Late);
  // Changes the first Old at or after At in a copy of Valid. Old must occur there; otherwise find
  // gives npos and replace throws std::out_of_range.
  const auto Replaced = [&](size_t At, const std::string& Old, const std::string& New) {
    std::string T = Valid;
    return T.replace(T.find(Old, At), Old.size(), New);
  };
  struct Case {
    const char* Name;
    std::string Text;
  };
  const Case Cases[] = {
      {"valid, mixed breaks", Valid},
      {"last line without its break", Valid.substr(0, Valid.size() - 1)},
      {"odd last line", Valid + Coef(Ramp(0))},
      {"odd last line of rubbish", Valid + "rubbish"},
      {"odd last line with a NUL", Valid + std::string("Coeff\0", 6)},
      {"NUL after the 64th value of a late line", Replaced(LateLine, "\n", std::string("\0\n", 2))},
      {"a late value is no integer", Replaced(LateLine, "5,", "5x,")},
      {"a late coefficient over the limit", Replaced(LateLine, ",", ",2049,")},
      {"a late quantisation over the limit",
       Replaced(Late, "Quantizations: ", "Quantizations: 131073,")},
      {"a late value of many leading zeros", Replaced(LateLine, ",", ",000000000007,")},
      {"a late line missing, so the pairs shift", Replaced(LateLine, "Coefficients: ", "")},
      {"a blank line in the middle", Replaced(Valid.size() / 2, "\n", "\n\n")},
      {"a data set only in the last piece", Pair(1) + std::string(3000, '\n') + Pair(2)},
  };
  for (const Case& K : Cases) {
    // One thread sets the standard for the others. This shows only that the results agree; what
    // the right result is, the tests above settle.
    const std::string Serial = Outcome(K.Text, 1);
    for (unsigned Threads = 2; Threads <= 12; ++Threads)
      EXPECT_EQ(Outcome(K.Text, Threads), Serial) << K.Name << ", " << Threads << " threads";
  }
}

// Gives each test a new directory of its own and removes it with its contents afterwards.
class TestDataFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path Base = std::filesystem::temp_directory_path();
    // create_directory returns false when the name is already taken, so another random name is
    // tried, up to 100 times. Dir is set only for a directory made here, which matters because
    // TearDown deletes all of it.
    for (int I = 0; Dir.empty() && I < 100; ++I) {
      const std::filesystem::path Try =
          Base / ("trelvik-testdata-" + std::to_string(std::random_device()()));
      if (std::filesystem::create_directory(Try)) Dir = Try.string();
    }
    ASSERT_FALSE(Dir.empty());
  }
  void TearDown() override { std::filesystem::remove_all(Dir); }
  std::string Dir;
};

TEST_F(TestDataFile, LoadsAndNamesTheFileWithoutItsDirectory) {
  const std::string Path = Dir + "/" + VALIDATEDATAFILENAME;
  std::ofstream(Path, std::ios::binary) << Pair(1) << Pair(2) << Coef(Ramp(0)) << "\n"
                                        << Coef(Ramp(0));
  try {
    LoadTestDataFile(Path);
    FAIL() << "no error";
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(),
              "IDCTDataFile: IDCTValidateData.txt is corrupt at Line: 5 Coefficients: " +
                  Values(Ramp(0)));
  }
  std::ofstream(Path, std::ios::binary | std::ios::trunc) << Pair(1) << Pair(2);
  const TTestDataArray Data = LoadTestDataFile(Path);
  ASSERT_EQ(Data.size(), 2u);
  EXPECT_EQ(Data[1].Coef[0], 2);
}

TEST_F(TestDataFile, TheDigestIsOfTheBytesReadAlsoWhenTheyDoNotParse) {
  const std::string Path = Dir + "/" + VALIDATEDATAFILENAME;
  // The exception, if there is one, is dropped on purpose: size and hash must match the content
  // whether or not loading succeeds. Binary mode keeps the bytes on disk equal to Content, which
  // is what gets hashed.
  for (const std::string& Content : {Pair(1) + Pair(2), std::string("Coefficients: x,\n")}) {
    std::ofstream(Path, std::ios::binary | std::ios::trunc) << Content;
    TDataFileDigest Digest;
    try {
      LoadTestDataFile(Path, &Digest);
    } catch (const Exception&) {
    }
    EXPECT_EQ(Digest.Size, static_cast<int64_t>(Content.size()));
    EXPECT_EQ(Digest.Sha256, Sha256Hex(Content));
  }
}

TEST_F(TestDataFile, UnreadableFilesRaiseTheOpenError) {
  ASSERT_TRUE(std::filesystem::create_directory(Dir + "/sub"));
  struct TCase {
    std::string Path;
    std::string Reason;
  };
  std::vector<TCase> Cases = {{Dir + "/missing.txt", "No such file or directory"},
                              {Dir + "/sub", "Is a directory"}};
#if !defined(_WIN32)
  // This device supplies bytes without end, so it has to be refused for its kind; reading up to
  // its end would never finish.
  Cases.push_back({"/dev/zero", "Not a regular file"});
#endif
  for (const auto& K : Cases) {
    try {
      LoadTestDataFile(K.Path);
      // Unlike FAIL, this does not leave the test, so the remaining paths are still tried.
      ADD_FAILURE() << K.Path << ": no error";
    } catch (const EFOpenError& E) {
      EXPECT_EQ(E.Message(), "Cannot open file \"" + K.Path + "\". " + K.Reason);
    }
  }
}

}  // namespace
}  // namespace trelvik
