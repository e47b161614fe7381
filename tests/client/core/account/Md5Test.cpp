// The digest against the test suite of RFC 1321.
#include <gtest/gtest.h>

#include "client/core/Umd5.h"

namespace {

// Hashes each text with Md5Hex and compares the result with the known digest, written as 32
// lowercase hexadecimal digits. The text is a std::string, so it carries its own length and may
// hold a NUL byte.
struct Md5Case {
    std::string text;
    std::string digest;
};

class Md5 : public ::testing::TestWithParam<Md5Case> {};

TEST_P(Md5, MatchesTheReferenceDigest)
{
    EXPECT_EQ(Md5Hex(GetParam().text), GetParam().digest);
}

// The 62-byte text leaves no room for the padding in its 64-byte block, and the 80-byte one fills
// more than a block. "a\0b" needs its explicit length 3, or the string would end after "a".
INSTANTIATE_TEST_SUITE_P(
    Rfc1321, Md5,
    ::testing::Values(Md5Case{"", "d41d8cd98f00b204e9800998ecf8427e"}, Md5Case{"a", "0cc175b9c0f1b6a831c399e269772661"},
                      Md5Case{"abc", "900150983cd24fb0d6963f7d28e17f72"},
                      Md5Case{"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
                      Md5Case{"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
                      Md5Case{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                              "d174ab98d277d9f5a5611c2c9f419d9f"},
                      Md5Case{"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
                              "57edf4a22be3c955ac49da2e2107b67a"},
                      // Every byte counts, a NUL byte too.
                      Md5Case{std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b"}));

} // namespace
