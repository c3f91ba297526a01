#include "base/Sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace trelvik {
namespace {

// The standard's own test vectors (FIPS 180-2), whole and fed in pieces.
TEST(Sha256Test, KnownDigestsWholeAndInPieces) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::string Long = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  TSha256 Hash;
  for (size_t At = 0; At < Long.size(); At += 7) Hash.Update(std::string_view(Long).substr(At, 7));
  EXPECT_EQ(Hash.HexDigest(), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

}  // namespace
}  // namespace trelvik
