#include "decoder/key_summary.h"

#include "decoder/event_report.h"
#include "decoder/key_fingerprint.h"
#include "decoder/key_header.h"
#include "decoder/report_one.h"

namespace tarnik {

namespace {

// The band of every percentage below 100, from BandOfPercent: the loop over
// the blocks looks a band up instead of taking a branch that the random
// loads of a log would mispredict.
constexpr auto kBandBelow100 = [] {
  std::array<LoadBand, 100> bands{};
  for (std::uint32_t percent = 0; percent < bands.size(); ++percent) {
    bands[percent] = BandOfPercent(percent);
  }
  return bands;
}();
static_assert(BandOfPercent(100) == LoadBand::kQ5);

}  // namespace

KeySummary SummarizeKey(const KeyImage& image, const SummaryOptions& options) {
  KeySummary s;
  s.classification = Classify(image);
  const auto values = ReportOneValues(image, s.classification, options.decimal_separator);
  auto row = [&values](std::size_t r) -> const std::string& { return values[r - kFirstValueRow]; };

  const KeyHeader header(image);
  s.crane = options.crane;
  s.id = header.IdentificationNumber();
  s.id_text = row(6);
  s.read_date = row(4);
  s.block_count = header.BlockCount();
  s.fingerprint_hex = KeyFingerprintHex(image);

  for (std::size_t k = 0; k < 5; ++k) {
    const auto q = static_cast<unsigned>(k + 1);
    s.cycles[k] = header.CycleCounter(q);
    // As the classification counts time: the minutes byte as stored.
    const LoadTime time = header.LoadTimeCounter(q);
    s.load_minutes[k] = 60U * time.hours + time.minutes;
    s.cycles_text[k] = row(8 + k);
    s.load_time_text[k] = row(19 + k);
  }
  s.total_cycles_text = row(13);
  s.total_load_time_text = row(24);
  s.kp_text = row(15);
  s.km_text = row(25);
  s.crane_group_text = row(18);

  s.listed_blocks = EventRowCount(image);
  // Every listed block may have a percentage; one allocation holds them all.
  s.load_points.reserve(s.listed_blocks);
  EventRowTexts texts;  // an overload's cells, made again for each
  std::optional<std::size_t> peak_block;
  std::uint32_t peak_percent = 0;
  for (std::size_t i = 0; i < s.listed_blocks; ++i) {
    const EventBlock block = DecodeEventBlock(image, i);
    if (block.sensor_fault) ++s.sensor_faults;
    if (block.control) ++s.control_events;
    if (block.blocking) ++s.blocking_events;
    if (!block.load_data) continue;
    ++s.load_events;
    // A block whose selected rated capacity is 0 has load data but no
    // percentage: it falls in no band and is no overload.
    if (!block.percent) {
      ++s.load_events_without_percent;
      continue;
    }
    const std::uint32_t percent = *block.percent;
    ++s.bands[static_cast<std::size_t>(percent < kBandBelow100.size() ? kBandBelow100[percent]
                                                                      : LoadBand::kQ5)];
    if (percent > kOverloadPercent) {
      ++s.overloads;
      FormatEventBlock(image, i, texts);
      using Column = ReportTwoColumn;
      s.overload_blocks.push_back(
          {i + 1, std::string(texts[Column::kBlock]), std::string(texts[Column::kDate]),
           std::string(texts[Column::kTime]), std::string(texts[Column::kRelays]),
           std::string(texts[Column::kPercent])});
    }
    if (!peak_block || percent > peak_percent) {
      peak_block = i;
      peak_percent = percent;
    }
    s.load_points.push_back({i, percent});
  }
  if (peak_block) {
    const auto cells = FormatEventBlock(image, *peak_block);
    s.peak = PeakLoad{peak_percent, *peak_block + 1, cells[1], cells[2]};
  }
  return s;
}

}  // namespace tarnik
