#pragma once
// Files and the program's own location, as every layer reads them.

#include <cstdint>
#include <string>

namespace trelvik {

// The whole content of the file at Path. Raises EFOpenError "Cannot open file "<Path>".
// <reason>" when it is missing, cannot be read (also part-way) or is a directory.
std::string ReadWholeFile(const std::string& Path);

// Size in bytes; EFOpenError as above when the file cannot be examined.
int64_t GetFileSize(const std::string& FileName);

// True for anything but a directory that exists at Path.
bool FileExists(const std::string& Path);
// Removes the file; false when it could not be removed.
bool RemoveFile(const std::string& Path);

// Full path of the running program file, symbolic links resolved; empty when unknown.
std::string ProgramFileName();
// The directory part of a program file name ("" for a bare name): where the data files lie.
std::string ProgramDirectory(const std::string& ProgramFile);

}  // namespace trelvik
