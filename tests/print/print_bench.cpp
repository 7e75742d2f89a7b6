// The PDF of the printed reports from tests/data/sample_full.512: a full
// Report N2 (5030 rows) and Report N1, rendered and written to a file as the
// window's "Экспорт в PDF" and tarnik-key export --format pdf do.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <string>

#include "decoder/key_fingerprint.h"
#include "print/pdf_writer.h"
#include "print/report_document.h"
#include "tests/print/print_test_support.h"

namespace {

using tarnik::print::PrintedReport;

// Decoded on the first call and then shared by both benchmarks, which keeps the decoding out of
// the timed loop. The object is never deleted, so the reference stays valid until the process
// ends; it is const because one benchmark must not change what the next one reads.
const tarnik::print_test::Decoded& Full() {
  static tarnik::print_test::Decoded* decoded = [] {
    auto* d = new tarnik::print_test::Decoded;
    tarnik::print_test::DecodeSample("sample_full.512", *d);
    return d;
  }();
  return *decoded;
}

void WritePdfOf(benchmark::State& state, PrintedReport report) {
  const auto& d = Full();
  const std::string fingerprint = tarnik::KeyFingerprint(d.image);
  tarnik::print_test::TempFolder folder;
  const std::string path = folder.File("r.pdf");
  int pages = 0;
  for (auto _ : state) {
    // Built anew in each pass, so the time covers laying out the document as well as writing it;
    // the fingerprint is computed before the loop and is not timed.
    const tarnik::print::ReportDocument document(report, d.one, d.two, "sample_full.512",
                                                 fingerprint);
    tarnik::print::WritePdf(document, path);
    pages = document.PageCount(tarnik::print::ReportDocument::DefaultPageLayout());
  }
  state.counters["pages"] = pages;
  // Each pass writes to the same path, so this is the size of the last PDF. It has to be read
  // before folder goes out of scope and deletes the file.
  state.counters["bytes"] = static_cast<double>(tarnik::print_test::ReadFile(path).size());
}

void BM_PdfOfFullReportTwo(benchmark::State& state) { WritePdfOf(state, PrintedReport::kTwo); }
void BM_PdfOfReportOne(benchmark::State& state) { WritePdfOf(state, PrintedReport::kOne); }

BENCHMARK(BM_PdfOfFullReportTwo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PdfOfReportOne)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Must come before the QGuiApplication, whose constructor picks the platform plugin; a platform
  // already set in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
