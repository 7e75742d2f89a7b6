// The print preview of a full Report N2 (5030 rows, tests/data/sample_full.512)
// as the window's "Печать..." opens it: from the call until the preview is on
// screen with every page painted, then closed.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>
#include <QPrintPreviewWidget>
#include <QTimer>

#include "app/print/report_printing.h"
#include "decoder/key_fingerprint.h"
#include "tests/print/print_test_support.h"

namespace {

using tarnik::print::PrintedReport;

void ShowPreviewOf(benchmark::State& state, PrintedReport report) {
  tarnik::print_test::Decoded d;
  tarnik::print_test::DecodeSample("sample_full.512", d);
  int pages = 0;
  for (auto _ : state) {
    const tarnik::print::ReportDocument document = tarnik::app::MakeReportDocument(
        report, d.one, d.two, QStringLiteral("/keys/sample_full.512"),
        tarnik::KeyFingerprint(d.image));
    // The dialog has painted its pages before its event loop runs this.
    QTimer::singleShot(0, [&pages] {
      QWidget* dialog = QApplication::activeModalWidget();
      if (dialog == nullptr) return;
      // Painting the dialog as it stands, as the screen would show it.
      benchmark::DoNotOptimize(dialog->grab());
      if (auto* preview = dialog->findChild<QPrintPreviewWidget*>()) pages = preview->pageCount();
      dialog->close();
    });
    tarnik::app::RunPrintPreview(document, nullptr);
  }
  state.counters["pages"] = pages;
}

void BM_PreviewOfFullReportTwo(benchmark::State& state) {
  ShowPreviewOf(state, PrintedReport::kTwo);
}
void BM_PreviewOfReportOne(benchmark::State& state) { ShowPreviewOf(state, PrintedReport::kOne); }

BENCHMARK(BM_PreviewOfFullReportTwo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PreviewOfReportOne)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
