// The fingerprint against digests that sha256sum printed for the same bytes.
#include "decoder/key_fingerprint.h"

#include <gtest/gtest.h>

#include <string>

#include "decoder/key_image_file.h"

namespace tarnik {
namespace {

struct DigestCase {
  const char* file;  // under tests/data; nullptr for the all-zero image
  const char* sha256;
};

constexpr DigestCase kCases[] = {
    {nullptr, "de2f256064a0af797747c2b97505dc0b9f3df0de4f489eac731c23ae9ca9cc31"},
    {"sample_small.512", "0329ea30a5778d1e86a59e5a011f6e0e4e7cb7ad43ff0d5268fe401a4b54a212"},
    {"sample_medium.512", "381043e656882f254eea8c2adf6f178261f83f56866c371256ba7f3caae88260"},
    {"sample_full.512", "83f970f968863b97f7b2fac485709f5d5d70b01ab58a4b049a05d42f7ba5105c"},
};

TEST(KeyFingerprint, MatchesSha256sumOfTheImageFile) {
  for (const DigestCase& c : kCases) {
    KeyImage image;
    // Without a file the image stays as constructed, all zero.
    if (c.file != nullptr) {
      // ASSERT ends the whole test here, so a file that fails to load is never hashed as zeros.
      ASSERT_TRUE(LoadKeyImageFile(std::string(TARNIK_TEST_DATA) + "/" + c.file, image)) << c.file;
    }
    EXPECT_EQ(KeyFingerprintHex(image), c.sha256) << (c.file ? c.file : "zeros");
  }
}

// The 64 hex digits are split by seven spaces. Text shorter than a group, such as "abc", gets no
// space.
TEST(KeyFingerprint, GroupsOfEightDigits) {
  const KeyImage zeros;
  EXPECT_EQ(KeyFingerprint(zeros),
            "de2f2560 64a0af79 7747c2b9 7505dc0b 9f3df0de 4f489eac 731c23ae 9ca9cc31");
  EXPECT_EQ(GroupFingerprint("abc"), "abc");
}

TEST(KeyFingerprint, OneChangedByteChangesTheDigest) {
  const KeyImage zeros;
  // Offset 65535 is the last byte of the image, so this also shows that the digest reaches the
  // very end.
  const KeyImage one = KeyImageBuilder().U8(65535, 1).Build();
  EXPECT_NE(KeyFingerprintHex(zeros), KeyFingerprintHex(one));
}

}  // namespace
}  // namespace tarnik
