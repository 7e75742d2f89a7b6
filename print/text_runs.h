/*
 * TextRuns: the texts of one printed document, each laid out once (shaped
 * into glyphs of its font) and then drawn wherever it stands.  A full Report
 * N2 draws a few texts tens of thousands of times ("Норма ", "Нет ", "Было",
 * "00:00:00", the relay columns); laying each out anew is most of the work
 * QPainter::drawText does on a PDF.  The glyphs and their places are the ones
 * drawText gives, so a reader of the PDF (pdftotext) gets the same text at the
 * same places.
 *
 * On a PDF the glyphs of a face are gathered and drawn together by Flush, as
 * one text object instead of one per text, with the painter's pen at that
 * time: call Flush before the pen changes and before the page ends.  Other
 * devices (the print preview, an image) get QPainter::drawText for each text,
 * drawn at once.
 *
 * A TextRuns lives as long as one document's painting and belongs to its
 * painter: nothing is kept from one document to the next.  GUI thread (or the
 * thread that owns the paint device).
 */
#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QString>

#include <memory>
#include <vector>

class QPainter;

namespace tarnik::print {

class TextRuns {
 public:
  // The texts of one font, as the painter resolves it for its device.
  class Face {
   public:
    Face(QPainter& painter, const QFont& font);
    const QFont& Font() const { return font_; }
    // Draws text with its baseline starting at origin, as
    // QPainter::drawText(origin, text) does with this face's font.
    void Draw(const QPointF& origin, const QString& text);
    // Draws the glyphs gathered since the last Flush (a PDF only).
    void Flush();

   private:
    // A text's glyphs in one font (a fallback font is a run of its own), the
    // positions relative to the start of the text's baseline.
    struct Run {
      QRawFont font;
      QList<quint32> glyphs;
      QList<QPointF> positions;
    };
    // Glyphs waiting for Flush, one batch per font.
    struct Batch {
      QRawFont font;
      QList<quint32> glyphs;
      QList<QPointF> positions;
    };
    const std::vector<Run>& Laid(const QString& text);

    QPainter& painter_;
    QFont font_;
    bool gather_ = false;
    QHash<QString, std::vector<Run>> laid_;
    std::vector<Batch> batches_;
  };

  explicit TextRuns(QPainter& painter) : painter_(painter) {}

  // The face of font (the same one for every call with an equal font).  The
  // painter's font is set to it.
  Face& Use(const QFont& font);
  // Flush on every face.
  void Flush();

 private:
  QPainter& painter_;
  std::vector<std::unique_ptr<Face>> faces_;
};

}  // namespace tarnik::print
