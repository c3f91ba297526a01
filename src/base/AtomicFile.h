#pragma once
// Files the program writes over are replaced atomically, so a failed write never loses the
// old content.

#include <string>

namespace trelvik {

// What a symbolic link at the path written means.
enum class TLinks {
  // Refused: a link planted in a shared folder must not make the program rewrite a file
  // elsewhere. The run log, the results files, lock files, a saved report.
  Refuse,
  // Followed: the file it points to is replaced. The settings file, which a user may keep
  // elsewhere and link to.
  Follow,
};

// Whether Path may be written by WriteFileAtomically: raises its EFCreateError when not, and
// writes nothing. For callers that must refuse before they do anything else.
void CheckWritableFile(const std::string& Path, TLinks Links = TLinks::Refuse);

// Writes Content to a temporary file beside Path, flushes it to disk and renames it over
// Path. The temporary file is named ".<name>.trelvik-tmp.XXXXXX" (six random letters and
// digits), a name no user file has. Raises EFCreateError "Cannot create file "<Path>".
// <reason>" or EInOutError "Cannot write file "<Path>". <reason>" on failure; Path is then
// untouched and the temporary file removed. A symbolic link at Path is refused untouched with
// reason "Is a symbolic link", or with Links Follow stays a link whose target is replaced
// (the temporary file then lies beside the target). A Path that (after a followed link)
// exists but is not a regular file is refused untouched: reason "Is a directory" or "Not a
// regular file" (a device, a FIFO, a socket).
void WriteFileAtomically(const std::string& Path, const std::string& Content,
                         TLinks Links = TLinks::Refuse);

// Removes what WriteFileAtomically left for Path when the process was killed part-way: the
// regular files owned by this user beside Path's file (a link resolved as above) named
// exactly ".<name>.trelvik-tmp." and six letters or digits. Links and anything else are left
// alone, and nothing is followed. A write of Path in progress elsewhere has a file of that
// name too, so call this only while holding the lock that serialises the writers of Path.
// Returns the number of files removed; what cannot be removed is left, silently.
int RemoveStaleTemporaryFiles(const std::string& Path);

}  // namespace trelvik
