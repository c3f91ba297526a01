#pragma once
// Files and the program's own location, as every layer reads them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace trelvik {

// Files read whole are held in memory at once; anything larger than this is refused rather
// than read until memory runs out. Our largest file, the benchmark data, is about 11 MB.
inline constexpr int64_t READWHOLEFILELIMIT = int64_t{1} << 30;

// The whole content of the regular file at Path. Raises EFOpenError "Cannot open file
// "<Path>". <reason>" when it is missing or cannot be read (also part-way), with the reasons
// "Is a directory", "Not a regular file" (a FIFO, a device, a socket: refused without
// blocking and without reading) and "File too large, more than <MaxSize> bytes" (refused
// before reading; a file whose size the system does not report, as under /proc, once more
// than MaxSize bytes have been read).
std::string ReadWholeFile(const std::string& Path, int64_t MaxSize = READWHOLEFILELIMIT);

// The file at Path from start to end, handed to Chunk piece by piece (64 KiB at a time), for a
// reader that need not hold it whole (a hash). EFOpenError "Cannot open file "<Path>".
// <reason>" when it cannot be opened or read.
void ReadFileInChunks(const std::string& Path,
                      const std::function<void(std::string_view Piece)>& Chunk);

// Size in bytes; EFOpenError as above when the file cannot be examined.
int64_t GetFileSize(const std::string& FileName);

// True for anything but a directory that exists at Path.
bool FileExists(const std::string& Path);
// Removes the file; false when it could not be removed.
bool RemoveFile(const std::string& Path);

// Files a program keeps for itself (a cache, say) must not be taken from someone else: the
// content of Path when it is a regular file (not a link) owned by this process's user,
// writable by no one else, of at most MaxSize bytes; nothing otherwise or when it cannot be
// read.
std::optional<std::string> ReadOwnFile(const std::string& Path, int64_t MaxSize);
// Whether such a file may be written at Path: nothing is there, or a file ReadOwnFile takes.
bool OwnFileOrNothingAt(const std::string& Path);
// Makes Directory and its missing parents, readable by this user only (mode 0700); false when
// it is not a directory afterwards.
bool MakeOwnDirectories(const std::string& Directory);
// The user's cache folder: $XDG_CACHE_HOME when it is an absolute path, else $HOME/.cache;
// empty when neither is known.
std::string UserCacheDirectory();

// Where the settings file lies: $XDG_CONFIG_HOME, else $HOME/.config (./.config without a
// home); on Windows %APPDATA%\Trelvik, a folder a standard user may write. It is made when
// the file is first written.
std::string UserSettingsDirectory();
// Whether Name holds a folder part ('/', and on Windows '\\' too), and Name in Directory.
bool HasDirectoryPart(const std::string& Name);
std::string PathInDirectory(const std::string& Directory, const std::string& Name);

// Full path of the running program file, symbolic links resolved; empty when unknown.
std::string ProgramFileName();
// The directory part of a program file name ("" for a bare name): where the data files lie.
std::string ProgramDirectory(const std::string& ProgramFile);

}  // namespace trelvik
