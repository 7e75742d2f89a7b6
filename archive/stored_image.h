/*
 * The parts both backends share: the stored form of a key image (compressed
 * by zlib where that pays, with the encoding kept beside it), the figures
 * derived from an image when it is stored, and the check of an image read
 * back against its fingerprint.  Internal to archive/.
 *
 * Pure functions; any thread.
 */
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "decoder/key_image.h"

namespace tarnik::archive {

// How an image is stored: its 65536 bytes as they are, or zlib's stream of them.
enum class ImageEncoding : std::int64_t { kRaw = 0, kZlib = 1 };

struct EncodedImage {
  ImageEncoding encoding = ImageEncoding::kRaw;
  std::vector<std::uint8_t> bytes;
};

// The stored form: zlib's for an image whose event blocks fill less than
// half of it (and only when that is smaller), else the bytes as they are.
EncodedImage EncodeImage(const KeyImage& image);

// The image back from its stored form into image, checked against sha256:
// kCorrupt (detail: the fingerprint) when it does not inflate to 65536 bytes
// or its SHA-256 differs.  (Into the caller's image: a KeyImage is 64 KiB,
// and a history holds hundreds.)
Status DecodeImage(std::int64_t encoding, std::span<const std::uint8_t> bytes,
                   const std::string& sha256, const std::string& location, KeyImage& image);

// The check of an image already in place (read straight into image): kCorrupt
// as DecodeImage gives it when its SHA-256 differs from sha256.
Status CheckImage(const KeyImage& image, const std::string& sha256, const std::string& location);

// The fingerprint and the summary figures of the reading, from its image;
// the typed and given fields copied.
ReadingInfo DeriveInfo(const NewReading& reading);

// A prefix (8..64 hex digits) in lower case and the text that sorts just
// after every fingerprint that starts with it.
struct FingerprintRange {
  std::string low;
  std::string high;
};
FingerprintRange RangeOf(const std::string& prefix);

// A stored source as the archive gives it back: the reader unit's source
// as tarnik-key's first version stored it becomes kReaderUnitSource, any
// other is kept.
std::string SourceOf(std::string stored);

ArchiveError MakeError(ArchiveErrorCode code, const std::string& location,
                       const std::string& detail = {}, int system_code = 0);

}  // namespace tarnik::archive
