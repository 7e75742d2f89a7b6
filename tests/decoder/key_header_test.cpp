/*
 * Checks the key header's layout from three sides: the literal offsets, the named offsets, and the
 * accessors of KeyHeader and KeyImageBuilder. One table, HeaderFields, describes each field and
 * drives the reading, writing and coverage tests, so a new field needs one entry there and its
 * bytes taken out of the unread set. Further tests cover agreement with KeyImage, refusal of
 * record and counter numbers out of range, the geometry of the image and its event blocks, and the
 * order of the Report N2 columns.
 */
#include "decoder/key_header.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "decoder/key_image.h"
#include "decoder/key_layout.h"
#include "decoder/report_tables.h"

namespace tarnik {
namespace {

namespace kl = key_layout;

// Decides both how many bytes a field covers and what value the tests expect from it.
enum class Width { kU8, kU16 };

// One header field: where the layout table of the key format puts it (the
// literal offset), the named offset the code uses for it, how KeyHeader reads
// it and how KeyImageBuilder writes it.
struct Field {
  const char* name;
  std::size_t offset;
  Width width;
  // Compared with the literal offset, so a changed constant fails even when reader and builder
  // both use it and still agree with each other.
  std::size_t named_offset;
  // Every value is widened to 32 bits, so one- and two-byte fields share one signature.
  std::function<std::uint32_t(const KeyHeader&)> read;
  // Takes 16 bits for every field; the entries of one-byte fields cut the value down with Low.
  std::function<void(KeyImageBuilder&, std::uint16_t)> write;
};

// Keeps the low byte: 0xA55A becomes 0x5A, the value the write test expects in a one-byte field.
std::uint8_t Low(std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFFU); }

// The layout table of the key header, offsets written out as the format gives them.
const std::vector<Field>& HeaderFields() {
  // Built once, on the first call, and shared by the tests through the returned reference.
  static const std::vector<Field> fields = {
      {"first signature byte", 1, Width::kU8, kl::kSignatureFirst,
       [](const KeyHeader& h) { return h.SignatureFirst(); },
       [](KeyImageBuilder& b, std::uint16_t v) { b.U8(kl::kSignatureFirst, Low(v)); }},
      {"second signature byte", 2, Width::kU8, kl::kSignatureSecond,
       [](const KeyHeader& h) { return h.SignatureSecond(); },
       [](KeyImageBuilder& b, std::uint16_t v) { b.U8(kl::kSignatureSecond, Low(v)); }},
      {"version", 3, Width::kU8, kl::kVersion, [](const KeyHeader& h) { return h.Version(); },
       [](KeyImageBuilder& b, std::uint16_t v) { b.U8(kl::kVersion, Low(v)); }},
      {"reading date part 1", 4, Width::kU8, kl::kReadingDate,
       [](const KeyHeader& h) { return h.ReadingDate()[0]; },
       [](KeyImageBuilder& b, std::uint16_t v) {
         // The setter takes all four date bytes at once. The other three are 0, which matches the
         // untouched image, so only this part's offset changes.
         b.ReadingDate({Low(v), 0, 0, 0});
       }},
      {"reading date part 2", 5, Width::kU8, kl::kReadingDate + 1,
       [](const KeyHeader& h) { return h.ReadingDate()[1]; },
       [](KeyImageBuilder& b, std::uint16_t v) {
         b.ReadingDate({0, Low(v), 0, 0});
       }},
      {"reading date part 3", 6, Width::kU8, kl::kReadingDate + 2,
       [](const KeyHeader& h) { return h.ReadingDate()[2]; },
       [](KeyImageBuilder& b, std::uint16_t v) {
         b.ReadingDate({0, 0, Low(v), 0});
       }},
      {"reading date part 4", 7, Width::kU8, kl::kReadingDate + 3,
       [](const KeyHeader& h) { return h.ReadingDate()[3]; },
       [](KeyImageBuilder& b, std::uint16_t v) {
         b.ReadingDate({0, 0, 0, Low(v)});
       }},
      {"identification number", 8, Width::kU16, kl::kIdentification,
       [](const KeyHeader& h) { return h.IdentificationNumber(); },
       [](KeyImageBuilder& b, std::uint16_t v) { b.IdentificationNumber(v); }},
      {"installation date", 10, Width::kU16, kl::kInstallationDate,
       [](const KeyHeader& h) { return h.InstallationDate(); },
       [](KeyImageBuilder& b, std::uint16_t v) { b.InstallationDate(v); }},

      {"record 1 rated capacity", 22, Width::kU16, kl::CapacityOffset(1),
       [](const KeyHeader& h) { return h.CapacityRecord(1).RatedCapacity(); },
       [](KeyImageBuilder& b, std::uint16_t v) { b.RatedCapacity(1, v); }},
      {"record 1 transfer coefficient", 26, Width::kU8, kl::CoefficientOffset(1),
       [](const KeyHeader& h) { return h.CapacityRecord(1).TransferCoefficient(); },
       [](KeyImageBuilder& b, std::uint16_t v) { b.TransferCoefficient(1, Low(v)); }},
      {"record 1 decimal code", 28, Width::kU8, kl::DecimalCodeOffset(1),
       [](const KeyHeader& h) { return h.CapacityRecord(1).DecimalCode(); },
       [](KeyImageBuilder& b, std::uint16_t v) { b.DecimalCode(1, Low(v)); }},
      {"record 2 rated capacity", 44, Width::kU16, kl::CapacityOffset(2),
       [](const KeyHeader& h) { return h.CapacityRecord(2).RatedCapacity(); },
       [](KeyImageBuilder& b, std::uint16_t v) { b.RatedCapacity(2, v); }},
      {"record 2 transfer coefficient", 48, Width::kU8, kl::CoefficientOffset(2),
       [](const KeyHeader& h) { return h.CapacityRecord(2).TransferCoefficient(); },
       [](KeyImageBuilder& b, std::uint16_t v) { b.TransferCoefficient(2, Low(v)); }},
      {"record 2 decimal code", 50, Width::kU8, kl::DecimalCodeOffset(2),
       [](const KeyHeader& h) { return h.CapacityRecord(2).DecimalCode(); },
       [](KeyImageBuilder& b, std::uint16_t v) { b.DecimalCode(2, Low(v)); }},
      {"record 3 rated capacity", 66, Width::kU16, kl::CapacityOffset(3),
       [](const KeyHeader& h) { return h.CapacityRecord(3).RatedCapacity(); },
       [](KeyImageBuilder& b, std::uint16_t v) { b.RatedCapacity(3, v); }},
      {"record 3 transfer coefficient", 70, Width::kU8, kl::CoefficientOffset(3),
       [](const KeyHeader& h) { return h.CapacityRecord(3).TransferCoefficient(); },
       [](KeyImageBuilder& b, std::uint16_t v) { b.TransferCoefficient(3, Low(v)); }},
      {"record 3 decimal code", 72, Width::kU8, kl::DecimalCodeOffset(3),
       [](const KeyHeader& h) { return h.CapacityRecord(3).DecimalCode(); },
       [](KeyImageBuilder& b, std::uint16_t v) { b.DecimalCode(3, Low(v)); }},
      {"record 4 rated capacity", 88, Width::kU16, kl::CapacityOffset(4),
       [](const KeyHeader& h) { return h.CapacityRecord(4).RatedCapacity(); },
       [](KeyImageBuilder& b, std::uint16_t v) { b.RatedCapacity(4, v); }},

      {"block count", 102, Width::kU16, kl::kBlockCount,
       [](const KeyHeader& h) { return h.BlockCount(); },
       [](KeyImageBuilder& b, std::uint16_t v) { b.BlockCount(v); }},
      {"motor hours, hours", 104, Width::kU8, kl::kMotorHours,
       [](const KeyHeader& h) { return h.MotorHours().hours; },
       [](KeyImageBuilder& b, std::uint16_t v) { b.MotorHours(Low(v), 0); }},
      {"motor hours, minutes", 106, Width::kU8, kl::kMotorMinutes,
       [](const KeyHeader& h) { return h.MotorHours().minutes; },
       [](KeyImageBuilder& b, std::uint16_t v) { b.MotorHours(0, Low(v)); }},
      {"last overload, hours", 107, Width::kU8, kl::kOverloadHours,
       [](const KeyHeader& h) { return h.LastOverload().hours; },
       [](KeyImageBuilder& b, std::uint16_t v) { b.LastOverload(Low(v), 0); }},
      {"last overload, minutes", 109, Width::kU8, kl::kOverloadMinutes,
       [](const KeyHeader& h) { return h.LastOverload().minutes; },
       [](KeyImageBuilder& b, std::uint16_t v) { b.LastOverload(0, Low(v)); }},

      {"cycles Q1", 110, Width::kU16, kl::CycleCounterOffset(1),
       [](const KeyHeader& h) { return h.CycleCounter(1); },
       [](KeyImageBuilder& b, std::uint16_t v) { b.CycleCounter(1, v); }},
      {"cycles Q2", 112, Width::kU16, kl::CycleCounterOffset(2),
       [](const KeyHeader& h) { return h.CycleCounter(2); },
       [](KeyImageBuilder& b, std::uint16_t v) { b.CycleCounter(2, v); }},
      {"cycles Q3", 114, Width::kU16, kl::CycleCounterOffset(3),
       [](const KeyHeader& h) { return h.CycleCounter(3); },
       [](KeyImageBuilder& b, std::uint16_t v) { b.CycleCounter(3, v); }},
      {"cycles Q4", 116, Width::kU16, kl::CycleCounterOffset(4),
       [](const KeyHeader& h) { return h.CycleCounter(4); },
       [](KeyImageBuilder& b, std::uint16_t v) { b.CycleCounter(4, v); }},
      {"cycles Q5", 118, Width::kU16, kl::CycleCounterOffset(5),
       [](const KeyHeader& h) { return h.CycleCounter(5); },
       [](KeyImageBuilder& b, std::uint16_t v) { b.CycleCounter(5, v); }},

      {"load time Q1, hours", 120, Width::kU16, kl::LoadTimeHoursOffset(1),
       [](const KeyHeader& h) { return h.LoadTimeCounter(1).hours; },
       [](KeyImageBuilder& b, std::uint16_t v) { b.LoadTimeCounter(1, v, 0); }},
      {"load time Q1, minutes", 122, Width::kU8, kl::LoadTimeMinutesOffset(1),
       [](const KeyHeader& h) { return h.LoadTimeCounter(1).minutes; },
       [](KeyImageBuilder& b, std::uint16_t v) { b.LoadTimeCounter(1, 0, Low(v)); }},
      {"load time Q2, hours", 123, Width::kU16, kl::LoadTimeHoursOffset(2),
       [](const KeyHeader& h) { return h.LoadTimeCounter(2).hours; },
       [](KeyImageBuilder& b, std::uint16_t v) { b.LoadTimeCounter(2, v, 0); }},
      {"load time Q2, minutes", 125, Width::kU8, kl::LoadTimeMinutesOffset(2),
       [](const KeyHeader& h) { return h.LoadTimeCounter(2).minutes; },
       [](KeyImageBuilder& b, std::uint16_t v) { b.LoadTimeCounter(2, 0, Low(v)); }},
      {"load time Q3, hours", 126, Width::kU16, kl::LoadTimeHoursOffset(3),
       [](const KeyHeader& h) { return h.LoadTimeCounter(3).hours; },
       [](KeyImageBuilder& b, std::uint16_t v) { b.LoadTimeCounter(3, v, 0); }},
      {"load time Q3, minutes", 128, Width::kU8, kl::LoadTimeMinutesOffset(3),
       [](const KeyHeader& h) { return h.LoadTimeCounter(3).minutes; },
       [](KeyImageBuilder& b, std::uint16_t v) { b.LoadTimeCounter(3, 0, Low(v)); }},
      {"load time Q4, hours", 129, Width::kU16, kl::LoadTimeHoursOffset(4),
       [](const KeyHeader& h) { return h.LoadTimeCounter(4).hours; },
       [](KeyImageBuilder& b, std::uint16_t v) { b.LoadTimeCounter(4, v, 0); }},
      {"load time Q4, minutes", 131, Width::kU8, kl::LoadTimeMinutesOffset(4),
       [](const KeyHeader& h) { return h.LoadTimeCounter(4).minutes; },
       [](KeyImageBuilder& b, std::uint16_t v) { b.LoadTimeCounter(4, 0, Low(v)); }},
      {"load time Q5, hours", 132, Width::kU16, kl::LoadTimeHoursOffset(5),
       [](const KeyHeader& h) { return h.LoadTimeCounter(5).hours; },
       [](KeyImageBuilder& b, std::uint16_t v) { b.LoadTimeCounter(5, v, 0); }},
      {"load time Q5, minutes", 134, Width::kU8, kl::LoadTimeMinutesOffset(5),
       [](const KeyHeader& h) { return h.LoadTimeCounter(5).minutes; },
       [](KeyImageBuilder& b, std::uint16_t v) { b.LoadTimeCounter(5, 0, Low(v)); }},
  };
  return fields;
}

// Number of header bytes the field takes up, used to check writes and to count coverage.
std::size_t Bytes(Width w) { return w == Width::kU8 ? 1 : 2; }

// Byte k of the header holds k + 1, so that every offset reads differently
// (and none reads as the zero of an untouched image).
KeyImage DistinctHeader() {
  KeyImageBuilder b;
  // The values run from 1 to 135, so they fit in a byte without wrapping and no two offsets share
  // one.
  for (std::size_t k = 0; k < kl::kHeaderSize; ++k) b.U8(k, static_cast<std::uint8_t>(k + 1));
  return b.Build();
}

// The value a field must have in the image from DistinctHeader, and only there. Two-byte fields
// are stored low byte first: the block count at 102 has bytes 103 and 104, so it reads 103 + 256 *
// 104 = 26727.
std::uint32_t ValueAt(std::size_t offset, Width w) {
  const auto low = static_cast<std::uint32_t>(offset + 1);
  return w == Width::kU8 ? low : low + 256U * static_cast<std::uint32_t>(offset + 2);
}

// As no two bytes are equal, a reader that is off by one, swaps the two bytes or takes the wrong
// width gives a different number.
TEST(KeyHeader, EachFieldIsReadAtItsOffset) {
  const KeyImage image = DistinctHeader();
  const KeyHeader header(image);
  for (const Field& f : HeaderFields()) {
    // Adds the field's name to any failure in this pass; the checks themselves show only numbers.
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.named_offset, f.offset);
    EXPECT_EQ(f.read(header), ValueAt(f.offset, f.width));
  }
}

TEST(KeyHeader, EachBuilderSetterWritesOnlyItsOffset) {
  for (const Field& f : HeaderFields()) {
    SCOPED_TRACE(f.name);
    // A new builder for each field, so that bytes written for an earlier one cannot hide or cause
    // a failure.
    KeyImageBuilder b;
    // The two halves differ, so swapped bytes are noticed. For the block count, offset 102 must
    // hold 0x5A and 103 must hold 0xA5.
    f.write(b, 0xA55A);
    const KeyImage image = b.Build();
    const std::size_t width = Bytes(f.width);
    // Walks the whole header, not just the field, because a setter that spills into a neighbour
    // must fail too.
    for (std::size_t k = 0; k < kl::kHeaderSize; ++k) {
      std::uint8_t expected = 0;
      if (k == f.offset) expected = 0x5A;
      if (width == 2 && k == f.offset + 1) expected = 0xA5;
      ASSERT_EQ(image.ReadU8(k), expected) << "offset " << k;
    }
    // Reads the value back through KeyHeader, which ties the two classes together: a one-byte
    // field returns just 0x5A.
    EXPECT_EQ(f.read(KeyHeader(image)), width == 2 ? 0xA55AU : 0x5AU);
  }
}

// The fields and the offsets that no report reads cover the header exactly once.
TEST(KeyHeader, FieldsAndUnreadOffsetsTileTheHeader) {
  // These 79 offsets and the 56 bytes of the fields add up to the 135 bytes of the header. An
  // offset that gains a reader has to leave this set, or it will be counted twice.
  std::set<std::size_t> unread = {0, 105, 108};
  for (std::size_t k = 12; k <= 21; ++k) unread.insert(k);
  // Gaps inside records 1 to 3, around the transfer coefficient and before the decimal code.
  for (std::size_t k : {24, 25, 27, 46, 47, 49, 68, 69, 71}) unread.insert(k);
  // The rest of record 1, from behind its decimal code at 28 up to record 2 at 44. The next two
  // ranges do the same for records 2 and 3.
  for (std::size_t k = 29; k <= 43; ++k) unread.insert(k);
  for (std::size_t k = 51; k <= 65; ++k) unread.insert(k);
  for (std::size_t k = 73; k <= 87; ++k) unread.insert(k);
  // Record 4 has only its capacity at 88 and 89, so everything from there to the block count at
  // 102 is unread.
  for (std::size_t k = 90; k <= 101; ++k) unread.insert(k);

  // A multiset keeps duplicates, which a set would swallow: overlapping fields give a count of 2
  // and a forgotten byte gives 0.
  std::multiset<std::size_t> covered(unread.begin(), unread.end());
  for (const Field& f : HeaderFields()) {
    for (std::size_t k = 0; k < Bytes(f.width); ++k) covered.insert(f.offset + k);
  }
  for (std::size_t k = 0; k < kl::kHeaderSize; ++k) EXPECT_EQ(covered.count(k), 1U) << k;
  // Catches what the loop cannot see: a field reaching past offset 134 adds an entry that no pass
  // of the loop asks for.
  EXPECT_EQ(covered.size(), kl::kHeaderSize);
}

TEST(KeyHeader, SignatureAndBlockCountAgreeWithKeyImage) {
  // 4660 is 0x1234, whose bytes differ, so the two reads at 102 and 103 below prove that the low
  // byte comes first.
  const KeyImage valid = KeyImageBuilder().Valid().BlockCount(4660).Build();
  const KeyHeader header(valid);
  EXPECT_EQ(header.SignatureFirst(), 0xAA);
  EXPECT_EQ(header.SignatureSecond(), 0x55);
  EXPECT_EQ(header.Version(), 0x0B);
  EXPECT_TRUE(valid.SignatureOk());
  EXPECT_EQ(valid.ReadU8(102), 0x34);
  EXPECT_EQ(valid.ReadU8(103), 0x12);
  // KeyHeader and KeyImage each offer a block count, and both must give the same number.
  EXPECT_EQ(header.BlockCount(), valid.BlockCount());
}

// Records are numbered 1 to 4 and counters 1 to 5, so 0 is refused like a number past the end. For
// record 4 the record itself can be had, and the throw comes from asking it for a coefficient or
// decimal code.
TEST(KeyHeader, NumbersOutOfRangeThrow) {
  const KeyImage image = DistinctHeader();
  const KeyHeader header(image);
  EXPECT_THROW(header.CapacityRecord(0), std::out_of_range);
  EXPECT_THROW(header.CapacityRecord(5), std::out_of_range);
  // Record 4 has only its capacity.
  EXPECT_EQ(header.CapacityRecord(4).Number(), 4U);
  EXPECT_THROW(header.CapacityRecord(4).TransferCoefficient(), std::out_of_range);
  EXPECT_THROW(header.CapacityRecord(4).DecimalCode(), std::out_of_range);
  EXPECT_THROW(header.CycleCounter(0), std::out_of_range);
  EXPECT_THROW(header.CycleCounter(6), std::out_of_range);
  EXPECT_THROW(header.LoadTimeCounter(0), std::out_of_range);
  EXPECT_THROW(header.LoadTimeCounter(6), std::out_of_range);

  // The builder keeps the same ranges as the reader. One builder takes all the refused calls, so
  // the final comparison with an empty image covers them together.
  KeyImageBuilder b;
  EXPECT_THROW(b.RatedCapacity(0, 1), std::out_of_range);
  EXPECT_THROW(b.RatedCapacity(5, 1), std::out_of_range);
  EXPECT_THROW(b.TransferCoefficient(4, 1), std::out_of_range);
  EXPECT_THROW(b.DecimalCode(4, 1), std::out_of_range);
  EXPECT_THROW(b.CycleCounter(6, 1), std::out_of_range);
  EXPECT_THROW(b.LoadTimeCounter(0, 1, 1), std::out_of_range);
  EXPECT_EQ(b.Build(), KeyImage());  // a refused write leaves the image as it was
}

// Pins the format's constants to literal numbers. The block limit follows from the others: 65536 -
// 135 leaves 65401 bytes, which hold 5030 blocks of 13 with 11 bytes over.
TEST(KeyLayout, ImageGeometryAndEventBlockFields) {
  EXPECT_EQ(kl::kImageSize, 65536U);
  EXPECT_EQ(kl::kPageSize * kl::kPageCount, kl::kImageSize);
  EXPECT_EQ(kl::kPageCount, 512U);
  EXPECT_EQ(kl::kHeaderSize, 135U);
  EXPECT_EQ(kl::kEventStart, 135U);
  EXPECT_EQ(kl::kBlockSize, 13U);
  EXPECT_EQ(kl::kMaxBlocks, 5030U);
  // One block past the start: 135 + 13 = 148.
  EXPECT_EQ(kl::BlockOffset(1), 148U);

  // Offsets count from the start of a block, not of the image. Each field's length shows in the
  // step to the next: the date has 2 bytes, time and period 3 each, the load 2.
  const struct {
    const char* name;
    std::size_t named;
    std::size_t offset;
  } block_fields[] = {
      {"date", kl::kBlockDate, 0},      {"time", kl::kBlockTime, 2},
      {"period", kl::kBlockPeriod, 5},  {"load", kl::kBlockLoad, 8},
      {"inputs", kl::kBlockInputs, 10}, {"selector and relays", kl::kBlockSelector, 11},
      {"flags", kl::kBlockFlags, 12},
  };
  for (const auto& f : block_fields) EXPECT_EQ(f.named, f.offset) << f.name;
  // The flag constants are masks, not bit numbers, so they can be tested with a bitwise and: load
  // data is 0x40, not 6.
  EXPECT_EQ(kl::kFlagSensorFault, 1U << 0);
  EXPECT_EQ(kl::kFlagControl, 1U << 1);
  EXPECT_EQ(kl::kFlagBlocking, 1U << 3);
  EXPECT_EQ(kl::kFlagLoadData, 1U << 6);
  // Two bits give 0 to 3, enough to pick one of the four capacity records.
  EXPECT_EQ(kl::kSelectorMask, 0x03U);
}

// Enumerators and captions are kept in separate lists tied together only by position, so inserting
// or moving a column in one of them must be matched in the other.
TEST(ReportTwoColumn, NamesFollowTheCaptions) {
  const struct {
    ReportTwoColumn column;
    const char* caption;
  } columns[] = {
      {ReportTwoColumn::kBlock, "Блок"},    {ReportTwoColumn::kDate, "Дата"},
      {ReportTwoColumn::kTime, "Время"},    {ReportTwoColumn::kCapacity, "Г"},
      {ReportTwoColumn::kPercent, "%"},     {ReportTwoColumn::kPeriod, "Период"},
      {ReportTwoColumn::kSensor, "Датчик"}, {ReportTwoColumn::kControl, "Упр"},
      {ReportTwoColumn::kBlocking, "Блкр"}, {ReportTwoColumn::kInputs, "Контр.вх"},
      {ReportTwoColumn::kRelays, "Реле"},
  };
  // Adding a column without a row here stops the build, so the loop cannot silently leave it out.
  static_assert(std::size(columns) == kReportTwoColumns);
  for (std::size_t k = 0; k < std::size(columns); ++k) {
    // The row number k is the expected index, which makes the order of the rows above part of the
    // test.
    EXPECT_EQ(ColumnIndex(columns[k].column), k);
    // Compares the caption's characters; EXPECT_EQ on two C strings would compare their addresses.
    EXPECT_STREQ(kReportTwoCaptions[ColumnIndex(columns[k].column)], columns[k].caption);
  }
}

}  // namespace
}  // namespace tarnik
