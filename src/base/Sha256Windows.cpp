#include <windows.h>
// The system's own SHA-256 (CNG), so the Windows programs need no crypto library of their own.
#include <bcrypt.h>

#include "base/Exceptions.h"
#include "base/Sha256.h"

namespace trelvik {

struct TSha256::TState {
  BCRYPT_ALG_HANDLE Algorithm = nullptr;
  BCRYPT_HASH_HANDLE Hash = nullptr;
  ~TState() {
    if (Hash != nullptr) BCryptDestroyHash(Hash);
    if (Algorithm != nullptr) BCryptCloseAlgorithmProvider(Algorithm, 0);
  }
};

TSha256::TSha256() : FState(std::make_unique<TState>()) {
  if (!BCRYPT_SUCCESS(
          BCryptOpenAlgorithmProvider(&FState->Algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
      !BCRYPT_SUCCESS(
          BCryptCreateHash(FState->Algorithm, &FState->Hash, nullptr, 0, nullptr, 0, 0)))
    throw Exception("SHA-256: the digest cannot be set up");
}

TSha256::~TSha256() = default;

void TSha256::Update(std::string_view Bytes) {
  // ULONG lengths: a very large piece goes in parts.
  while (!Bytes.empty()) {
    const size_t Part = Bytes.size() < (size_t{1} << 30) ? Bytes.size() : (size_t{1} << 30);
    BCryptHashData(FState->Hash, reinterpret_cast<PUCHAR>(const_cast<char*>(Bytes.data())),
                   static_cast<ULONG>(Part), 0);
    Bytes.remove_prefix(Part);
  }
}

std::string TSha256::HexDigest() {
  unsigned char Digest[32] = {};
  BCryptFinishHash(FState->Hash, Digest, sizeof Digest, 0);
  return DigestHex(Digest, sizeof Digest);
}

}  // namespace trelvik
