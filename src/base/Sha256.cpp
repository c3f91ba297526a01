/*
 * Hashes bytes piece by piece through OpenSSL's EVP interface: the constructor starts the digest,
 * Update feeds it and HexDigest finishes it, so no Update may follow.
 */
#include "base/Sha256.h"

#include <openssl/evp.h>

#include "base/Exceptions.h"

namespace trelvik {

struct TSha256::TState {
  EVP_MD_CTX* Context = nullptr;
  // Freeing null does nothing, so this also serves a constructor that throws.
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
  return DigestHex(Digest, Length);
}

}  // namespace trelvik
