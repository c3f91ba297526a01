// Ed25519 through libcrypto, and the base64 its keys and signatures travel in.

#include "base/Ed25519.h"

#include "base/Exceptions.h"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

// Checks signing and base64 from the caller's side, with keys made afresh in the test. One
// signature verifies under the public key derived from its private key; then the message, the key
// and the signature are varied one at a time, and each change must turn the answer to false.
// Base64 is checked by a round trip and by spellings that must be refused.
TEST(Ed25519Test, ASignatureHoldsForItsKeyAndExactBytesOnly) {
  const std::string Private = NewEd25519PrivateKey(), Other = NewEd25519PrivateKey();
  ASSERT_EQ(Private.size(), ED25519KEYBYTES);
  EXPECT_NE(Private, Other);
  const std::string Public = Ed25519PublicKey(Private);
  EXPECT_EQ(Public, Ed25519PublicKey(Private));  // the same key each time
  const std::string Message = "{\"job\":1}";
  const std::string Signature = Ed25519Sign(Private, Message);
  ASSERT_EQ(Signature.size(), ED25519SIGNATUREBYTES);
  EXPECT_TRUE(Ed25519Verify(Public, Message, Signature));
  EXPECT_FALSE(Ed25519Verify(Public, "{\"job\":2}", Signature));
  EXPECT_FALSE(Ed25519Verify(Public, Message + " ", Signature));
  EXPECT_FALSE(Ed25519Verify(Ed25519PublicKey(Other), Message, Signature));
  std::string Flipped = Signature;
  // Flipping one bit keeps the length right, so a length check alone cannot refuse it.
  Flipped[10] = static_cast<char>(Flipped[10] ^ 1);
  EXPECT_FALSE(Ed25519Verify(Public, Message, Flipped));
  EXPECT_FALSE(Ed25519Verify(Public, Message, Signature.substr(1)));
  EXPECT_FALSE(Ed25519Verify(Public.substr(1), Message, Signature));
  EXPECT_THROW(
      {
        try {
          Ed25519Sign("short", Message);
        } catch (const Exception& E) {
          EXPECT_EQ(E.Message(), "Ed25519: a private key is 32 bytes");
          throw;
        }
      },
      Exception);
}

TEST(Ed25519Test, Base64IsCanonicalBothWays) {
  // The explicit length 3 keeps the leading zero byte, where a C string would end.
  for (const std::string& Bytes : {std::string(""), std::string("f"), std::string("fo"),
                                   std::string("foo"), std::string("\0\xff\x10", 3)}) {
    std::string Back = "unchanged";
    ASSERT_TRUE(Base64Decode(Base64Encode(Bytes), Back)) << Base64Encode(Bytes);
    EXPECT_EQ(Back, Bytes);
  }
  EXPECT_EQ(Base64Encode("foo"), "Zm9v");
  EXPECT_EQ(Base64Encode("fo"), "Zm8=");
  // Not base64, or another spelling of the same bytes: refused, the output left alone.
  for (const char* Text : {"Zm9", "Zm9v\n", "Zm=v", "Zm9w====", "Zm9=", "Zm8", "Z!9v"}) {
    std::string Out = "unchanged";
    // In Zm9= the 9 stands for 111101, whose last two bits belong to no byte; Zm8= has them zero.
    EXPECT_FALSE(Base64Decode(Text, Out)) << Text;
    EXPECT_EQ(Out, "unchanged");
  }
}

}  // namespace
}  // namespace trelvik
