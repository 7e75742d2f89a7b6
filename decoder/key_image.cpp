#include "decoder/key_image.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace tarnik {

KeyImage::KeyImage() = default;

std::uint8_t KeyImage::ReadU8(std::size_t offset) const {
  if (offset >= kSize) {
    throw std::out_of_range("key image read at offset " + std::to_string(offset));
  }
  return bytes_[offset];
}

std::uint16_t KeyImage::ReadU16le(std::size_t offset) const {
  // Two byte reads, so that odd offsets and the last byte are checked alike.
  const unsigned low = ReadU8(offset);
  const unsigned high = ReadU8(offset + 1);
  return static_cast<std::uint16_t>(low + 256U * high);
}

bool KeyImage::SignatureOk() const { return SignatureBytesOk() && bytes_[3] == 0x0B; }

bool KeyImage::SignatureBytesOk() const { return bytes_[1] == 0xAA && bytes_[2] == 0x55; }

std::uint16_t KeyImage::BlockCount() const { return ReadU16le(kBlockCountOffset); }

void KeyImage::ReplaceAll(std::span<const std::uint8_t, kSize> bytes) {
  std::copy(bytes.begin(), bytes.end(), bytes_.begin());
}

KeyImageBuilder::KeyImageBuilder() = default;

KeyImageBuilder& KeyImageBuilder::Valid() {
  bytes_[1] = 0xAA;
  bytes_[2] = 0x55;
  bytes_[3] = 0x0B;
  return *this;
}

KeyImageBuilder& KeyImageBuilder::Fill(std::uint8_t value) {
  bytes_.fill(value);
  return *this;
}

KeyImageBuilder& KeyImageBuilder::U8(std::size_t offset, std::uint8_t value) {
  bytes_.at(offset) = value;
  return *this;
}

KeyImageBuilder& KeyImageBuilder::U16(std::size_t offset, std::uint16_t value) {
  bytes_.at(offset) = static_cast<std::uint8_t>(value & 0xFFU);
  bytes_.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
  return *this;
}

KeyImageBuilder& KeyImageBuilder::Block(std::size_t i,
                                        const std::array<std::uint8_t, KeyImage::kBlockSize>& b) {
  const std::size_t p = KeyImage::BlockOffset(i);
  if (p + KeyImage::kBlockSize > KeyImage::kSize) {
    throw std::out_of_range("event block " + std::to_string(i) + " lies outside the image");
  }
  std::copy(b.begin(), b.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(p));
  return *this;
}

KeyImage KeyImageBuilder::Build() const {
  KeyImage image;
  image.ReplaceAll(bytes_);
  return image;
}

}  // namespace tarnik
