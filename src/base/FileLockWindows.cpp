#include <io.h>
#include <windows.h>

#include <fcntl.h>

#include "base/AtomicFile.h"
#include "base/Exceptions.h"
#include "base/FileLock.h"
#include "base/Win32Text.h"

namespace trelvik {

TFileLock::TFileLock(const std::string& Path) {
  CheckWritableFile(Path);
  const std::string lockFile = LockFileName(Path);
  // FILE_FLAG_OPEN_REPARSE_POINT: a link planted under the lock file's name is opened as
  // itself and refused, never followed.
  const HANDLE File = CreateFileW(WidenUtf8(lockFile).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (File == INVALID_HANDLE_VALUE)
    throw EFCreateError(CannotCreateFileMessage(lockFile, ErrnoFromWin32(GetLastError())));
  BY_HANDLE_FILE_INFORMATION Info{};
  if (!GetFileInformationByHandle(File, &Info) ||
      (Info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    CloseHandle(File);
    throw EFCreateError("Cannot create file \"" + lockFile + "\". Is a symbolic link");
  }
  if (GetFileType(File) != FILE_TYPE_DISK ||
      (Info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(File);
    throw EFCreateError("Cannot create file \"" + lockFile + "\". Not a regular file");
  }
  OVERLAPPED Whole{};
  if (!LockFileEx(File, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &Whole)) {
    const DWORD Error = GetLastError();
    CloseHandle(File);
    throw EFCreateError(CannotCreateFileMessage(lockFile, ErrnoFromWin32(Error)));
  }
  // Held as a C runtime descriptor, the form the class keeps; closing it releases the lock.
  FFd = _open_osfhandle(reinterpret_cast<intptr_t>(File), _O_RDWR);
  if (FFd < 0) {
    CloseHandle(File);
    throw EFCreateError(CannotCreateFileMessage(lockFile, EMFILE));
  }
}

TFileLock::~TFileLock() {
  if (FFd >= 0) _close(FFd);
}

}  // namespace trelvik
