#pragma once
// The test-data files: line pairs of 64 coefficients and 64 quantisation values, read into
// arrays of data sets that validation and timing walk in file order.
//
// Format, per data set k (lines counted from 0; CR, LF and CR LF all end a line):
//   line 2k:     "Coefficients: " then 64 values, each followed at once by a comma
//   line 2k + 1: "Quantizations: " then 64 values the same way
// Values are signed decimal 32-bit integers; spaces may precede a value. Anything after the
// 64th comma is ignored, and an odd last line is not read at all (NUL bytes aside, below).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "idct/IDCTTypes.h"

namespace trelvik {

// One data set: exactly what one kernel call receives, copied whole.
struct TTestData {
  TsdCoefBlock Coef;
  TsdIntArray64 Quant;
};
using TTestDataArray = std::vector<TTestData>;

inline constexpr const char* VALIDATEDATAFILENAME = "IDCTValidateData.txt";
inline constexpr const char* BENCHMARKDATAFILENAME = "IDCTBenchmarkData.txt";
// Upper bounds, inclusive: a coefficient (after narrowing to 16 bits) may be at most 2^11,
// a quantisation value (8-bit JPEG step times the 9-bit pre-multiply) at most 2^17.
inline constexpr int MAXCOEFFICIENTBITS = 11;
inline constexpr int MAXQUANTIZATIONBITS = 17;
// Why a file that loads without error is still no data file: the program and trelvik-data
// check refuse it so.
inline constexpr const char* NODATASETS = "the file holds no data sets";

// Reads the file at FullPath and returns its data sets. The messages name the file by the
// part of FullPath after the last '/'. Raises, at the first defect:
//   Exception     "IDCTDataFile: <name> is corrupt at line: <n> <line>" (coefficient head),
//                 "IDCTDataFile: <name> is corrupt at Line: <n> <line>" (quantisation head),
//                 "Not enough coefficients in file", "Not enough Quantizations in file",
//                 "Coefficient= <text>. Coefficients can be no more than 11 bits in JPEG",
//                 "Quantization= <text> Quantizations can be no more than 8 bit in JPEG + a
//                 9 bit premultiply"
//   EConvertError "'<text>' is not a valid integer value"
//   EFOpenError   "Cannot open file "<FullPath>". <reason>" (missing, unreadable, not a
//                 regular file, too large: ReadWholeFile's reasons)
// A line holding a NUL byte is corrupt (the corrupt-line message of its parity), wherever
// the NUL stands and even in an odd last line. A message quotes at most 200 characters of
// the file's text (<line>, <text>), NUL bytes shown as "\0", and "..." where it was cut.
// The window's LoadTestData needs nothing beyond building FullPath as the executable's
// directory + '/' + the file name and passing it here. With Digest, the size and SHA-256 of
// the bytes read are stored there (also when the content then fails to parse).
struct TDataFileDigest {
  int64_t Size = 0;
  std::string Sha256;  // 64 lower-case hexadecimal digits
};
TTestDataArray LoadTestDataFile(const std::string& FullPath, TDataFileDigest* Digest = nullptr);

// The same on text already in memory; FileName is the name the corrupt-line messages show.
// Threads: how many threads read pieces of the text at once (0: one per MiB of text, at most
// four and the processor's count; 1: the reading in file order alone). The result and any
// error are the same for every count: a piece that needs more than the usual lines' reading
// makes the whole text go the serial way, which finds the first defect.
TTestDataArray ParseTestData(std::string_view Text, std::string_view FileName,
                             unsigned Threads = 0);

// Writes Data in the file format (CR LF line ends), the inverse of ParseTestData.
std::string FormatTestData(const TTestDataArray& Data);

}  // namespace trelvik
