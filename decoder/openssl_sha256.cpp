#include <openssl/evp.h>

#include <stdexcept>

#include "decoder/sha256.h"

namespace tarnik {

Sha256Digest Sha256(std::span<const std::uint8_t> bytes) {
  Sha256Digest digest{};
  unsigned int length = 0;
  // EVP_Digest is the one-shot form: init, update and final in one call.
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    throw std::runtime_error("SHA-256 of the key image failed");
  }
  return digest;
}

}  // namespace tarnik
