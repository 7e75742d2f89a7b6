/*
 * KeyFingerprint: the SHA-256 digest of the 65536 bytes of a key image, the
 * fingerprint that ties a printed or exported report to the image it came from.
 *
 * The hash is OpenSSL's (libcrypto), not a hand-written one.  Pure functions of
 * their arguments; safe to call from any thread.
 */
#pragma once

#include <string>

#include "decoder/key_image.h"

namespace tarnik {

// 64 lowercase hex digits, as sha256sum prints them for a .512 file.
std::string KeyFingerprintHex(const KeyImage& image);

// The same digits in eight groups of 8, separated by one blank:
// "e3b0c442 98fc1c14 ..." (71 characters), the form shown to people.
std::string KeyFingerprint(const KeyImage& image);

// Groups a 64-digit hex text as KeyFingerprint does; any other length is
// returned unchanged.
std::string GroupFingerprint(const std::string& hex);

}  // namespace tarnik
