#include "decoder/key_fingerprint.h"

#include <openssl/evp.h>

#include <array>
#include <stdexcept>

namespace tarnik {

std::string KeyFingerprintHex(const KeyImage& image) {
  const auto& bytes = image.AllBytes();
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // EVP_Digest is the one-shot form: init, update and final in one call.
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != 32) {
    throw std::runtime_error("SHA-256 of the key image failed");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(64);
  for (unsigned int i = 0; i < length; ++i) {
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 0x0F]);
  }
  return text;
}

std::string GroupFingerprint(const std::string& hex) {
  if (hex.size() != 64) return hex;
  std::string grouped;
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
