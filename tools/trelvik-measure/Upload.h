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

// The token of a request to the server: from TokenFile when given, else TRELVIK_TOKEN; never
// the command line. Raises Exception when there is none.
std::string UploadToken(const std::string& TokenFile);

// The options every command that speaks to the server takes.
struct TServerClientArgs {
  std::string Server, TokenFile;
  bool Help = false;
};
// True when Arg is one of them (--help, --server=URL, --token-file=FILE), read into A. A token
// on the command line raises EConvertError: it would show in the process list and the history.
bool ReadServerClientOption(const std::string& Arg, TServerClientArgs& A);

// The host name and plug-in paths of Run replaced by "host-" / "path-" and 16 hex digits of
// the SHA-256 of Salt and the text, each unless shared.
void Anonymise(TRunResult& Run, const std::string& Salt, bool ShareHostName, bool SharePaths);

// Where an upload goes, as libcurl's URL parser reads --server: scheme, host (an IPv6 address
// without brackets), port and the base URL to add "/api/v1/runs" to. Raises EConvertError for a
// URL that is not http:// or https://, or that carries user info ("user@"), whose host is then
// not the one it seems to be.
struct TServerUrl {
  bool Tls = false;
  std::string Host;
  long Port = 0;
  std::string Base;
};
TServerUrl ParseServerUrl(const std::string& Url);
// True for 127.0.0.0/8, ::1 and the IPv4-mapped form of 127.0.0.0/8.
bool IsLoopbackAddress(const std::string& Address);

// --- UploadPosix.cpp ---
// The addresses Host resolves to, as text ("127.0.0.1", "::1"). Raises Exception when it does
// not resolve.
std::vector<std::string> ResolveHost(const std::string& Host);
// The text of Path, white space trimmed. Raises Exception naming Option ("--token-file") when
// the file is not a regular file of this user that no one else may read or write.
std::string ReadPrivateFile(const std::string& Path, const std::string& Option);
// The token in Path (--token-file=Path), which must hold one.
std::string ReadPrivateTokenFile(const std::string& Path);
// This user's upload salt ($XDG_CONFIG_HOME/trelvik/upload-salt, else ~/.config/...), made
// with 32 random bytes on first use and readable only by the user.
std::string UploadSalt();

}  // namespace trelvik
