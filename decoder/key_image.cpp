/*
 * Checks the signature of a key image, replaces its bytes, and assembles images field by field.
 * The builder works on a byte array of its own: each setter changes it and returns the builder, so
 * calls chain, and Build copies the array into a KeyImage. Setters run in call order and a later
 * one overwrites an earlier one. The numbered fields are range-checked before their offset is
 * computed, then written through U8 and U16.
 */
#include "decoder/key_image.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace tarnik {

namespace kl = key_layout;

KeyImage::KeyImage() = default;

// For a 16-bit read at 65535 the low byte is read first, so the offset reported is 65536, that of
// the high byte.
void KeyImage::ThrowOutside(std::size_t offset) {
  throw std::out_of_range("key image read at offset " + std::to_string(offset));
}

bool KeyImage::SignatureOk() const {
  return SignatureBytesOk() && ReadU8(key_layout::kVersion) == key_layout::kDecodedVersion;
}

bool KeyImage::SignatureBytesOk() const {
  return ReadU8(key_layout::kSignatureFirst) == key_layout::kSignatureFirstValue &&
         ReadU8(key_layout::kSignatureSecond) == key_layout::kSignatureSecondValue;
}

std::uint16_t KeyImage::BlockCount() const { return ReadU16le(kBlockCountOffset); }

void KeyImage::ReplaceAll(std::span<const std::uint8_t, kSize> bytes) {
  std::copy(bytes.begin(), bytes.end(), bytes_.begin());
}

KeyImageBuilder::KeyImageBuilder() = default;

KeyImageBuilder& KeyImageBuilder::Valid() {
  bytes_[key_layout::kSignatureFirst] = key_layout::kSignatureFirstValue;
  bytes_[key_layout::kSignatureSecond] = key_layout::kSignatureSecondValue;
  bytes_[key_layout::kVersion] = key_layout::kDecodedVersion;
  return *this;
}

// Overwrites the signature too, so Valid has to come after Fill, not before it.
KeyImageBuilder& KeyImageBuilder::Fill(std::uint8_t value) {
  bytes_.fill(value);
  return *this;
}

KeyImageBuilder& KeyImageBuilder::U8(std::size_t offset, std::uint8_t value) {
  bytes_.at(offset) = value;
  return *this;
}

// Low byte first, to match ReadU16le: 2307 (0x0903) is stored as 0x03, then 0x09.
KeyImageBuilder& KeyImageBuilder::U16(std::size_t offset, std::uint16_t value) {
  bytes_.at(offset) = static_cast<std::uint8_t>(value & 0xFFU);
  bytes_.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
  return *this;
}

KeyImageBuilder& KeyImageBuilder::Block(std::size_t i,
                                        const std::array<std::uint8_t, KeyImage::kBlockSize>& b) {
  const std::size_t p = KeyImage::BlockOffset(i);
  // std::copy does not check the array's bounds, so the block's end is tested first. Block 5029
  // starts at 65512 and ends before 65525; block 5030 would need 65538 bytes and throws.
  if (p + KeyImage::kBlockSize > KeyImage::kSize) {
    throw std::out_of_range("event block " + std::to_string(i) + " lies outside the image");
  }
  std::copy(b.begin(), b.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(p));
  return *this;
}

KeyImageBuilder& KeyImageBuilder::ReadingDate(
    const std::array<std::uint8_t, kl::kReadingDateBytes>& parts) {
  for (std::size_t k = 0; k < parts.size(); ++k) U8(kl::kReadingDate + k, parts[k]);
  return *this;
}

KeyImageBuilder& KeyImageBuilder::IdentificationNumber(std::uint16_t value) {
  return U16(kl::kIdentification, value);
}

KeyImageBuilder& KeyImageBuilder::InstallationDate(std::uint16_t value) {
  return U16(kl::kInstallationDate, value);
}

KeyImageBuilder& KeyImageBuilder::RatedCapacity(unsigned record, std::uint16_t value) {
  // The offset formula accepts any number: record 5 would give 110, the cycle counter of class 1,
  // and the write would succeed there.
  kl::CheckFieldNumber("capacity record", record, kl::kCapacityRecordCount);
  return U16(kl::CapacityOffset(record), value);
}

KeyImageBuilder& KeyImageBuilder::TransferCoefficient(unsigned record, std::uint8_t value) {
  // Record 4 is refused here although its offset, 92, lies inside the image.
  kl::CheckFieldNumber("load transfer coefficient of capacity record", record,
                       kl::kCapacityRecordsWithAllFields);
  return U8(kl::CoefficientOffset(record), value);
}

KeyImageBuilder& KeyImageBuilder::DecimalCode(unsigned record, std::uint8_t value) {
  kl::CheckFieldNumber("decimal-places code of capacity record", record,
                       kl::kCapacityRecordsWithAllFields);
  return U8(kl::DecimalCodeOffset(record), value);
}

KeyImageBuilder& KeyImageBuilder::BlockCount(std::uint16_t value) {
  return U16(kl::kBlockCount, value);
}

KeyImageBuilder& KeyImageBuilder::MotorHours(std::uint8_t hours, std::uint8_t minutes) {
  // Two single-byte writes, as the fields are not adjacent: 104 and 106, with 105 left as it was.
  return U8(kl::kMotorHours, hours).U8(kl::kMotorMinutes, minutes);
}

KeyImageBuilder& KeyImageBuilder::LastOverload(std::uint8_t hours, std::uint8_t minutes) {
  return U8(kl::kOverloadHours, hours).U8(kl::kOverloadMinutes, minutes);
}

KeyImageBuilder& KeyImageBuilder::CycleCounter(unsigned q, std::uint16_t value) {
  kl::CheckFieldNumber("load class", q, kl::kLoadClassCount);
  return U16(kl::CycleCounterOffset(q), value);
}

KeyImageBuilder& KeyImageBuilder::LoadTimeCounter(unsigned q, std::uint16_t hours,
                                                  std::uint8_t minutes) {
  // Class 6 would land at 135, the first byte of event block 0.
  kl::CheckFieldNumber("load class", q, kl::kLoadClassCount);
  return U16(kl::LoadTimeHoursOffset(q), hours).U8(kl::LoadTimeMinutesOffset(q), minutes);
}

// Leaves the builder unchanged, so it can go on to build variants; images already built do not
// follow later setters.
KeyImage KeyImageBuilder::Build() const {
  KeyImage image;
  image.ReplaceAll(bytes_);
  return image;
}

}  // namespace tarnik
