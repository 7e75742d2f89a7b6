/*
 * Hashes the whole image and spells the digest as text; KeyFingerprint only regroups the digits of
 * KeyFingerprintHex, so both forms agree.
 */
#include "decoder/key_fingerprint.h"

#include "decoder/sha256.h"

namespace tarnik {

std::string KeyFingerprintHex(const KeyImage& image) {
  const Sha256Digest digest = Sha256(image.AllBytes());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(64);
  for (std::size_t i = 0; i < digest.size(); ++i) {
    // The high half comes first: byte 0xE3 becomes "e3".
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 0x0F]);
  }
  return text;
}

std::string GroupFingerprint(const std::string& hex) {
  if (hex.size() != 64) return hex;
  std::string grouped;
  // 64 digits and the 7 blanks between eight groups.
  grouped.reserve(71);
  for (std::size_t i = 0; i < hex.size(); i += 8) {
    if (i != 0) grouped.push_back(' ');
    grouped.append(hex, i, 8);
  }
  return grouped;
}

std::string KeyFingerprint(const KeyImage& image) {
  return GroupFingerprint(KeyFingerprintHex(image));
}

}  // namespace tarnik
