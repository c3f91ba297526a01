#include "base/Sha256.h"

#include <openssl/evp.h>

#include "base/Exceptions.h"

namespace trelvik {

struct TSha256::TState {
  EVP_MD_CTX* Context = nullptr;
  ~TState() { EVP_MD_CTX_free(Context); }
};

TSha256::TSha256() : FState(std::make_unique<TState>()) {
  FState->Context = EVP_MD_CTX_new();
  if (FState->Context == nullptr || EVP_DigestInit_ex(FState->Context, EVP_sha256(), nullptr) != 1)
    throw Exception("SHA-256: the digest cannot be set up");
}

TSha256::~TSha256() = default;

void TSha256::Update(std::string_view Bytes) {
  EVP_DigestUpdate(FState->Context, Bytes.data(), Bytes.size());
}

std::string TSha256::HexDigest() {
  unsigned char Digest[EVP_MAX_MD_SIZE];
  unsigned int Length = 0;
  EVP_DigestFinal_ex(FState->Context, Digest, &Length);
  static const char Hex[] = "0123456789abcdef";
  std::string Text;
  for (unsigned int I = 0; I < Length; ++I) {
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
