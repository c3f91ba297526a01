/*
 * Turns digest bytes into hexadecimal text and offers a one-call hash built on TSha256.
 */
#include "base/Sha256.h"

namespace trelvik {

std::string DigestHex(const unsigned char* Digest, size_t Size) {
  static const char Hex[] = "0123456789abcdef";
  std::string Text;
  for (size_t I = 0; I < Size; ++I) {
    // High half first: byte 0x3A gives "3a".
    Text += Hex[Digest[I] >> 4];
    Text += Hex[Digest[I] & 15];
  }
  return Text;
}

std::string Sha256Hex(std::string_view Bytes) {
  TSha256 Hash;
  Hash.Update(Bytes);
  return Hash.HexDigest();
}

}  // namespace trelvik
