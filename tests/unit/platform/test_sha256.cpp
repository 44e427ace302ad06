/*
 * Hashes messages of chosen lengths with sha256_hex and compares the resulting text with known
 * lower-case hex digests.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/sha256.h"

namespace {

TEST(Sha256, PublishedDigests) {
  struct Case {
    // Padding adds at least 9 bytes, a marker and a 64-bit length: 55 + 9 fills one 64-byte block,
    // 119 + 9 two, and 120 needs a third.
    std::string message;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // Either side of where the padding takes a second block, and of a block's end.
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
      {std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
  };
  for (const Case& c : cases) {
    // The extra char holds the terminator that EXPECT_STREQ reads up to.
    char hex[SHA256_HEX_CHARS + 1];
    // A failure ends the test here, before hex, which starts uninitialized, is read.
    ASSERT_EQ(sha256_hex(c.message.data(), c.message.size(), hex), 0);
    EXPECT_STREQ(hex, c.hex) << c.message.size();
  }
}

}  // namespace
