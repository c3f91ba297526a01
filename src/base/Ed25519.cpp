/*
 * Wraps OpenSSL's EVP calls for raw 32-byte Ed25519 keys and adds a strict base64 codec. Signing
 * and public-key derivation both load the key through PrivateKey, which raises Exception for one
 * it cannot use, while verification answers false to malformed input. Binary values are held in
 * std::string, and the unique_ptr aliases free the OpenSSL objects on every way out, thrown or
 * returned. No state is kept between calls.
 */
#include "base/Ed25519.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

#include "base/Exceptions.h"

namespace trelvik {
namespace {

using TKeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using TContextPtr = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

const unsigned char* Bytes(std::string_view S) {
  return reinterpret_cast<const unsigned char*>(S.data());
}

TKeyPtr PrivateKey(std::string_view Raw) {
  // The length is checked before OpenSSL sees the pointer, so a short or empty view ends in an
  // exception naming the rule.
  if (Raw.size() != ED25519KEYBYTES) throw Exception("Ed25519: a private key is 32 bytes");
  TKeyPtr Key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, Bytes(Raw), Raw.size()),
              EVP_PKEY_free);
  if (!Key) throw Exception("Ed25519: the private key cannot be used");
  return Key;
}

}  // namespace

std::string NewEd25519PrivateKey() {
  std::string Key(ED25519KEYBYTES, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(Key.data()), static_cast<int>(Key.size())) != 1)
    throw Exception("Ed25519: no random bytes for a key");
  return Key;
}

std::string Ed25519PublicKey(std::string_view Private) {
  const TKeyPtr Key = PrivateKey(Private);
  std::string Public(ED25519KEYBYTES, '\0');
  // Size goes in as the room available and comes back as the bytes written, hence the second check
  // after the call.
  size_t Size = Public.size();
  if (EVP_PKEY_get_raw_public_key(Key.get(), reinterpret_cast<unsigned char*>(Public.data()),
                                  &Size) != 1 ||
      Size != ED25519KEYBYTES)
    throw Exception("Ed25519: the public key cannot be derived");
  return Public;
}

std::string Ed25519Sign(std::string_view Private, std::string_view Message) {
  const TKeyPtr Key = PrivateKey(Private);
  const TContextPtr Context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  std::string Signature(ED25519SIGNATUREBYTES, '\0');
  size_t Size = Signature.size();
  // Ed25519 signs the message whole (no digest of ours in between).
  if (!Context || EVP_DigestSignInit(Context.get(), nullptr, nullptr, nullptr, Key.get()) != 1 ||
      EVP_DigestSign(Context.get(), reinterpret_cast<unsigned char*>(Signature.data()), &Size,
                     Bytes(Message), Message.size()) != 1 ||
      Size != ED25519SIGNATUREBYTES)
    throw Exception("Ed25519: cannot sign");
  return Signature;
}

bool Ed25519Verify(std::string_view Public, std::string_view Message, std::string_view Signature) {
  // Wrong lengths are an ordinary "no" here, not an exception as in PrivateKey.
  if (Public.size() != ED25519KEYBYTES || Signature.size() != ED25519SIGNATUREBYTES) return false;
  const TKeyPtr Key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, Bytes(Public), Public.size()),
      EVP_PKEY_free);
  const TContextPtr Context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!Key || !Context ||
      EVP_DigestVerifyInit(Context.get(), nullptr, nullptr, nullptr, Key.get()) != 1)
    return false;
  // Only 1 means a match: 0 is a mismatch and a negative result an error, so testing for non-zero
  // would accept errors.
  return EVP_DigestVerify(Context.get(), Bytes(Signature), Signature.size(), Bytes(Message),
                          Message.size()) == 1;
}

std::string Base64Encode(std::string_view Raw) {
  // Four characters for each started group of three bytes: a 32-byte key takes 4 * (34 / 3) = 44.
  // EVP_EncodeBlock also writes a closing NUL, which falls on the string's own terminator.
  std::string Text(4 * ((Raw.size() + 2) / 3), '\0');
  const int N = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(Text.data()), Bytes(Raw),
                                static_cast<int>(Raw.size()));
  Text.resize(static_cast<size_t>(N));
  return Text;
}

bool Base64Decode(std::string_view Text, std::string& Raw) {
  // '=' passes this test at any position; the comparison with the re-encoded text below refuses a
  // misplaced one.
  if (Text.size() % 4 != 0 ||
      Text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") !=
          std::string_view::npos)
    return false;
  std::string Out(Text.size() / 4 * 3, '\0');
  const int N = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(Out.data()), Bytes(Text),
                                static_cast<int>(Text.size()));
  if (N < 0) return false;
  // EVP_DecodeBlock counts padding as zero bytes: 44 characters ending in one '=' give N = 33, and
  // taking off Pad = 1 leaves the 32 real bytes.
  size_t Pad = 0;
  while (Pad < 2 && Pad < Text.size() && Text[Text.size() - 1 - Pad] == '=') ++Pad;
  Out.resize(static_cast<size_t>(N) - Pad);
  // Only the canonical spelling: one set of bytes has one text.
  if (Base64Encode(Out) != Text) return false;
  // Assigned last, so a refusal above leaves the caller's string untouched.
  Raw = std::move(Out);
  return true;
}

}  // namespace trelvik
