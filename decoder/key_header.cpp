/*
 * Reads header fields straight from the key image at the offsets key_layout gives, keeping no
 * decoded copy here. Numbered fields pass through CheckFieldNumber before their offset is
 * computed. Values come back as stored, so limits and unit conversions are left to callers such as
 * Classify.
 */
#include "decoder/key_header.h"

namespace tarnik {

namespace kl = key_layout;

std::uint8_t CapacityRecordView::TransferCoefficient() const {
  // The limit counts the records that have all fields, and the record number starts at 1.
  kl::CheckFieldNumber("load transfer coefficient of capacity record", number_,
                       kl::kCapacityRecordsWithAllFields);
  return image_.ReadU8(kl::CoefficientOffset(number_));
}

std::uint8_t CapacityRecordView::DecimalCode() const {
  kl::CheckFieldNumber("decimal-places code of capacity record", number_,
                       kl::kCapacityRecordsWithAllFields);
  return image_.ReadU8(kl::DecimalCodeOffset(number_));
}

std::uint8_t KeyHeader::SignatureFirst() const { return image_.ReadU8(kl::kSignatureFirst); }

std::uint8_t KeyHeader::SignatureSecond() const { return image_.ReadU8(kl::kSignatureSecond); }

std::uint8_t KeyHeader::Version() const { return image_.ReadU8(kl::kVersion); }

std::array<std::uint8_t, kl::kReadingDateBytes> KeyHeader::ReadingDate() const {
  std::array<std::uint8_t, kl::kReadingDateBytes> parts{};
  for (std::size_t k = 0; k < parts.size(); ++k) parts[k] = image_.ReadU8(kl::kReadingDate + k);
  return parts;
}

std::uint16_t KeyHeader::IdentificationNumber() const {
  return image_.ReadU16le(kl::kIdentification);
}

std::uint16_t KeyHeader::InstallationDate() const {
  return image_.ReadU16le(kl::kInstallationDate);
}

// This is the raw count; code that walks the blocks must limit it, as EventRowCount does.
std::uint16_t KeyHeader::BlockCount() const { return image_.ReadU16le(kl::kBlockCount); }

MotorTime KeyHeader::MotorHours() const {
  return {image_.ReadU8(kl::kMotorHours), image_.ReadU8(kl::kMotorMinutes)};
}

MotorTime KeyHeader::LastOverload() const {
  return {image_.ReadU8(kl::kOverloadHours), image_.ReadU8(kl::kOverloadMinutes)};
}

std::uint16_t KeyHeader::CycleCounter(unsigned q) const {
  // Classes are numbered from 1, so Classify stores class q at index q - 1.
  kl::CheckFieldNumber("load class", q, kl::kLoadClassCount);
  return image_.ReadU16le(kl::CycleCounterOffset(q));
}

LoadTime KeyHeader::LoadTimeCounter(unsigned q) const {
  kl::CheckFieldNumber("load class", q, kl::kLoadClassCount);
  // Hours take two bytes and minutes one, with no carry between them: 2 hours and 75 minutes stay
  // so, and Classify makes 195 minutes of them.
  return {image_.ReadU16le(kl::LoadTimeHoursOffset(q)),
          image_.ReadU8(kl::LoadTimeMinutesOffset(q))};
}

}  // namespace tarnik
