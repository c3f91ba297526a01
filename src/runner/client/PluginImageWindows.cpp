// A plug-in DLL as the program read it, once: its bytes hashed, its import table checked (the
// system's DLLs and the C runtime only), written to a folder of the program's own, and that
// copy held open so that nobody can change or remove it while the program runs. Every runner
// of the file loads the copy.

#include <windows.h>

#include <cstring>
#include <vector>

#include "base/Exceptions.h"
#include "base/FileSystem.h"
#include "base/Sha256.h"
#include "base/Win32Text.h"
#include "runner/client/PeImports.h"
#include "runner/client/PluginImage.h"

namespace trelvik {
namespace {

// The program's folder of copies, made at the first plug-in and removed when the program ends.
class TCopyFolder {
 public:
  ~TCopyFolder() {
    for (auto it = FFiles.rbegin(); it != FFiles.rend(); ++it) {
      CloseHandle(it->first);
      DeleteFileW(it->second.c_str());
      RemoveDirectoryW(it->second.substr(0, it->second.find_last_of(L'\\')).c_str());
    }
    if (!FFolder.empty()) RemoveDirectoryW(FFolder.c_str());
  }

  // Writes Bytes as Name in a subfolder of its own; the copy's path, or empty with Problem.
  std::string Write(const std::string& Name, const std::string& Bytes, std::string& Problem) {
    if (FFolder.empty() && !MakeFolder(Problem)) return {};
    const std::wstring sub = FFolder + L"\\" + std::to_wstring(FFiles.size());
    const std::wstring path = sub + L"\\" + WidenUtf8(Name);
    if (!CreateDirectoryW(sub.c_str(), nullptr)) {
      Problem = "cannot be copied: " + ErrorText();
      return {};
    }
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      Problem = "cannot be copied: " + ErrorText();
      RemoveDirectoryW(sub.c_str());
      return {};
    }
    DWORD written = 0;
    const bool wrote =
        WriteFile(file, Bytes.data(), static_cast<DWORD>(Bytes.size()), &written, nullptr) &&
        written == Bytes.size() && FlushFileBuffers(file);
    CloseHandle(file);
    // Held open for reading only, sharing reading only: the runners' loader may open it, nobody
    // may change or remove it while the program runs. What it holds then is checked once more.
    file = wrote ? CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr)
                 : INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE || !HoldsExactly(file, Bytes)) {
      Problem = "cannot be copied: " + (wrote ? std::string("the copy changed") : ErrorText());
      if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
      DeleteFileW(path.c_str());
      RemoveDirectoryW(sub.c_str());
      return {};
    }
    FFiles.emplace_back(file, path);
    return NarrowToUtf8(path);
  }

 private:
  static bool HoldsExactly(HANDLE File, const std::string& Bytes) {
    std::string read(Bytes.size() + 1, '\0');
    DWORD got = 0;
    return ReadFile(File, read.data(), static_cast<DWORD>(read.size()), &got, nullptr) &&
           got == Bytes.size() && read.compare(0, got, Bytes) == 0;
  }

  static std::string ErrorText() { return std::strerror(ErrnoFromWin32(GetLastError())); }

  bool MakeFolder(std::string& Problem) {
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    std::wstring base = n > 0 && n <= MAX_PATH ? std::wstring(temp, n) : L".\\";
    base += L"trelvik-plugins." + std::to_wstring(GetCurrentProcessId()) + L".";
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
      const std::wstring folder =
          base + std::to_wstring((static_cast<uint64_t>(now.QuadPart) + attempt) % 1000000);
      if (CreateDirectoryW(folder.c_str(), nullptr)) {
        FFolder = folder;
        return true;
      }
      if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    Problem = "cannot be copied: " + ErrorText();
    return false;
  }

  std::wstring FFolder;
  std::vector<std::pair<HANDLE, std::wstring>> FFiles;
};

}  // namespace

void AddPluginArguments(const TPluginImage& Image, const std::string& File,
                        std::vector<std::string>& Args, TNativeHandle& Handle) {
  Args.push_back("--plugin");
  // The copy the program made and hashed, never the file on disk again.
  Args.push_back(Image.Copy.empty() ? File : Image.Copy);
  Handle = NoHandle;
}

void ReadPluginImage(const std::string& File, TPluginImage& Image) {
  // Called under the images' lock.
  static TCopyFolder copies;
  TPluginImage* image = &Image;
  std::string bytes;
  try {
    bytes = ReadWholeFile(File);
  } catch (const Exception& e) {
    const std::string text = e.what();
    const size_t reason = text.find("\". ");
    image->Problem =
        "cannot be read: " + (reason == std::string::npos ? text : text.substr(reason + 3));
  }
  // The results name a plug-in by the hash of what ran, not of what lies on disk later.
  if (image->Problem.empty()) image->Sha256 = Sha256Hex(bytes);
  if (image->Problem.empty()) image->Problem = PeImportProblem(bytes, image->Needed);
  if (image->Problem.empty()) {
    const size_t slash = File.find_last_of("\\/");
    image->Copy = copies.Write(slash == std::string::npos ? File : File.substr(slash + 1), bytes,
                               image->Problem);
  }
}

}  // namespace trelvik
