/*
 * KeyImage: the 65536-byte memory image of a data key (512 pages of 128 bytes).
 *
 * A plain value type.  Every read goes through ReadU8/ReadU16le, which check the
 * offset and throw std::out_of_range outside the image; multi-byte numbers are
 * unsigned little-endian and may start at odd offsets.  The image starts as all
 * zero bytes and is replaced whole (ReplaceAll) by a key reading or a file load;
 * decoding never changes it.  No thread rules: a value, used from one thread.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tarnik {

class KeyImage {
 public:
  static constexpr std::size_t kSize = 65536;
  static constexpr std::size_t kPageSize = 128;
  static constexpr std::size_t kPageCount = 512;
  static constexpr std::size_t kHeaderSize = 135;  // offsets 0..134
  static constexpr std::size_t kEventStart = 135;  // first event block
  static constexpr std::size_t kBlockSize = 13;
  static constexpr std::size_t kMaxBlocks = 5030;  // whole blocks that fit
  static constexpr std::size_t kBlockCountOffset = 102;

  using Bytes = std::array<std::uint8_t, kSize>;

  KeyImage();  // all zero

  std::uint8_t ReadU8(std::size_t offset) const;
  std::uint16_t ReadU16le(std::size_t offset) const;  // low + 256 * high

  // True exactly when bytes 1, 2, 3 are 0xAA, 0x55, 0x0B.
  bool SignatureOk() const;
  // The key reading's check right after page 0: bytes 1 and 2 only.
  bool SignatureBytesOk() const;

  std::uint16_t BlockCount() const;  // the 16-bit field at 102
  static constexpr std::size_t BlockOffset(std::size_t i) { return kEventStart + kBlockSize * i; }

  void ReplaceAll(std::span<const std::uint8_t, kSize> bytes);
  const Bytes& AllBytes() const { return bytes_; }

  friend bool operator==(const KeyImage&, const KeyImage&) = default;

 private:
  Bytes bytes_{};
};

// Builds images for tests and the sample generator in a few lines:
//   KeyImage img = KeyImageBuilder().Valid().U16(102, 3).Block(0, {...}).Build();
class KeyImageBuilder {
 public:
  KeyImageBuilder();  // all zero bytes
  // The signature bytes 0xAA 0x55 0x0B at offsets 1..3.
  KeyImageBuilder& Valid();
  KeyImageBuilder& Fill(std::uint8_t value);
  KeyImageBuilder& U8(std::size_t offset, std::uint8_t value);
  KeyImageBuilder& U16(std::size_t offset, std::uint16_t value);
  KeyImageBuilder& Block(std::size_t i, const std::array<std::uint8_t, KeyImage::kBlockSize>& b);
  KeyImage Build() const;

 private:
  KeyImage::Bytes bytes_{};
};

}  // namespace tarnik
