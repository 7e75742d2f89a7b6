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

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "decoder/key_layout.h"

namespace tarnik {

class KeyImage {
 public:
  // The geometry of decoder/key_layout.h, where every offset is defined.
  static constexpr std::size_t kSize = key_layout::kImageSize;
  static constexpr std::size_t kPageSize = key_layout::kPageSize;
  static constexpr std::size_t kPageCount = key_layout::kPageCount;
  static constexpr std::size_t kHeaderSize = key_layout::kHeaderSize;  // offsets 0..134
  static constexpr std::size_t kEventStart = key_layout::kEventStart;  // first event block
  static constexpr std::size_t kBlockSize = key_layout::kBlockSize;
  static constexpr std::size_t kMaxBlocks = key_layout::kMaxBlocks;  // 5030 whole blocks fit
  static constexpr std::size_t kBlockCountOffset = key_layout::kBlockCount;

  using Bytes = std::array<std::uint8_t, kSize>;

  KeyImage();  // all zero

  // Inline, as decoding reads every byte of a full log through them.
  std::uint8_t ReadU8(std::size_t offset) const {
    if (offset >= kSize) ThrowOutside(offset);
    return bytes_[offset];
  }
  // The bytes from offset on into out, checked once for all of them: the
  // offset of the first byte outside the image when they do not all lie in it.
  void ReadBytes(std::size_t offset, std::span<std::uint8_t> out) const {
    if (offset > kSize || out.size() > kSize - offset)
      ThrowOutside(offset > kSize ? offset : kSize);
    std::copy(bytes_.begin() + static_cast<std::ptrdiff_t>(offset),
              bytes_.begin() + static_cast<std::ptrdiff_t>(offset + out.size()), out.begin());
  }
  std::uint16_t ReadU16le(std::size_t offset) const {  // low + 256 * high
    // Two byte reads, so that odd offsets and the last byte are checked alike.
    const unsigned low = ReadU8(offset);
    const unsigned high = ReadU8(offset + 1);
    return static_cast<std::uint16_t>(low + 256U * high);
  }

  // True exactly when bytes 1, 2, 3 are 0xAA, 0x55, 0x0B.
  bool SignatureOk() const;
  // The key reading's check right after page 0: bytes 1 and 2 only.
  bool SignatureBytesOk() const;

  std::uint16_t BlockCount() const;  // the 16-bit field at 102
  static constexpr std::size_t BlockOffset(std::size_t i) { return key_layout::BlockOffset(i); }

  void ReplaceAll(std::span<const std::uint8_t, kSize> bytes);
  const Bytes& AllBytes() const { return bytes_; }
  // The bytes for a reader that fills the image in place (the archive reads
  // a stored image straight into it instead of copying 64 KiB from a buffer).
  Bytes& WritableBytes() { return bytes_; }

  friend bool operator==(const KeyImage&, const KeyImage&) = default;

 private:
  [[noreturn]] static void ThrowOutside(std::size_t offset);

  Bytes bytes_{};
};

// Builds images for tests and the sample generator in a few lines:
//   KeyImage img = KeyImageBuilder().Valid().BlockCount(3).Block(0, {...}).Build();
// The named setters write the fields that KeyHeader reads, at the offsets of
// decoder/key_layout.h; a record or class number out of range throws
// std::out_of_range, as the reads do.
class KeyImageBuilder {
 public:
  KeyImageBuilder();  // all zero bytes
  // The signature bytes 0xAA 0x55 0x0B at offsets 1..3.
  KeyImageBuilder& Valid();
  KeyImageBuilder& Fill(std::uint8_t value);
  KeyImageBuilder& U8(std::size_t offset, std::uint8_t value);
  KeyImageBuilder& U16(std::size_t offset, std::uint16_t value);
  KeyImageBuilder& Block(std::size_t i, const std::array<std::uint8_t, KeyImage::kBlockSize>& b);

  KeyImageBuilder& ReadingDate(
      const std::array<std::uint8_t, key_layout::kReadingDateBytes>& parts);
  KeyImageBuilder& IdentificationNumber(std::uint16_t value);
  KeyImageBuilder& InstallationDate(std::uint16_t value);  // year within the century * 100 + month
  KeyImageBuilder& RatedCapacity(unsigned record, std::uint16_t value);       // record 1..4
  KeyImageBuilder& TransferCoefficient(unsigned record, std::uint8_t value);  // record 1..3
  KeyImageBuilder& DecimalCode(unsigned record, std::uint8_t value);          // record 1..3
  KeyImageBuilder& BlockCount(std::uint16_t value);
  KeyImageBuilder& MotorHours(std::uint8_t hours, std::uint8_t minutes);
  KeyImageBuilder& LastOverload(std::uint8_t hours, std::uint8_t minutes);
  KeyImageBuilder& CycleCounter(unsigned q, std::uint16_t value);  // class Q1..Q5
  KeyImageBuilder& LoadTimeCounter(unsigned q, std::uint16_t hours, std::uint8_t minutes);
  KeyImage Build() const;

 private:
  KeyImage::Bytes bytes_{};
};

}  // namespace tarnik
