#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/Exceptions.h"
#include "base/FileSystem.h"
#include "base/Win32Text.h"

namespace trelvik {

namespace {

std::string TooLargeMessage(const std::string& Path, int64_t MaxSize) {
  return "Cannot open file \"" + Path + "\". File too large, more than " + std::to_string(MaxSize) +
         " bytes";
}

int LastErrno() {
  return ErrnoFromWin32(GetLastError());
}

// An open handle that closes itself.
struct THandle {
  HANDLE H = INVALID_HANDLE_VALUE;
  ~THandle() {
    if (H != INVALID_HANDLE_VALUE) CloseHandle(H);
  }
};

// Only files on disk are read: a pipe would block, a console or device could be endless.
// Directories are refused by their attributes before anything is opened.
void OpenForReading(const std::string& Path, THandle& File, DWORD Flags = 0) {
  const DWORD Attributes = GetFileAttributesW(WidenUtf8(Path).c_str());
  if (Attributes == INVALID_FILE_ATTRIBUTES)
    throw EFOpenError(CannotOpenFileMessage(Path, LastErrno()));
  if ((Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    throw EFOpenError(CannotOpenFileMessage(Path, EISDIR));
  File.H = CreateFileW(WidenUtf8(Path).c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | Flags, nullptr);
  if (File.H == INVALID_HANDLE_VALUE) throw EFOpenError(CannotOpenFileMessage(Path, LastErrno()));
  if (GetFileType(File.H) != FILE_TYPE_DISK)
    throw EFOpenError("Cannot open file \"" + Path + "\". Not a regular file");
}

template <typename TChunk>
void ReadToEnd(HANDLE File, const std::string& Path, TChunk&& Chunk) {
  char Buffer[1 << 16];
  for (;;) {
    DWORD N = 0;
    if (!ReadFile(File, Buffer, sizeof Buffer, &N, nullptr))
      throw EFOpenError(CannotOpenFileMessage(Path, LastErrno()));
    if (N == 0) return;
    Chunk(Buffer, static_cast<size_t>(N));
  }
}

}  // namespace

std::string ReadWholeFile(const std::string& Path, int64_t MaxSize) {
  THandle File;
  OpenForReading(Path, File);
  LARGE_INTEGER Size{};
  if (!GetFileSizeEx(File.H, &Size)) throw EFOpenError(CannotOpenFileMessage(Path, LastErrno()));
  if (Size.QuadPart > MaxSize) throw EFOpenError(TooLargeMessage(Path, MaxSize));
  std::string Content;
  Content.reserve(static_cast<size_t>(Size.QuadPart));
  ReadToEnd(File.H, Path, [&](const char* Data, size_t N) {
    // The file may grow while it is read.
    if (static_cast<int64_t>(Content.size() + N) > MaxSize)
      throw EFOpenError(TooLargeMessage(Path, MaxSize));
    Content.append(Data, N);
  });
  return Content;
}

void ReadFileInChunks(const std::string& Path,
                      const std::function<void(std::string_view Piece)>& Chunk) {
  THandle File;
  OpenForReading(Path, File, FILE_FLAG_SEQUENTIAL_SCAN);
  ReadToEnd(File.H, Path, [&](const char* Data, size_t N) { Chunk(std::string_view(Data, N)); });
}

int64_t GetFileSize(const std::string& FileName) {
  WIN32_FILE_ATTRIBUTE_DATA Data{};
  if (!GetFileAttributesExW(WidenUtf8(FileName).c_str(), GetFileExInfoStandard, &Data))
    throw EFOpenError(CannotOpenFileMessage(FileName, LastErrno()));
  return static_cast<int64_t>((static_cast<uint64_t>(Data.nFileSizeHigh) << 32) |
                              Data.nFileSizeLow);
}

bool FileExists(const std::string& Path) {
  const DWORD Attributes = GetFileAttributesW(WidenUtf8(Path).c_str());
  return Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool RemoveFile(const std::string& Path) {
  return DeleteFileW(WidenUtf8(Path).c_str()) != 0;
}

namespace {

// Windows has no owner bits to compare: a file of our own is a plain file, not a link (a
// reparse point) that could lead elsewhere. The folders it lies in are the user's profile.
bool OwnRegularFile(DWORD Attributes) {
  return Attributes != INVALID_FILE_ATTRIBUTES &&
         (Attributes &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

}  // namespace

std::optional<std::string> ReadOwnFile(const std::string& Path, int64_t MaxSize) {
  THandle File;
  File.H = CreateFileW(WidenUtf8(Path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (File.H == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION Info{};
  if (!GetFileInformationByHandle(File.H, &Info) || !OwnRegularFile(Info.dwFileAttributes) ||
      GetFileType(File.H) != FILE_TYPE_DISK)
    return std::nullopt;
  const uint64_t Size = (static_cast<uint64_t>(Info.nFileSizeHigh) << 32) | Info.nFileSizeLow;
  if (Size > static_cast<uint64_t>(MaxSize)) return std::nullopt;
  std::string Text(static_cast<size_t>(Size), '\0');
  size_t Done = 0;
  while (Done < Text.size()) {
    DWORD N = 0;
    const size_t Left = Text.size() - Done;
    if (!ReadFile(File.H, Text.data() + Done,
                  Left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(Left), &N, nullptr) ||
        N == 0)
      return std::nullopt;
    Done += N;
  }
  return Text;
}

bool OwnFileOrNothingAt(const std::string& Path) {
  const DWORD Attributes = GetFileAttributesW(WidenUtf8(Path).c_str());
  if (Attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD Error = GetLastError();
    return Error == ERROR_FILE_NOT_FOUND || Error == ERROR_PATH_NOT_FOUND;
  }
  return OwnRegularFile(Attributes);
}

bool MakeOwnDirectories(const std::string& Directory) {
  // A folder made under the user's profile inherits its access list: the user's alone.
  std::error_code Error;
  std::filesystem::create_directories(std::filesystem::path(WidenUtf8(Directory)), Error);
  const DWORD Attributes = GetFileAttributesW(WidenUtf8(Directory).c_str());
  return Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string UserCacheDirectory() {
  // %LOCALAPPDATA%: the user's own, not roamed to other machines, as a cache should be.
  wchar_t Buffer[MAX_PATH + 1];
  const DWORD N = GetEnvironmentVariableW(L"LOCALAPPDATA", Buffer, MAX_PATH + 1);
  if (N == 0 || N > MAX_PATH) return "";
  return NarrowToUtf8(std::wstring(Buffer, N));
}

std::string UserSettingsDirectory() {
  // The user's roaming application data, not the Windows folder: a standard user cannot write
  // there, and a settings write that fails would hold up the window's close.
  wchar_t Buffer[MAX_PATH + 1];
  const DWORD N = GetEnvironmentVariableW(L"APPDATA", Buffer, MAX_PATH + 1);
  const std::string AppData =
      N == 0 || N > MAX_PATH ? std::string(".") : NarrowToUtf8(std::wstring(Buffer, N));
  return AppData + "\\Trelvik";
}

bool HasDirectoryPart(const std::string& Name) {
  return Name.find_first_of("/\\") != std::string::npos;
}

std::string PathInDirectory(const std::string& Directory, const std::string& Name) {
  return Directory + "\\" + Name;
}

std::string ProgramFileName() {
  std::wstring Name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD N = GetModuleFileNameW(nullptr, Name.data(), static_cast<DWORD>(Name.size()));
    if (N == 0) return "";
    if (N < Name.size()) {
      Name.resize(N);
      return NarrowToUtf8(Name);
    }
    Name.resize(Name.size() * 2);
  }
}

std::string ProgramDirectory(const std::string& ProgramFile) {
  return NarrowToUtf8(std::filesystem::path(WidenUtf8(ProgramFile)).parent_path().wstring());
}

}  // namespace trelvik
