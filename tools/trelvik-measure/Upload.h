#pragma once
// trelvik-measure upload: results files sent to a trelvik-server. The token comes from
// TRELVIK_TOKEN or a file only its owner may read, never from the command line, and the host
// name and plug-in paths are replaced by a stable salted hash unless the user shares them.

#include <ostream>
#include <string>
#include <vector>

#include "results/ResultsFile.h"

namespace trelvik {

extern const char* const UploadHelp;

int RunUpload(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err);

// The host name and plug-in paths of Run replaced by "host-" / "path-" and 16 hex digits of
// the SHA-256 of Salt and the text, each unless shared.
void Anonymise(TRunResult& Run, const std::string& Salt, bool ShareHostName, bool SharePaths);

// --- UploadPosix.cpp ---
// The token in Path, white space trimmed. Raises Exception when the file is not a regular file
// of this user that no one else may read or write.
std::string ReadPrivateTokenFile(const std::string& Path);
// This user's upload salt ($XDG_CONFIG_HOME/trelvik/upload-salt, else ~/.config/...), made
// with 32 random bytes on first use and readable only by the user.
std::string UploadSalt();

}  // namespace trelvik
