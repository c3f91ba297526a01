#include <windows.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string_view>

#include "base/AtomicFile.h"
#include "base/Exceptions.h"
#include "base/TemporaryFileNames.h"
#include "base/Win32Text.h"

namespace trelvik {

namespace {

DWORD AttributesOf(const std::string& Path) {
  return GetFileAttributesW(WidenUtf8(Path).c_str());
}

bool IsLink(DWORD Attributes) {
  return Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A symbolic link (a reparse point) stays a link: the file it points to is the one replaced.
std::string ResolveLink(const std::string& Path) {
  if (!IsLink(AttributesOf(Path))) return Path;
  const HANDLE File = CreateFileW(WidenUtf8(Path).c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (File == INVALID_HANDLE_VALUE) return Path;
  std::wstring Final(MAX_PATH, L'\0');
  DWORD N = GetFinalPathNameByHandleW(File, Final.data(), static_cast<DWORD>(Final.size()), 0);
  if (N >= Final.size()) {
    Final.resize(N + 1);
    N = GetFinalPathNameByHandleW(File, Final.data(), static_cast<DWORD>(Final.size()), 0);
  }
  CloseHandle(File);
  if (N == 0 || N >= Final.size()) return Path;
  Final.resize(N);
  // "\\?\C:\..." names the same file; the plain form is what messages and users see.
  if (Final.rfind(L"\\\\?\\", 0) == 0 && Final.size() > 6 && Final[5] == L':') Final.erase(0, 4);
  return NarrowToUtf8(Final);
}

TSplitPath Split(const std::string& Path) {
  return SplitPath(Path, "/\\");
}

std::string RandomLetters() {
  static const char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device Random;
  std::string Text;
  for (size_t I = 0; I < TempRandomLength; ++I) Text += Letters[Random() % (sizeof Letters - 1)];
  return Text;
}

// Whether the file to replace exists; raises when it may not be written.
bool CheckTarget(const std::string& Path, const std::string& RealPath, TLinks Links) {
  const DWORD Attributes = AttributesOf(RealPath);
  if (Attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (IsLink(Attributes) && Links == TLinks::Refuse)
    throw EFCreateError("Cannot create file \"" + Path + "\". Is a symbolic link");
  if ((Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    throw EFCreateError(CannotCreateFileMessage(Path, EISDIR));
  if ((Attributes & FILE_ATTRIBUTE_DEVICE) != 0 || IsLink(Attributes))
    throw EFCreateError("Cannot create file \"" + Path + "\". Not a regular file");
  return true;
}

}  // namespace

void CheckWritableFile(const std::string& Path, TLinks Links) {
  CheckTarget(Path, Links == TLinks::Follow ? ResolveLink(Path) : Path, Links);
}

void WriteFileAtomically(const std::string& Path, const std::string& Content, TLinks Links) {
  const std::string RealPath = Links == TLinks::Follow ? ResolveLink(Path) : Path;
  CheckTarget(Path, RealPath, Links);

  const TSplitPath Parts = Split(RealPath);
  std::wstring Temp;
  HANDLE File = INVALID_HANDLE_VALUE;
  // CREATE_NEW never opens a file that is there already, whoever put it there.
  for (int Attempt = 0; Attempt < 100 && File == INVALID_HANDLE_VALUE; ++Attempt) {
    Temp = WidenUtf8(Parts.Directory + TempPrefix(Parts.Name) + RandomLetters());
    File = CreateFileW(Temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
    if (File == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (File == INVALID_HANDLE_VALUE)
    throw EFCreateError(CannotCreateFileMessage(Path, ErrnoFromWin32(GetLastError())));

  auto fail = [&](DWORD Error) {
    CloseHandle(File);
    DeleteFileW(Temp.c_str());
    throw EInOutError("Cannot write file \"" + Path + "\". " +
                      std::strerror(ErrnoFromWin32(Error)));
  };
  const char* P = Content.data();
  size_t Left = Content.size();
  while (Left > 0) {
    DWORD N = 0;
    const DWORD Part = Left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(Left);
    if (!WriteFile(File, P, Part, &N, nullptr)) fail(GetLastError());
    P += N;
    Left -= N;
  }
  if (!FlushFileBuffers(File)) fail(GetLastError());
  CloseHandle(File);

  // A rename over the old file: atomic on one volume, and with write-through done when the
  // call returns. (ReplaceFileW would keep the old file's attributes, but a failed call may
  // leave a backup file of its own behind.) The new file's access list is the folder's, as
  // the old one's was unless someone changed it.
  if (!MoveFileExW(Temp.c_str(), WidenUtf8(RealPath).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD Error = GetLastError();
    DeleteFileW(Temp.c_str());
    throw EFCreateError(CannotCreateFileMessage(Path, ErrnoFromWin32(Error)));
  }
}

int RemoveStaleTemporaryFiles(const std::string& Path) {
  const TSplitPath Parts = Split(ResolveLink(Path));
  const std::string Prefix = TempPrefix(Parts.Name);
  WIN32_FIND_DATAW Entry{};
  const HANDLE Find = FindFirstFileW(WidenUtf8(Parts.Directory + Prefix + "*").c_str(), &Entry);
  if (Find == INVALID_HANDLE_VALUE) return 0;
  int Removed = 0;
  do {
    const std::string Name = NarrowToUtf8(Entry.cFileName);
    if (!IsTempNameOf(Name, Prefix)) continue;
    // Links and folders are left alone; DeleteFileW removes a link itself, never its target.
    if ((Entry.dwFileAttributes &
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0)
      continue;
    if (DeleteFileW(WidenUtf8(Parts.Directory + Name).c_str())) ++Removed;
  } while (FindNextFileW(Find, &Entry));
  FindClose(Find);
  return Removed;
}

}  // namespace trelvik
