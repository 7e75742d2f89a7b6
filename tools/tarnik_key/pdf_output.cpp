#include "tools/tarnik_key/pdf_output.h"

#include <QGuiApplication>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "decoder/key_fingerprint.h"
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

// Writes document to path ("-": standard output).  False with a message
// naming the file when it cannot be written (an existing file is then kept).
bool Put(const print::ReportDocument& document, const std::string& path, std::string& error) {
  try {
    if (path == "-") {
      const QByteArray bytes = print::RenderPdf(document);
      if (std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout) !=
              static_cast<std::size_t>(bytes.size()) ||
          std::fflush(stdout) != 0) {
        error = std::string("standard output: ") + std::strerror(errno);
        return false;
      }
    } else {
      print::WritePdf(document, path);
    }
  } catch (const print::PdfError& failure) {
    error = WriteFailureLine(failure);
    return false;
  }
  return true;
}

}  // namespace

// Fonts and painting need a QGuiApplication; the command line has no window,
// so always the offscreen platform: a desktop platform named for the user's
// session (QT_QPA_PLATFORM=xcb in /etc/environment) aborts the program where
// no display can be reached, as over ssh, and draws nothing the PDF needs.
struct PdfOutput::Session {
  Session() {
    if (QCoreApplication::instance() != nullptr) return;
    // Qt's own notes (no runtime folder, a plugin's remarks) would mix with the
    // tool's messages on standard error; only its errors are shown.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
      if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "tarnik-key: %s\n", message.toLocal8Bit().constData());
    });
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    app = std::make_unique<QGuiApplication>(argc, argv);
  }

  int argc = 1;
  char name[11] = "tarnik-key";
  char* argv[2] = {name, nullptr};
  std::unique_ptr<QGuiApplication> app;
};

PdfOutput::PdfOutput() : session_(std::make_unique<Session>()) {}

PdfOutput::~PdfOutput() = default;

bool PdfOutput::Available() { return true; }

bool PdfOutput::Write(const PrintedKey& key, PdfReport report, const std::string& path,
                      std::string& error) {
  return Put(print::ReportDocument(report == PdfReport::kOne ? print::PrintedReport::kOne
                                                             : print::PrintedReport::kTwo,
                                   key.reports.report_one, key.reports.report_two,
                                   ShownSource(key.source), KeyFingerprint(key.reports.image)),
             path, error);
}

bool PdfOutput::WriteSummary(const KeySummary& summary, const PrintedKey& key,
                             const std::string& path, std::string& error) {
  return Put(print::ReportDocument(summary, key.reports.report_one, ShownSource(key.source),
                                   KeyFingerprint(key.reports.image)),
             path, error);
}

bool PdfOutput::WriteComparison(const ReadingComparison& comparison, const ComparedKey& older,
                                const ComparedKey& newer, const std::string& crane,
                                const std::string& path, std::string& error) {
  const auto side = [](const ComparedKey& key) {
    return print::ComparedReading{QString::fromStdString(key.time),
                                  QString::fromStdString(key.source), key.sha256};
  };
  const print::ComparisonDocument document(comparison, side(older), side(newer),
                                           QString::fromStdString(crane));
  try {
    if (path == "-") {
      const QByteArray bytes = print::RenderComparisonPdf(document);
      if (std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout) !=
              static_cast<std::size_t>(bytes.size()) ||
          std::fflush(stdout) != 0) {
        error = std::string("standard output: ") + std::strerror(errno);
        return false;
      }
    } else {
      print::WriteComparisonPdf(document, path);
    }
  } catch (const WriteError& failure) {
    error = WriteFailureLine(failure);
    return false;
  }
  return true;
}

}  // namespace tarnik::cli
