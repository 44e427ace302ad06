/*
 * Checks sha1_digest against known digests: each message is hashed in one call, the raw bytes
 * become lowercase hex, and that text is compared.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/sha1.h"

namespace {

std::string hex_digest(const std::string& m) {
  unsigned char d[SHA1_BYTES];
  sha1_digest(m.data(), m.size(), d);
  std::string hex;
  // Room for two digits and the NUL snprintf adds; %02x keeps leading zeros, so byte 0x09 gives
  // "09".
  char two[3];
  for (unsigned char b : d) {
    snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return hex;
}

TEST(Sha1, PublishedDigests) {
  struct Case {
    std::string message;
    const char* hex;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      // Either side of where the padding takes a second block, and a whole block.
      {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
      {std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
      {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
  };
  // The failure message carries the length, since printing the message could mean a million
  // characters.
  for (const Case& c : cases) EXPECT_EQ(hex_digest(c.message), c.hex) << c.message.size();
}

}  // namespace
