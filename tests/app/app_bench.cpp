// Benchmarks of the main window (not tests): start to a shown window, and
// open + decode + Report N2 visible for a full image (5030 blocks).  Each
// reports the peak resident memory of the process as a counter.  The Qt
// platform is offscreen unless QT_QPA_PLATFORM names another (xcb under
// xvfb-run); the context of the output names the one measured.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <cstdio>
#include <string_view>

#include "app/Unit_Main.h"
#include "app/application.h"
#include "app_test_support.h"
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
                static_cast<std::uint8_t>(v % 60), 0, 1, 2, v, static_cast<std::uint8_t>(v / 8), v,
                v, static_cast<std::uint8_t>(v | 0x40)});
  }
  return tarnik::app::testing::BytesOf(b.Build());
}

// Writes the full image as full.512 into dir; its path, or empty on failure.
QString WriteFullImage(const QTemporaryDir& dir) {
  QString path = dir.filePath("full.512");
  QFile file(path);
  const QByteArray bytes = FullImage();
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
  return path;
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
  const QString path = WriteFullImage(dir);
  if (path.isEmpty()) state.SkipWithError("cannot write the image file");
  tarnik::app::testing::ScriptedPrompts prompts;
  TForm_Main form(prompts);
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) state.SkipWithError("window not exposed");
  for (auto _ : state) {
    prompts.AnswerWith(path);
    form.dxBarLargeButton_FFile->trigger();
    // Report N2 visible: the grid has laid out and painted its rows.
    form.cxGrid_RpTwo->repaint();
    QCoreApplication::processEvents();
    if (form.cxGrid_RpTwo->model()->rowCount() != 5030) {
      std::fprintf(stderr, "rows %d, messages %zu %s\n", form.cxGrid_RpTwo->model()->rowCount(),
                   prompts.messages.size(), qPrintable(prompts.messages.back().text));
      state.SkipWithError("not 5030 rows");
    }
  }
  state.counters["peak_MB"] = PeakMegabytes();
}
BENCHMARK(BM_OpenDecodeShowFullImage)->Unit(benchmark::kMillisecond)->Iterations(10);

// The whole start of a fresh process: the application object, the window,
// shown and exposed (a copy of this program in the child mode below).
void BM_ProcessStartToShownWindow(benchmark::State& state) {
  const QString self = QCoreApplication::applicationFilePath();
  for (auto _ : state) {
    QProcess child;
    child.start(self, {QStringLiteral("--child-show")});
    if (!child.waitForFinished(10000) || child.exitCode() != 0) state.SkipWithError("child failed");
  }
}
BENCHMARK(BM_ProcessStartToShownWindow)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->UseRealTime();

// Peak memory of a fresh process with a full image open and Report N2 shown.
void BM_ProcessPeakMemoryFullImage(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = WriteFullImage(dir);
  if (path.isEmpty()) state.SkipWithError("cannot write the image file");
  const QString self = QCoreApplication::applicationFilePath();
  double peak = 0;
  for (auto _ : state) {
    QProcess child;
    child.start(self, {QStringLiteral("--child-full"), path});
    if (!child.waitForFinished(10000) || child.exitCode() != 0) state.SkipWithError("child failed");
    peak = child.readAllStandardOutput().trimmed().toDouble() / 1024.0;
  }
  state.counters["child_peak_MB"] = peak;
}
BENCHMARK(BM_ProcessPeakMemoryFullImage)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// Child modes of this benchmark program.
int RunChild(int argc, char** argv) {
  tarnik::app::TApplication application(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  tarnik::app::testing::ScriptedPrompts prompts;
  TForm_Main form(prompts);
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) return 1;
  if (args[1] == QStringLiteral("--child-full")) {
    prompts.AnswerWith(args[2]);
    form.dxBarLargeButton_FFile->trigger();
    form.cxGrid_RpTwo->repaint();
    QCoreApplication::processEvents();
    if (form.cxGrid_RpTwo->model()->rowCount() != 5030) return 1;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%ld\n", usage.ru_maxrss);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (argc >= 2 && std::string_view(argv[1]).starts_with("--child-")) return RunChild(argc, argv);
  tarnik::app::TApplication application(argc, argv);
  // Start-up differs by platform (on Xvfb a shown window takes about twice as
  // long as offscreen): the figures say which one they were measured on.
  benchmark::AddCustomContext("qt_platform", QGuiApplication::platformName().toStdString());
  std::fprintf(stderr, "app_bench: Qt platform %s\n",
               QGuiApplication::platformName().toUtf8().constData());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
