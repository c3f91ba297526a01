#include "validation/TestData.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "base/Exceptions.h"

namespace trelvik {

TTestDataArray BenchmarkDataSet;
TTestDataArray ValidateDataSet;

namespace {

constexpr int64_t kCoefficientLimit = int64_t{1} << MAXCOEFFICIENTBITS;
constexpr int64_t kQuantizationLimit = int64_t{1} << MAXQUANTIZATIONBITS;

// Lines of a text, each ending at CR, LF or CR LF. A break at the very end starts no line.
class TLineReader {
 public:
  explicit TLineReader(std::string_view Text) : FText(Text) {}
  bool Next(std::string_view& Line) {
    if (FPos >= FText.size()) return false;
    const char* Begin = FText.data() + FPos;
    const char* End = FText.data() + FText.size();
    const char* P = Begin;
    while (P != End && *P != '\n' && *P != '\r') ++P;
    Line = std::string_view(Begin, static_cast<size_t>(P - Begin));
    if (P != End && *P == '\r') {
      ++P;
      if (P != End && *P == '\n') ++P;
    } else if (P != End) {
      ++P;
    }
    FPos = static_cast<size_t>(P - FText.data());
    return true;
  }

 private:
  std::string_view FText;
  size_t FPos = 0;
};

[[noreturn]] void RaiseNotInteger(std::string_view Text) {
  throw EConvertError("'" + std::string(Text) + "' is not a valid integer value");
}

// A signed decimal 32-bit integer, spaces allowed in front; anything else is an error that
// names the text.
int32_t ToInt32(std::string_view Text) {
  size_t I = 0;
  while (I < Text.size() && Text[I] == ' ') ++I;
  bool Negative = false;
  if (I < Text.size() && (Text[I] == '-' || Text[I] == '+')) {
    Negative = Text[I] == '-';
    ++I;
  }
  if (I == Text.size()) RaiseNotInteger(Text);
  uint64_t Magnitude = 0;
  for (; I < Text.size(); ++I) {
    const unsigned Digit = static_cast<unsigned char>(Text[I]) - unsigned{'0'};
    if (Digit > 9) RaiseNotInteger(Text);
    Magnitude = Magnitude * 10 + Digit;
    if (Magnitude > uint64_t{0x80000000}) RaiseNotInteger(Text);
  }
  if (!Negative && Magnitude > uint64_t{0x7FFFFFFF}) RaiseNotInteger(Text);
  const int64_t Value =
      Negative ? -static_cast<int64_t>(Magnitude) : static_cast<int64_t>(Magnitude);
  return static_cast<int32_t>(Value);
}

std::string CorruptMessage(std::string_view FileName, const char* LineWord, size_t LineNo,
                           std::string_view Line) {
  std::string Message = "IDCTDataFile: ";
  Message += FileName;
  Message += " is corrupt at ";
  Message += LineWord;
  Message += ": ";
  Message += std::to_string(LineNo);
  Message += ' ';
  Message += Line;
  return Message;
}

// The values of a line: the text between the k-th and (k+1)-th commas of the line with the
// first occurrence of its prefix (head plus one space) replaced by a single comma.
struct TRewritten {
  std::string_view Text;  // the rewritten line, without its leading comma when LeadingComma
  bool LeadingComma;
};

// Checks the head of Line (the text up to and including its first colon) and rewrites it.
// The usual line, which starts with the prefix, needs no copy; any other goes to Buffer.
bool RewriteLine(std::string_view Line, std::string_view Prefix, std::string& Buffer,
                 TRewritten& Rewritten) {
  const std::string_view Head = Prefix.substr(0, Prefix.size() - 1);
  const size_t Colon = Line.find(':');
  if (Colon == std::string_view::npos || Line.substr(0, Colon + 1) != Head) return false;
  if (Line.substr(0, Prefix.size()) == Prefix) {
    Rewritten = {Line.substr(Prefix.size()), true};
    return true;
  }
  const size_t At = Line.find(Prefix);
  if (At == std::string_view::npos) {
    Rewritten = {Line, false};
    return true;
  }
  Buffer.assign(Line.substr(0, At));
  Buffer += ',';
  Buffer.append(Line.substr(At + Prefix.size()));
  Rewritten = {Buffer, false};
  return true;
}

// Calls Store(index, value text) for the texts between the k-th and (k+1)-th commas,
// k = 1..64, in one pass; false when a comma is missing.
template <class F>
bool ForEachValue(const TRewritten& Rewritten, F&& Store) {
  const char* P = Rewritten.Text.data();
  const char* End = P + Rewritten.Text.size();
  const char* Comma = Rewritten.LeadingComma
                          ? P - 1
                          : static_cast<const char*>(std::memchr(P, ',', Rewritten.Text.size()));
  if (Comma == nullptr) return false;
  for (int Index = 0; Index < 64; ++Index) {
    const char* Start = Comma + 1;
    Comma = static_cast<const char*>(std::memchr(Start, ',', static_cast<size_t>(End - Start)));
    if (Comma == nullptr) return false;
    Store(Index, std::string_view(Start, static_cast<size_t>(Comma - Start)));
  }
  return true;
}

}  // namespace

TTestDataArray ParseTestData(std::string_view Text, std::string_view FileName) {
  TTestDataArray Result;
  TLineReader Reader(Text);
  std::string Buffer;
  std::string_view CoefLine;
  std::string_view QuantLine;
  TRewritten Rewritten{};
  size_t LineNo1 = 0;
  while (Reader.Next(CoefLine) && Reader.Next(QuantLine)) {
    TTestData Data{};
    if (!RewriteLine(CoefLine, "Coefficients: ", Buffer, Rewritten))
      throw Exception(CorruptMessage(FileName, "line", LineNo1, CoefLine));
    const bool CoefComplete = ForEachValue(Rewritten, [&](int Index, std::string_view Value) {
      // Narrowed to 16 bits first: the limit applies to what the kernel will see.
      const auto Coefficient = static_cast<int16_t>(static_cast<uint16_t>(ToInt32(Value)));
      if (Coefficient > kCoefficientLimit)
        throw Exception("Coefficient= " + std::string(Value) +
                        ". Coefficients can be no more than " + std::to_string(MAXCOEFFICIENTBITS) +
                        " bits in JPEG");
      Data.Coef[Index] = Coefficient;
    });
    if (!CoefComplete) throw Exception("Not enough coefficients in file");

    if (!RewriteLine(QuantLine, "Quantizations: ", Buffer, Rewritten))
      throw Exception(CorruptMessage(FileName, "Line", LineNo1 + 1, QuantLine));
    const bool QuantComplete = ForEachValue(Rewritten, [&](int Index, std::string_view Value) {
      const int32_t Quantization = ToInt32(Value);
      if (Quantization > kQuantizationLimit)
        throw Exception("Quantization= " + std::string(Value) +
                        " Quantizations can be no more than 8 bit in JPEG + a 9 bit premultiply");
      Data.Quant[Index] = Quantization;
    });
    if (!QuantComplete) throw Exception("Not enough Quantizations in file");
    Result.push_back(Data);
    LineNo1 += 2;
  }
  return Result;
}

TTestDataArray LoadTestDataFile(const std::string& FullPath) {
  const int Fd = ::open(FullPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) throw EFOpenError(CannotOpenFileMessage(FullPath, errno));
  std::string Text;
  struct stat Info {};
  if (::fstat(Fd, &Info) == 0 && Info.st_size > 0) Text.reserve(static_cast<size_t>(Info.st_size));
  char Chunk[1 << 16];
  for (;;) {
    const ssize_t Got = ::read(Fd, Chunk, sizeof Chunk);
    if (Got == 0) break;
    if (Got < 0) {
      if (errno == EINTR) continue;
      const int Error = errno;
      ::close(Fd);
      throw EFOpenError(CannotOpenFileMessage(FullPath, Error));
    }
    Text.append(Chunk, static_cast<size_t>(Got));
  }
  ::close(Fd);
  const size_t Slash = FullPath.rfind('/');
  const std::string_view FileName = Slash == std::string::npos
                                        ? std::string_view(FullPath)
                                        : std::string_view(FullPath).substr(Slash + 1);
  return ParseTestData(Text, FileName);
}

std::string FormatTestData(const TTestDataArray& Data) {
  std::string Out;
  Out.reserve(Data.size() * 600);
  char Number[16];
  auto Append = [&](int32_t Value) {
    const auto R = std::to_chars(Number, Number + sizeof Number, Value);
    Out.append(Number, R.ptr);
    Out += ',';
  };
  for (const TTestData& Set : Data) {
    Out += "Coefficients: ";
    for (int16_t C : Set.Coef) Append(C);
    Out += "\r\nQuantizations: ";
    for (int32_t Q : Set.Quant) Append(Q);
    Out += "\r\n";
  }
  return Out;
}

}  // namespace trelvik
