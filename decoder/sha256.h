/*
 * Sha256: the SHA-256 digest of a byte range, from the system's own
 * cryptography: OpenSSL's libcrypto on Linux, BCrypt (CNG) on Windows, where
 * the distribution has no OpenSSL for the cross compiler.  CMake picks the
 * file.  Throws std::runtime_error when the library fails (it does not for a
 * digest of memory).  Any thread.
 */
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace tarnik {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest Sha256(std::span<const std::uint8_t> bytes);

}  // namespace tarnik
