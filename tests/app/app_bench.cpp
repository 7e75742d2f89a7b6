// Benchmarks of the main window (not tests): start to a shown window, and
// open + decode + Report N2 visible for a full image (5030 blocks).  Each
// reports the peak resident memory of the process as a counter.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include "app/Unit_Main.h"
#include "app/application.h"
#include "decoder/key_image.h"
#include "scripted_prompts.h"

namespace {

double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

QByteArray FullImage() {
  tarnik::KeyImageBuilder b;
  b.Valid().U16(102, 5030).U16(22, 1000).U16(44, 500).U16(66, 3200).U16(88, 100);
  for (std::size_t i = 0; i < tarnik::KeyImage::kMaxBlocks; ++i) {
    const auto v = static_cast<std::uint8_t>(i);
    b.Block(i, {static_cast<std::uint8_t>(v % 28 + 1), static_cast<std::uint8_t>(v % 12 + 1),
                static_cast<std::uint8_t>(v % 24), static_cast<std::uint8_t>(v % 60),
                static_cast<std::uint8_t>(v % 60), 0, 1, 2, v, static_cast<std::uint8_t>(v / 8),
                v, v, static_cast<std::uint8_t>(v | 0x40)});
  }
  const auto& bytes = b.Build().AllBytes();
  return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<qsizetype>(bytes.size()));
}

void BM_StartToShownWindow(benchmark::State& state) {
  for (auto _ : state) {
    tarnik::app::testing::ScriptedPrompts prompts;
    TForm_Main form(prompts);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) state.SkipWithError("window not exposed");
    QCoreApplication::processEvents();
  }
  state.counters["peak_MB"] = PeakMegabytes();
}
BENCHMARK(BM_StartToShownWindow)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_OpenDecodeShowFullImage(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = dir.filePath("full.512");
  {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(FullImage());
  }
  tarnik::app::testing::ScriptedPrompts prompts;
  TForm_Main form(prompts);
  form.show();
  QTest::qWaitForWindowExposed(&form);
  for (auto _ : state) {
    prompts.AnswerWith(path);
    form.dxBarLargeButton_FFile->trigger();
    // Report N2 visible: the grid has laid out and painted its rows.
    form.cxGrid_RpTwo->repaint();
    QCoreApplication::processEvents();
    if (form.cxGrid_RpTwo->model()->rowCount() != 5030) state.SkipWithError("not 5030 rows");
  }
  state.counters["peak_MB"] = PeakMegabytes();
}
BENCHMARK(BM_OpenDecodeShowFullImage)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  tarnik::app::TApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
