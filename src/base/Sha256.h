#pragma once
// SHA-256 of bytes as they pass, so a file read once for its content is also hashed by that
// one read.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace trelvik {

class TSha256 {
 public:
  // Raises Exception "SHA-256: the digest cannot be set up" when the library cannot.
  TSha256();
  ~TSha256();
  TSha256(const TSha256&) = delete;
  TSha256& operator=(const TSha256&) = delete;

  void Update(std::string_view Bytes);
  // The digest of everything given so far as 64 lower-case hexadecimal digits; ends the hash.
  std::string HexDigest();

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

// The digest of Bytes as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view Bytes);
// Digest bytes as lower-case hexadecimal digits, for HexDigest of each implementation.
std::string DigestHex(const unsigned char* Digest, size_t Size);

}  // namespace trelvik
