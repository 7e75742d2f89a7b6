// The PDF module's side: the print layer's documents on an offscreen
// QGuiApplication (see pdf_module.h).
#include "tools/tarnik_key/pdf_module.h"

#include <QGuiApplication>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "decoder/key_fingerprint.h"
#include "decoder/write_error.h"
#include "print/comparison_document.h"
#include "print/pdf_writer.h"
#include "print/report_document.h"

namespace tarnik::cli {

namespace {

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The title block shows the image's file name; standard input has none.
std::string ShownSource(const std::string& source) {
  return source == "-" ? std::string("стандартный ввод") : BaseName(source);
}

PdfFailure FailureOf(const WriteError& error) { return {error.Error(), error.what()}; }

// Puts the PDF on standard output.  False with the failure (the system's
// reason after "standard output: ") when it cannot be written.
bool PutOnStandardOutput(const QByteArray& bytes, PdfFailure& failure) {
  if (std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout) ==
          static_cast<std::size_t>(bytes.size()) &&
      std::fflush(stdout) == 0) {
    return true;
  }
  failure = {FileError{}, std::string("standard output: ") + std::strerror(errno)};
  return false;
}

// Writes document to path ("-": standard output).  False with the failure
// when it cannot be written (an existing file is then kept).
bool Put(const print::ReportDocument& document, const std::string& path, PdfFailure& failure) {
  try {
    if (path == "-") return PutOnStandardOutput(print::RenderPdf(document), failure);
    print::WritePdf(document, path);
  } catch (const print::PdfError& error) {
    failure = FailureOf(error);
    return false;
  }
  return true;
}

// Fonts and painting need a QGuiApplication; the command line has no window,
// so always the offscreen platform: a desktop platform named for the user's
// session (QT_QPA_PLATFORM=xcb in /etc/environment) aborts the program where
// no display can be reached, as over ssh, and draws nothing the PDF needs.
class QtPdfModule final : public PdfModule {
 public:
  QtPdfModule() {
    if (QCoreApplication::instance() != nullptr) return;
    // Qt's own notes (no runtime folder, a plugin's remarks) would mix with the
    // tool's messages on standard error; only its errors are shown.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
      if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "tarnik-key: %s\n", message.toLocal8Bit().constData());
    });
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    app_ = std::make_unique<QGuiApplication>(argc_, argv_);
  }

  bool Write(const PrintedKey& key, PdfReport report, const std::string& path,
             PdfFailure& failure) override {
    return Put(print::ReportDocument(report == PdfReport::kOne ? print::PrintedReport::kOne
                                                               : print::PrintedReport::kTwo,
                                     key.reports.report_one, key.reports.report_two,
                                     ShownSource(key.source), KeyFingerprint(key.reports.image)),
               path, failure);
  }

  bool WriteSummary(const KeySummary& summary, const PrintedKey& key, const std::string& path,
                    PdfFailure& failure) override {
    return Put(print::ReportDocument(summary, key.reports.report_one, ShownSource(key.source),
                                     KeyFingerprint(key.reports.image)),
               path, failure);
  }

  bool WriteComparison(const ReadingComparison& comparison, const ComparedKey& older,
                       const ComparedKey& newer, const std::string& crane, const std::string& path,
                       PdfFailure& failure) override {
    const auto side = [](const ComparedKey& key) {
      return print::ComparedReading{QString::fromStdString(key.time),
                                    QString::fromStdString(key.source), key.sha256};
    };
    const print::ComparisonDocument document(comparison, side(older), side(newer),
                                             QString::fromStdString(crane));
    try {
      if (path == "-") return PutOnStandardOutput(print::RenderComparisonPdf(document), failure);
      print::WriteComparisonPdf(document, path);
    } catch (const WriteError& error) {
      failure = FailureOf(error);
      return false;
    }
    return true;
  }

 private:
  int argc_ = 1;
  char name_[11] = "tarnik-key";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QGuiApplication> app_;
};

}  // namespace

}  // namespace tarnik::cli

extern "C" tarnik::cli::PdfModule* tarnik_key_pdf_module(const char* version) {
  if (version == nullptr || std::strcmp(version, TARNIK_VERSION) != 0) return nullptr;
  return new tarnik::cli::QtPdfModule();
}
