/*
 * KeyHeader: the named fields of a key image's header, read through the
 * image's bounds-checked ReadU8/ReadU16le at the offsets of
 * decoder/key_layout.h.  A view: it holds a reference to the image, which must
 * outlive it, and reads on every call (nothing is cached).
 *
 * Values are the raw stored numbers; what they mean in a report is up to the
 * report.  Field numbers out of range (capacity record 0 or 5, load class 0
 * or 6) throw std::out_of_range.  No thread rules beyond those of the image.
 */
#pragma once

#include <array>
#include <cstdint>

#include "decoder/key_image.h"

namespace tarnik {

// An hours part and a minutes part, as the motor hour fields store them.
struct MotorTime {
  std::uint8_t hours = 0;
  std::uint8_t minutes = 0;
  friend bool operator==(const MotorTime&, const MotorTime&) = default;
};

// A load time counter: 16-bit hours and a minutes byte.  The minutes are not
// checked against 59; they may hold any byte value.
struct LoadTime {
  std::uint16_t hours = 0;
  std::uint8_t minutes = 0;
  friend bool operator==(const LoadTime&, const LoadTime&) = default;
};

// One capacity record (1..4) of the header.
class CapacityRecordView {
 public:
  // Inline with RatedCapacity, as Report N2 and the summary read a capacity
  // for every block with load data.
  CapacityRecordView(const KeyImage& image, unsigned number) : image_(image), number_(number) {
    key_layout::CheckFieldNumber("capacity record", number, key_layout::kCapacityRecordCount);
  }

  unsigned Number() const { return number_; }
  // A raw integer; its decimal places come from DecimalCode.
  std::uint16_t RatedCapacity() const {
    return image_.ReadU16le(key_layout::CapacityOffset(number_));
  }
  // Records 1..3 only: record 4 has no fields beyond its capacity, so these
  // throw std::out_of_range there.
  std::uint8_t TransferCoefficient() const;
  std::uint8_t DecimalCode() const;

 private:
  const KeyImage& image_;
  unsigned number_;
};

class KeyHeader {
 public:
  explicit KeyHeader(const KeyImage& image) : image_(image) {}

  std::uint8_t SignatureFirst() const;   // 0xAA on a key of this kind
  std::uint8_t SignatureSecond() const;  // 0x55
  std::uint8_t Version() const;          // data format version, 11 is decoded
  // The four bytes of the reading date and time, in image order.
  std::array<std::uint8_t, key_layout::kReadingDateBytes> ReadingDate() const;
  std::uint16_t IdentificationNumber() const;
  // (year within the century) * 100 + month: 2307 is July 2023.
  std::uint16_t InstallationDate() const;
  // n = 1..4.
  CapacityRecordView CapacityRecord(unsigned n) const { return CapacityRecordView(image_, n); }
  std::uint16_t BlockCount() const;
  MotorTime MotorHours() const;
  MotorTime LastOverload() const;  // the motor hour of the last overload
  // Load class q = 1..5 (Q1..Q5).
  std::uint16_t CycleCounter(unsigned q) const;
  LoadTime LoadTimeCounter(unsigned q) const;

 private:
  const KeyImage& image_;
};

}  // namespace tarnik
