// Benchmark of the archive page (not a test): the window's "  Архив" view
// item to the limiter list shown, over an SQLite archive of 5,000 limiters
// with 10 readings each (50,000 readings), the list read on the archive's
// worker thread and the first rows painted.  The archive is built once, in a
// temporary folder, before the first measurement.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <vector>

#include "app/Unit_Main.h"
#include "app/application.h"
#include "app/archive/archive_service.h"
#include "app/pages/archive_page.h"
#include "archive/archive.h"
#include "decoder/key_image.h"
#include "scripted_prompts.h"

namespace {

constexpr std::uint16_t kLimiters = 5000;
constexpr std::uint16_t kReadingsEach = 10;

// The archive's path, made on first use; empty when it could not be made.
const std::string& BenchArchive() {
  static QTemporaryDir folder;
  static const std::string path = [] {
    const std::string location = QFile::encodeName(folder.filePath("bench.sqlite")).toStdString();
    auto store = tarnik::archive::OpenArchive(location);
    if (!store) return std::string();
    for (std::uint16_t id = 1; id <= kLimiters; id += 50) {
      std::vector<tarnik::archive::NewReading> batch;
      for (std::uint16_t k = id; k < id + 50 && k <= kLimiters; ++k) {
        for (std::uint16_t r = 0; r < kReadingsEach; ++r) {
          tarnik::KeyImage image = tarnik::KeyImageBuilder()
                                       .Valid()
                                       .IdentificationNumber(k)
                                       .CycleCounter(1, static_cast<std::uint16_t>(100 + r))
                                       .BlockCount(r)
                                       .Build();
          batch.push_back({image, "КС-" + std::to_string(k), "",
                           tarnik::archive::LocalTime(1767258000 + 86400 * r), "bench@host",
                           "считан из ключа"});
        }
      }
      if (!store.Value()->Add(batch)) return std::string();
    }
    return location;
  }();
  return path;
}

void BM_ArchivePageShown(benchmark::State& state) {
  const std::string& location = BenchArchive();
  if (location.empty()) {
    state.SkipWithError("the benchmark's archive could not be made");
    return;
  }
  ::setenv("TARNIK_ARCHIVE", location.c_str(), 1);
  tarnik::app::testing::ScriptedPrompts prompts;
  TForm_Main form(prompts);
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) {
    state.SkipWithError("the window was not shown");
    return;
  }
  for (auto _ : state) {
    QSignalSpy shown(form.ArchivePage, &tarnik::app::ArchivePage::ListShown);
    form.dxBarButton_VArchive->trigger();
    if (!shown.wait(10000)) {
      state.SkipWithError("the list did not arrive");
      return;
    }
    form.ArchivePage->Grid_ArchiveLimiters->viewport()->repaint();
    if (form.ArchivePage->LimiterProxy()->rowCount() != kLimiters) {
      state.SkipWithError("not every limiter is listed");
      return;
    }
    state.PauseTiming();
    // The next round starts from another page.
    form.cxPageControl_WorkSpace->setCurrentIndex(0);
    QTest::qWait(1);
    state.ResumeTiming();
  }
  state.counters["limiters"] = kLimiters;
  state.counters["readings"] = kLimiters * kReadingsEach;
}
BENCHMARK(BM_ArchivePageShown)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  tarnik::app::TApplication application(argc, argv);
  ::benchmark::Initialize(&argc, argv);
  ::benchmark::RunSpecifiedBenchmarks();
  ::benchmark::Shutdown();
  return 0;
}
