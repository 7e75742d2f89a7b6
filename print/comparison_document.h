/*
 * ComparisonDocument: the printed form of a comparison of two readings of
 * one limiter, for the printer and for PDF (one layout, A4 portrait, 15 mm
 * margins), and the texts of a comparison that the window's comparison page
 * shows alike (ComparisonLines and the lines under the table).
 *
 * Every page opens with the title block: "Сравнение показаний", the page
 * number, the limiter and the crane, then each reading's time and source
 * with its whole fingerprint.  The first page holds the counter table (older,
 * newer, change, the cause of a decrease; a decreased counter in red), Kp and
 * Km of the interval, the log and the new events; the new overloads follow as
 * a table over as many pages as they need.  DejaVu Sans, embedded in the PDF.
 *
 * The document copies what it shows.  Painting needs a QGuiApplication (the
 * offscreen platform will do); GUI thread.
 */
#pragma once

#include <QByteArray>
#include <QPageLayout>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decoder/reading_comparison.h"

class QPagedPaintDevice;

namespace tarnik::print {

// One counter of both readings, as the table shows it.
struct ComparisonLine {
  QString name;
  std::uint32_t older = 0;
  std::uint32_t newer = 0;
  std::int64_t change = 0;
  bool decreased = false;
  QString note;  // the cause of a decrease, or nothing
};

// Cycles Q1..Q5 and in total, load time Q1..Q5 and in total, motor hours
// and the block count, in this order.
std::vector<ComparisonLine> ComparisonLines(const ReadingComparison& comparison);
inline constexpr std::size_t kComparisonLineCount = 14;

// Why a counter went backwards, as the window and the paper say it.
QString DecreaseCauseText(DecreaseCause cause);
// "За период: Kp = 0,123, Km = не определен" with the decimal separator.
QString FactorsText(const ReadingComparison& comparison, const QString& separator);
// "Журнал событий продолжается: новых блоков N" or "Журнал событий перезаписан".
QString LogText(const ReadingComparison& comparison);
// The counts of the new sensor faults, control and blocking events.
QString NewEventsText(const ReadingComparison& comparison);

// One reading as the title block names it.
struct ComparedReading {
  QString time;    // as the window shows it
  QString source;  // a file name, or "считан из ключа"
  std::string sha256;
};

class ComparisonDocument {
 public:
  ComparisonDocument(const ReadingComparison& comparison, ComparedReading older,
                     ComparedReading newer, QString crane, QString separator = QStringLiteral(","));

  // "Сравнение показаний".
  QString Title() const;
  // A4 portrait, 15 mm margins.
  QPageLayout PageLayout() const;
  int PageCount() const;
  // Paints every page; false when no painter could be started on device.
  bool Print(QPagedPaintDevice& device) const;

 private:
  struct Geometry;
  Geometry Measure(QPagedPaintDevice& device) const;

  ReadingComparison comparison_;
  ComparedReading older_;
  ComparedReading newer_;
  QString crane_;
  QString separator_;
};

// The PDF of document (fonts embedded).  Throws WriteError when the painting fails.
QByteArray RenderComparisonPdf(const ComparisonDocument& document);
// Renders document and writes it to path through the safe save: an existing
// file is replaced only by a whole new one.  Throws WriteError naming the file.
void WriteComparisonPdf(const ComparisonDocument& document, const std::string& path);

}  // namespace tarnik::print
