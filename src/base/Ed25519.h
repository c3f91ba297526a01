#pragma once
// Ed25519 keys and signatures (OpenSSL's libcrypto), and the base64 text they travel in. A
// judge signs what it posts with its private key; the server checks it against the public
// key registered for that judge, so a record no judge signed cannot pass for a judged one.

#include <string>
#include <string_view>

namespace trelvik {

inline constexpr size_t ED25519KEYBYTES = 32;
inline constexpr size_t ED25519SIGNATUREBYTES = 64;

// A new private key: 32 bytes from the system's random source.
std::string NewEd25519PrivateKey();
// The 32-byte public key of a 32-byte private key. Raises Exception for a malformed key.
std::string Ed25519PublicKey(std::string_view PrivateKey);
// The 64-byte signature of Message.
std::string Ed25519Sign(std::string_view PrivateKey, std::string_view Message);
// True when Signature is PublicKey's signature of exactly Message; false for anything
// malformed.
bool Ed25519Verify(std::string_view PublicKey, std::string_view Message,
                   std::string_view Signature);

// Standard base64 with padding, no line breaks.
std::string Base64Encode(std::string_view Bytes);
// False for text that is not canonical base64 (Bytes is then left as it was).
bool Base64Decode(std::string_view Text, std::string& Bytes);

}  // namespace trelvik
