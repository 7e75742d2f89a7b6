#include "archive/stored_image.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>

#include "decoder/event_report.h"
#include "decoder/key_fingerprint.h"
#include "decoder/key_summary.h"

namespace tarnik::archive {

namespace {

// zlib's level 1: nearly the default level's size at a third of its time.
constexpr int kCompressionLevel = 1;

// Measured on this project's sample keys: the event blocks themselves
// shrink only to about 60 % and cost some 2 ms to compress and 0.5 ms to
// inflate per full key, which every history and push pays again; the 0xFF
// bytes after the last block shrink to almost nothing.  So an image is
// compressed when its blocks fill less than half of it, where that saves
// more than half of the bytes, and stored as it is otherwise.
bool WorthCompressing(const KeyImage& image) {
  return KeyImage::BlockOffset(EventRowCount(image)) < KeyImage::kSize / 2;
}

// The reader unit's source as tarnik-key stored it before the window and it
// stored one value; archives keep such readings.
constexpr const char* kEarlierReaderUnitSource = "reader unit";

}  // namespace

EncodedImage EncodeImage(const KeyImage& image) {
  const auto& bytes = image.AllBytes();
  EncodedImage out;
  if (!WorthCompressing(image)) {
    out.bytes.assign(bytes.begin(), bytes.end());
    out.encoding = ImageEncoding::kRaw;
    return out;
  }
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  out.bytes.resize(size);
  if (compress2(out.bytes.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()),
                kCompressionLevel) == Z_OK &&
      size < bytes.size()) {
    out.bytes.resize(size);
    out.encoding = ImageEncoding::kZlib;
    return out;
  }
  out.bytes.assign(bytes.begin(), bytes.end());
  out.encoding = ImageEncoding::kRaw;
  return out;
}

Status DecodeImage(std::int64_t encoding, std::span<const std::uint8_t> bytes,
                   const std::string& sha256, const std::string& location, KeyImage& image) {
  bool whole = false;
  if (encoding == static_cast<std::int64_t>(ImageEncoding::kRaw)) {
    whole = bytes.size() == KeyImage::kSize;
    if (whole) image.ReplaceAll(bytes.first<KeyImage::kSize>());
  } else if (encoding == static_cast<std::int64_t>(ImageEncoding::kZlib)) {
    KeyImage::Bytes raw{};
    uLongf size = static_cast<uLongf>(raw.size());
    whole = uncompress(raw.data(), &size, bytes.data(), static_cast<uLong>(bytes.size())) == Z_OK &&
            size == raw.size();
    if (whole) image.ReplaceAll(raw);
  }
  if (!whole) return MakeError(ArchiveErrorCode::kCorrupt, location, sha256);
  return CheckImage(image, sha256, location);
}

Status CheckImage(const KeyImage& image, const std::string& sha256, const std::string& location) {
  if (KeyFingerprintHex(image) != sha256) {
    return MakeError(ArchiveErrorCode::kCorrupt, location, sha256);
  }
  return Done{};
}

ReadingInfo DeriveInfo(const NewReading& reading) {
  const KeySummary summary = SummarizeKey(reading.image, SummaryOptions{reading.crane, ","});
  ReadingInfo info;
  info.sha256 = summary.fingerprint_hex;
  info.id = summary.id;
  info.crane = reading.crane;
  info.signature = reading.signature;
  info.read_at = reading.read_at;
  info.added_by = reading.added_by;
  info.source = reading.source;
  info.blocks = summary.block_count;
  info.cycles_total = 0;
  for (const std::uint16_t c : summary.cycles) info.cycles_total += c;
  info.overloads = summary.overloads;
  return info;
}

FingerprintRange RangeOf(const std::string& prefix) {
  FingerprintRange range;
  range.low = prefix;
  std::transform(range.low.begin(), range.low.end(), range.low.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // 'g' sorts after every hex digit.
  range.high = range.low + "g";
  return range;
}

std::string SourceOf(std::string stored) {
  return stored == kEarlierReaderUnitSource ? std::string(kReaderUnitSource) : stored;
}

ArchiveError MakeError(ArchiveErrorCode code, const std::string& location,
                       const std::string& detail, int system_code) {
  ArchiveError error;
  error.code = code;
  error.location = location;
  error.detail = detail;
  error.system_code = system_code;
  return error;
}

bool IsFingerprintPrefix(const std::string& text) {
  return text.size() >= 8 && text.size() <= 64 &&
         std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return std::isxdigit(c) != 0; });
}

}  // namespace tarnik::archive
