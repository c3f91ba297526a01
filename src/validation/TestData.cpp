#include "validation/TestData.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <future>
#include <thread>

#include "base/Exceptions.h"
#include "base/FileSystem.h"
#include "base/Sha256.h"

namespace trelvik {

namespace {

constexpr int64_t kCoefficientLimit = int64_t{1} << MAXCOEFFICIENTBITS;
constexpr int64_t kQuantizationLimit = int64_t{1} << MAXQUANTIZATIONBITS;

// A message quotes at most this much of the file's text: a line of the file can be
// megabytes long, and the message ends up in an error box or on a terminal.
constexpr size_t kQuoteLimit = 200;

// Text as a message shows it: NUL bytes as "\0" (they would end the message), cut after
// kQuoteLimit characters, never inside a UTF-8 sequence, with "..." where it was cut.
std::string Quote(std::string_view Text) {
  const auto Continuation = [](char C) { return (static_cast<unsigned char>(C) & 0xC0) == 0x80; };
  std::string Out;
  size_t I = 0;
  for (; I < Text.size(); ++I) {
    const bool Nul = Text[I] == '\0';
    if (Out.size() + (Nul ? 2 : 1) > kQuoteLimit) break;
    Out += Nul ? std::string_view("\\0") : Text.substr(I, 1);
  }
  if (I == Text.size()) return Out;
  if (Continuation(Text[I])) {
    // The cut falls inside a character: drop its first bytes too.
    size_t Cut = Out.size();
    while (Cut > 0 && Out.size() - Cut < 3 && Continuation(Out[Cut - 1])) --Cut;
    if (Cut > 0 && static_cast<unsigned char>(Out[Cut - 1]) >= 0xC0) Out.resize(Cut - 1);
  }
  return Out + "...";
}

[[noreturn]] void RaiseNotInteger(std::string_view Text) {
  throw EConvertError("'" + Quote(Text) + "' is not a valid integer value");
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
  Message += Quote(Line);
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

namespace {

// The general reading of one line, with every check and message; used for any line the fast
// reading below does not take.
void ReadCoefficientLine(std::string_view Line, std::string_view FileName, size_t LineNo,
                         std::string& Buffer, TTestData& Data) {
  TRewritten Rewritten{};
  if (!RewriteLine(Line, "Coefficients: ", Buffer, Rewritten))
    throw Exception(CorruptMessage(FileName, "line", LineNo, Line));
  const bool Complete = ForEachValue(Rewritten, [&](int Index, std::string_view Value) {
    // Narrowed to 16 bits first: the limit applies to what the kernel will see.
    const auto Coefficient = static_cast<int16_t>(static_cast<uint16_t>(ToInt32(Value)));
    if (Coefficient > kCoefficientLimit)
      throw Exception("Coefficient= " + Quote(Value) + ". Coefficients can be no more than " +
                      std::to_string(MAXCOEFFICIENTBITS) + " bits in JPEG");
    Data.Coef[Index] = Coefficient;
  });
  if (!Complete) throw Exception("Not enough coefficients in file");
}

void ReadQuantizationLine(std::string_view Line, std::string_view FileName, size_t LineNo,
                          std::string& Buffer, TTestData& Data) {
  TRewritten Rewritten{};
  if (!RewriteLine(Line, "Quantizations: ", Buffer, Rewritten))
    throw Exception(CorruptMessage(FileName, "Line", LineNo, Line));
  const bool Complete = ForEachValue(Rewritten, [&](int Index, std::string_view Value) {
    const int32_t Quantization = ToInt32(Value);
    if (Quantization > kQuantizationLimit)
      throw Exception("Quantization= " + Quote(Value) +
                      " Quantizations can be no more than 8 bit in JPEG + a 9 bit premultiply");
    Data.Quant[Index] = Quantization;
  });
  if (!Complete) throw Exception("Not enough Quantizations in file");
}

const char* LineEnd(const char* P, const char* End) {
  while (P != End && *P != '\n' && *P != '\r') ++P;
  return P;
}

// The start of the line after the break at P (CR, LF or CR LF); End when there is none.
const char* AfterBreak(const char* P, const char* End) {
  if (P != End && *P == '\r') {
    ++P;
    if (P != End && *P == '\n') ++P;
  } else if (P != End) {
    ++P;
  }
  return P;
}

// The usual line in one pass over its bytes: the prefix, then 64 values of at most ten digits
// within the limit, each ended by its comma. Anything else returns nullptr and goes to the
// general reading, which finds the exact fault. On success returns where the line ends.
template <class T>
const char* ReadLineFast(const char* P, const char* End, std::string_view Prefix, int64_t Limit,
                         T* Out) {
  if (static_cast<size_t>(End - P) < Prefix.size() ||
      std::memcmp(P, Prefix.data(), Prefix.size()) != 0)
    return nullptr;
  P += Prefix.size();
  for (int Index = 0; Index < 64; ++Index) {
    while (P != End && *P == ' ') ++P;
    bool Negative = false;
    if (P != End && (*P == '-' || *P == '+')) {
      Negative = *P == '-';
      ++P;
    }
    const char* Digits = P;
    int64_t Value = 0;
    unsigned Digit = 0;
    while (P != End && (Digit = static_cast<unsigned char>(*P) - unsigned{'0'}) <= 9) {
      if (P - Digits == 10) return nullptr;  // longer numbers go the general way
      Value = Value * 10 + Digit;
      ++P;
    }
    if (P == End || *P != ',' || P == Digits) return nullptr;
    ++P;
    if (Negative) Value = -Value;
    if (Value > INT32_MAX || Value < INT32_MIN) return nullptr;
    const auto Stored = static_cast<T>(Value);  // narrows coefficients to 16 bits
    if (Stored > Limit) return nullptr;
    Out[Index] = Stored;
  }
  return LineEnd(P, End);
}

}  // namespace

namespace {

// Line breaks in [P, End) as the reading counts them (CR LF is one).
size_t CountLines(const char* P, const char* End) {
  size_t Lines = static_cast<size_t>(std::count(P, End, '\n'));
  for (const char* R = P; (R = static_cast<const char*>(
                               std::memchr(R, '\r', static_cast<size_t>(End - R)))) != nullptr;) {
    ++R;
    if (R == End || *R != '\n') ++Lines;
  }
  return Lines;
}

// The reading in file order, line by line, with every check and message.
TTestDataArray ParseSerially(std::string_view Text, std::string_view FileName) {
  const char* P = Text.data();
  const char* const End = P + Text.size();
  TTestDataArray Result;
  // Counting the data sets first keeps the array at its final size, not up to twice that.
  size_t Lines = CountLines(P, End);
  if (P != End && End[-1] != '\n' && End[-1] != '\r') ++Lines;
  // A valid pair takes well over 256 bytes of text; counting lines alone would let a file of
  // short broken lines ask for far more memory than a valid file of its size needs.
  Result.reserve(std::min(Lines / 2, Text.size() / 256));

  // A NUL byte is never part of a text file: the line that holds one is corrupt, wherever
  // in the line it stands and even in an odd last line. Lines are taken in order, so the
  // first NUL is the only one that matters.
  const char* const FirstNul = [&] {
    const void* At = std::memchr(P, '\0', Text.size());
    return At != nullptr ? static_cast<const char*>(At) : End;
  }();

  std::string Buffer;
  size_t LineNo1 = 0;
  while (P != End) {
    TTestData Data;
    const char* CoefEnd =
        ReadLineFast<int16_t>(P, End, "Coefficients: ", kCoefficientLimit, Data.Coef);
    const bool CoefRead = CoefEnd != nullptr;
    if (!CoefRead) CoefEnd = LineEnd(P, End);
    const std::string_view CoefLine(P, static_cast<size_t>(CoefEnd - P));
    if (FirstNul < CoefEnd) throw Exception(CorruptMessage(FileName, "line", LineNo1, CoefLine));
    const char* QuantStart = AfterBreak(CoefEnd, End);
    if (QuantStart == End) break;  // an odd last line is not read at all
    if (!CoefRead) ReadCoefficientLine(CoefLine, FileName, LineNo1, Buffer, Data);
    const char* QuantEnd =
        ReadLineFast<int32_t>(QuantStart, End, "Quantizations: ", kQuantizationLimit, Data.Quant);
    const bool QuantRead = QuantEnd != nullptr;
    if (!QuantRead) QuantEnd = LineEnd(QuantStart, End);
    const std::string_view QuantLine(QuantStart, static_cast<size_t>(QuantEnd - QuantStart));
    if (FirstNul < QuantEnd)
      throw Exception(CorruptMessage(FileName, "Line", LineNo1 + 1, QuantLine));
    if (!QuantRead) ReadQuantizationLine(QuantLine, FileName, LineNo1 + 1, Buffer, Data);
    Result.push_back(Data);
    P = AfterBreak(QuantEnd, End);
    LineNo1 += 2;
  }
  return Result;
}

// One piece of the text for one thread: it starts at a line start and should end where the
// next piece starts.
struct TPiece {
  const char* Begin;
  const char* Stop;
  size_t Capacity = 0;  // data sets it may hold: an upper bound from its lines and size
  size_t Offset = 0;    // where its data sets go in the result
  size_t Count = 0;     // data sets read
};

// A NUL in the piece (even past the 64th value, or in an odd last line) is the general
// reading's to report: false. Else sets the piece's Capacity; bounded by the size as in the
// serial reading, for a piece of short broken lines.
bool SizePiece(TPiece& Piece) {
  const size_t Size = static_cast<size_t>(Piece.Stop - Piece.Begin);
  if (std::memchr(Piece.Begin, '\0', Size) != nullptr) return false;
  Piece.Capacity = std::min((CountLines(Piece.Begin, Piece.Stop) + 1) / 2, Size / 256 + 1);
  return true;
}

// Reads the piece with the fast reading alone into Out (room for its Capacity), assuming it
// starts a data set. False (and Failed set, so the other pieces stop early) when anything
// needs the general reading, or when the piece does not end exactly where the next one
// starts. (A piece that starts in a set's second line already fails on its head; the end
// check keeps the result right without relying on the heads differing.)
bool ReadPieceFast(TPiece& Piece, const char* End, TTestData* Out, std::atomic<bool>& Failed) {
  const auto Fail = [&Failed] {
    Failed.store(true, std::memory_order_relaxed);
    return false;
  };
  // Counted here, not in Piece: the pieces share cache lines.
  size_t Count = 0;
  const char* P = Piece.Begin;
  while (P < Piece.Stop) {
    if (Failed.load(std::memory_order_relaxed)) return false;
    if (Count == Piece.Capacity) return Fail();
    TTestData& Data = Out[Count];
    const char* CoefEnd =
        ReadLineFast<int16_t>(P, End, "Coefficients: ", kCoefficientLimit, Data.Coef);
    if (CoefEnd == nullptr) return Fail();
    const char* QuantStart = AfterBreak(CoefEnd, End);
    if (QuantStart == End) {  // an odd last line is not read at all
      P = End;
      break;
    }
    const char* QuantEnd =
        ReadLineFast<int32_t>(QuantStart, End, "Quantizations: ", kQuantizationLimit, Data.Quant);
    if (QuantEnd == nullptr) return Fail();
    ++Count;
    P = AfterBreak(QuantEnd, End);
  }
  Piece.Count = Count;
  return P == Piece.Stop || Fail();
}

// Both policies: where no thread can be started, the work runs when it is waited for.
constexpr auto kThreadOrLater = std::launch::async | std::launch::deferred;

// Runs Work(piece) for every piece, the first on this thread and the others on their own;
// true when every one returned true.
template <class F>
bool ForEachPiece(std::vector<TPiece>& Pieces, const F& Work) {
  std::vector<std::future<bool>> Others;
  for (size_t I = 1; I < Pieces.size(); ++I)
    Others.push_back(
        std::async(kThreadOrLater, [&Work, &Piece = Pieces[I]] { return Work(Piece); }));
  bool All = Work(Pieces[0]);
  for (auto& Other : Others) All = Other.get() && All;
  return All;
}

// Below this much text per thread, starting a thread costs more than it saves.
constexpr size_t kBytesPerThread = size_t{1} << 20;
constexpr unsigned kMaxThreads = 4;

}  // namespace

TTestDataArray ParseTestData(std::string_view Text, std::string_view FileName, unsigned Threads) {
  if (Threads == 0)
    Threads = static_cast<unsigned>(std::clamp<size_t>(
        std::min<size_t>(std::thread::hardware_concurrency(), Text.size() / kBytesPerThread), 1,
        kMaxThreads));
  if (Threads <= 1 || Text.empty()) return ParseSerially(Text, FileName);
  // Pieces split at the first data set's start after each equal share; a piece that would
  // start where the previous one does (or at the end) is dropped.
  const char* const Begin = Text.data();
  const char* const End = Begin + Text.size();
  std::vector<TPiece> Pieces;
  Pieces.push_back({Begin, End});
  for (unsigned I = 1; I < Threads; ++I) {
    const char* Split = Begin + Text.size() / Threads * I;
    if (Split < Pieces.back().Begin) Split = Pieces.back().Begin;
    Split = AfterBreak(LineEnd(Split, End), End);
    // A piece must start a data set; a line of another head is a set's second line.
    constexpr std::string_view Head = "Coefficients: ";
    if (std::string_view(Split, static_cast<size_t>(End - Split)).substr(0, Head.size()) != Head)
      Split = AfterBreak(LineEnd(Split, End), End);
    if (Split == End || Split <= Pieces.back().Begin) continue;
    Pieces.back().Stop = Split;
    Pieces.push_back({Split, End});
  }
  // Two rounds: each piece's room, then the reading straight into the result, which is
  // sized once (the pieces' own arrays and a copy would double the peak).
  if (!ForEachPiece(Pieces, SizePiece)) return ParseSerially(Text, FileName);
  size_t Room = 0;
  for (TPiece& Piece : Pieces) {
    Piece.Offset = Room;
    Room += Piece.Capacity;
  }
  TTestDataArray Result(Room);
  std::atomic<bool> Failed{false};
  if (!ForEachPiece(Pieces, [&](TPiece& Piece) {
        return ReadPieceFast(Piece, End, Result.data() + Piece.Offset, Failed);
      })) {
    TTestDataArray().swap(Result);  // not held through the serial reading
    return ParseSerially(Text, FileName);
  }
  // A piece's room is only a bound (an odd last line, a short last line): close the gaps.
  size_t Count = 0;
  for (const TPiece& Piece : Pieces) {
    const auto From = Result.begin() + static_cast<std::ptrdiff_t>(Piece.Offset);
    if (Piece.Offset != Count)
      std::copy(From, From + static_cast<std::ptrdiff_t>(Piece.Count),
                Result.begin() + static_cast<std::ptrdiff_t>(Count));
    Count += Piece.Count;
  }
  Result.resize(Count);
  return Result;
}

TTestDataArray LoadTestDataFile(const std::string& FullPath, TDataFileDigest* Digest) {
  const std::string Text = ReadWholeFile(FullPath);
  // The name without its folder, as either system writes the folder part.
#ifdef _WIN32
  const size_t Slash = FullPath.find_last_of("/\\");
#else
  const size_t Slash = FullPath.rfind('/');
#endif
  const std::string_view FileName = Slash == std::string::npos
                                        ? std::string_view(FullPath)
                                        : std::string_view(FullPath).substr(Slash + 1);
  if (Digest == nullptr) return ParseTestData(Text, FileName);
  // The bytes parsed are the bytes hashed: the file is read once, and the hash (as long as
  // the parse, or longer) runs beside the parse. The digest is stored also when the parse
  // fails; a failing hash is raised first, as when it ran before the parse.
  std::future<std::string> Hash = std::async(kThreadOrLater, [&Text] { return Sha256Hex(Text); });
  std::exception_ptr ParseError;
  TTestDataArray Result;
  try {
    Result = ParseTestData(Text, FileName);
  } catch (...) {
    ParseError = std::current_exception();
  }
  *Digest = {static_cast<int64_t>(Text.size()), Hash.get()};
  if (ParseError) std::rethrow_exception(ParseError);
  return Result;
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
