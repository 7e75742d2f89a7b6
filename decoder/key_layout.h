/*
 * The byte layout of a key image: where each header field and each byte of an
 * event block lies.  The one place that knows these offsets; KeyImage,
 * KeyHeader, the decoders, the sample generator and the simulator take them
 * from here.
 *
 * Header fields are offsets into the image.  Numbers wider than a byte are
 * unsigned little-endian and may start at odd offsets.  Event block fields are
 * offsets within a 13-byte block.  Constants, constexpr functions and one
 * range check; no state, no thread rules.
 */
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnik::key_layout {

// Image geometry: 512 pages of 128 bytes, the header at 0..134, then the event
// blocks of 13 bytes each.
inline constexpr std::size_t kImageSize = 65536;
inline constexpr std::size_t kPageSize = 128;
inline constexpr std::size_t kPageCount = kImageSize / kPageSize;
inline constexpr std::size_t kHeaderSize = 135;
inline constexpr std::size_t kEventStart = kHeaderSize;
inline constexpr std::size_t kBlockSize = 13;
// Whole blocks that fit: block 5029 ends at 65524.
inline constexpr std::size_t kMaxBlocks = (kImageSize - kEventStart) / kBlockSize;

// Offset of event block i (counted from 0).
constexpr std::size_t BlockOffset(std::size_t i) { return kEventStart + kBlockSize * i; }

// ---- Header fields ----------------------------------------------------------

// Signature: 0xAA, 0x55, then the data format version (0x0B is the one decoded).
inline constexpr std::size_t kSignatureFirst = 1;
inline constexpr std::size_t kSignatureSecond = 2;
inline constexpr std::size_t kVersion = 3;
inline constexpr std::uint8_t kSignatureFirstValue = 0xAA;
inline constexpr std::uint8_t kSignatureSecondValue = 0x55;
inline constexpr std::uint8_t kDecodedVersion = 0x0B;

// Reading date and time: four plain one-byte numbers at 4..7.
inline constexpr std::size_t kReadingDate = 4;
inline constexpr std::size_t kReadingDateBytes = 4;

inline constexpr std::size_t kIdentification = 8;     // 16-bit
inline constexpr std::size_t kInstallationDate = 10;  // 16-bit, year within century * 100 + month

// Capacity records 1..4 at 22, 44, 66, 88.  Within a record: the rated
// capacity (16-bit) at +0, the load transfer coefficient at +4, the
// decimal-places code at +6.  Record 4 has only its capacity in use.
inline constexpr std::size_t kCapacityRecordStart = 22;
inline constexpr std::size_t kCapacityRecordStride = 22;
inline constexpr unsigned kCapacityRecordCount = 4;
inline constexpr unsigned kCapacityRecordsWithAllFields = 3;
inline constexpr std::size_t kRecordCapacity = 0;
inline constexpr std::size_t kRecordCoefficient = 4;
inline constexpr std::size_t kRecordDecimalCode = 6;

// Record n counted from 1.  The formulas hold for any n; callers check the range.
constexpr std::size_t CapacityRecordOffset(std::size_t n) {
  return kCapacityRecordStart + kCapacityRecordStride * (n - 1);
}
constexpr std::size_t CapacityOffset(std::size_t n) {
  return CapacityRecordOffset(n) + kRecordCapacity;
}
constexpr std::size_t CoefficientOffset(std::size_t n) {
  return CapacityRecordOffset(n) + kRecordCoefficient;
}
constexpr std::size_t DecimalCodeOffset(std::size_t n) {
  return CapacityRecordOffset(n) + kRecordDecimalCode;
}

inline constexpr std::size_t kBlockCount = 102;  // 16-bit

// Motor hours and the motor hour of the last overload: an hours byte and a
// minutes byte each (105 and 108 lie between them, unused).
inline constexpr std::size_t kMotorHours = 104;
inline constexpr std::size_t kMotorMinutes = 106;
inline constexpr std::size_t kOverloadHours = 107;
inline constexpr std::size_t kOverloadMinutes = 109;

// Load classes Q1..Q5: a 16-bit cycle counter each from 110, 2 bytes apart,
// and a load time counter each from 120, 3 bytes apart (16-bit hours, then a
// minutes byte).
inline constexpr unsigned kLoadClassCount = 5;
inline constexpr std::size_t kCycleCounterStart = 110;
inline constexpr std::size_t kCycleCounterStride = 2;
inline constexpr std::size_t kLoadTimeStart = 120;
inline constexpr std::size_t kLoadTimeStride = 3;
inline constexpr std::size_t kLoadTimeHours = 0;
inline constexpr std::size_t kLoadTimeMinutes = 2;

// Class q counted from 1 (Q1..Q5).
constexpr std::size_t CycleCounterOffset(std::size_t q) {
  return kCycleCounterStart + kCycleCounterStride * (q - 1);
}
constexpr std::size_t LoadTimeHoursOffset(std::size_t q) {
  return kLoadTimeStart + kLoadTimeStride * (q - 1) + kLoadTimeHours;
}
constexpr std::size_t LoadTimeMinutesOffset(std::size_t q) {
  return kLoadTimeStart + kLoadTimeStride * (q - 1) + kLoadTimeMinutes;
}

// Throws std::out_of_range unless 1 <= n <= last; `what` names the field in
// the message ("capacity record", "load class").  Inline, so that a number
// the caller has already bounded (a 2-bit selector + 1) costs no call.
[[noreturn]] void ThrowFieldNumber(const char* what, unsigned n, unsigned last);
inline void CheckFieldNumber(const char* what, unsigned n, unsigned last) {
  if (n < 1 || n > last) ThrowFieldNumber(what, n, last);
}

static_assert(CapacityOffset(kCapacityRecordCount) + 2 <= kBlockCount);
static_assert(LoadTimeMinutesOffset(kLoadClassCount) + 1 == kHeaderSize);

// ---- Event block fields (offsets within a block) ----------------------------

inline constexpr std::size_t kBlockDate = 0;       // two bytes: date, first and second part
inline constexpr std::size_t kBlockTime = 2;       // three bytes: hours, minutes, seconds
inline constexpr std::size_t kBlockPeriod = 5;     // three bytes
inline constexpr std::size_t kBlockLoad = 8;       // 16-bit, in the units of the rated capacities
inline constexpr std::size_t kBlockInputs = 10;    // control inputs, one bit each
inline constexpr std::size_t kBlockSelector = 11;  // capacity selector and relay states
inline constexpr std::size_t kBlockFlags = 12;     // event flags

// Byte kBlockSelector: bits 0-1 select capacity record 1..4, bits 4-7 are the relays.
inline constexpr std::uint8_t kSelectorMask = 0x03;
inline constexpr unsigned kRelayHighBit = 7;
inline constexpr unsigned kRelayLowBit = 4;

// Byte kBlockFlags.  Load data present means that the period, the load and
// the capacity selector are valid.
inline constexpr std::uint8_t kFlagSensorFault = 0x01;
inline constexpr std::uint8_t kFlagControl = 0x02;
inline constexpr std::uint8_t kFlagBlocking = 0x08;
inline constexpr std::uint8_t kFlagLoadData = 0x40;

static_assert(kBlockFlags + 1 == kBlockSize);

}  // namespace tarnik::key_layout
