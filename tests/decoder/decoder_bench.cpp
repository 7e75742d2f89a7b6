// Decoding speed: Update of a full image (5030 event blocks) into both tables
// with a view that does nothing.  Target: at most 3 ms per image.  And the
// comparison of two full readings.  Target: at most 5 ms per pair.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "decoder/event_report.h"
#include "decoder/headless_view.h"
#include "decoder/reading_comparison.h"
#include "decoder/report_tables.h"
#include "decoder/update.h"
#include "test_images.h"

namespace {

using namespace tarnik;

KeyImage FullImage() {
  KeyImageBuilder b = test::ExampleHeader();
  b.U16(102, 5030).U16(88, 2000);
  for (std::size_t i = 0; i < KeyImage::kMaxBlocks; ++i) {
    const auto x = static_cast<std::uint8_t>(i * 37);
    b.Block(i,
            {static_cast<std::uint8_t>(i % 28 + 1), static_cast<std::uint8_t>(i % 12 + 1),
             static_cast<std::uint8_t>(i % 24), static_cast<std::uint8_t>(i % 60),
             static_cast<std::uint8_t>(x % 60), 0, static_cast<std::uint8_t>(x % 30),
             static_cast<std::uint8_t>(x % 60), x, static_cast<std::uint8_t>(i % 5), x,
             static_cast<std::uint8_t>(x ^ 0x5A), static_cast<std::uint8_t>(i % 3 ? 0x40 : 0x0B)});
  }
  return b.Build();
}

void BM_UpdateFullImage(benchmark::State& state) {
  const KeyImage image = FullImage();
  ReportTable one(kReportOneColumns);
  ReportTable two(kReportTwoColumns);
  CreateReportTables(one, two, "2024-03-05");
  HeadlessView view;
  for (auto _ : state) {
    Update(image, one, two, view);
    benchmark::DoNotOptimize(two.GetValue(5029, 4));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(KeyImage::kMaxBlocks));
}
BENCHMARK(BM_UpdateFullImage)->Unit(benchmark::kMillisecond);

// The same into fresh tables each time (the command-line tool's case).
void BM_UpdateFullImageFreshTables(benchmark::State& state) {
  const KeyImage image = FullImage();
  HeadlessView view;
  for (auto _ : state) {
    ReportTable one(kReportOneColumns);
    ReportTable two(kReportTwoColumns);
    CreateReportTables(one, two, "2024-03-05");
    Update(image, one, two, view);
    benchmark::DoNotOptimize(two.GetValue(5029, 4));
  }
}
BENCHMARK(BM_UpdateFullImageFreshTables)->Unit(benchmark::kMillisecond);

void BM_FormatEventBlock(benchmark::State& state) {
  const KeyImage image = FullImage();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FormatEventBlock(image, i));
    i = (i + 1) % KeyImage::kMaxBlocks;
  }
}
BENCHMARK(BM_FormatEventBlock);

// Two full readings whose logs agree: every one of the 5030 blocks is compared
// byte for byte, and none is new.
void BM_CompareFullReadings(benchmark::State& state) {
  const KeyImage older = FullImage();
  auto bytes = older.AllBytes();
  bytes[110] = 0xFF;  // a later reading: more cycles in Q1
  KeyImage newer;
  newer.ReplaceAll(bytes);
  for (auto _ : state) benchmark::DoNotOptimize(CompareReadings(older, newer));
}
BENCHMARK(BM_CompareFullReadings)->Unit(benchmark::kMillisecond);

// An empty older log continued by a full one: all 5030 blocks are new and examined.
void BM_CompareEmptyLogToFull(benchmark::State& state) {
  const KeyImage newer = FullImage();
  auto bytes = newer.AllBytes();
  bytes[102] = 0;
  bytes[103] = 0;
  KeyImage older;
  older.ReplaceAll(bytes);
  for (auto _ : state) benchmark::DoNotOptimize(CompareReadings(older, newer));
}
BENCHMARK(BM_CompareEmptyLogToFull)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
