/*
 * PdfText, PdfPages: what poppler-utils (pdftotext, pdfinfo) read from a PDF
 * the window wrote, for the print and summary-print tests.  Each call runs the
 * tool and waits for it (at most a minute); no thread rules.
 */
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace tarnik::app::testing {

// pdftotext's text of a PDF with its layout (all pages), or of one page.
inline QString PdfText(const QString& path, int page = 0) {
  QProcess process;
  QStringList args{QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8")};
  if (page > 0) args << "-f" << QString::number(page) << "-l" << QString::number(page);
  args << path << QStringLiteral("-");
  process.start(QStringLiteral("/usr/bin/pdftotext"), args);
  process.waitForFinished(60000);
  return QString::fromUtf8(process.readAllStandardOutput());
}

// The page count pdfinfo gives, or -1.
inline int PdfPages(const QString& path) {
  QProcess process;
  process.start(QStringLiteral("/usr/bin/pdfinfo"), {path});
  process.waitForFinished(60000);
  for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split('\n')) {
    if (line.startsWith(QStringLiteral("Pages:"))) return line.mid(6).trimmed().toInt();
  }
  return -1;
}

}  // namespace tarnik::app::testing
