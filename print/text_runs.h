/*
 * TextRuns: the texts of one printed document, each laid out once (shaped
 * into glyphs of its font) and then drawn wherever it stands.  A full Report
 * N2 draws a few texts tens of thousands of times ("Норма ", "Нет ", "Было",
 * "00:00:00", the relay columns) and thousands of texts made of the same
 * few letters (the block numbers, dates and times); laying each out anew is
 * most of the work QPainter::drawText does on a PDF, and measuring each most
 * of what QFontMetricsF does.  Here each letter is laid out once, and a text
 * that needs no shaping is put together from its letters; any other text is
 * laid out once as a whole.  The glyphs, their places and the widths are the
 * ones drawText and QFontMetricsF give, so a reader of the PDF (pdftotext)
 * gets the same text at the same places.  A blank of a text put together
 * from its letters is the gap it leaves, without a glyph of its own.  On a
 * PDF of 1200 dpi each glyph stands at the whole device pixel nearest to
 * that place.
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
#include <QRectF>
#include <QString>

#include <memory>
#include <vector>

class QPaintDevice;
class QPainter;

namespace tarnik::print {

class TextRuns {
 public:
  // The texts of one font, as the painter resolves it for its device.
  class Face {
   public:
    Face(QPainter& painter, const QFont& font);
    const QFont& Font() const { return font_; }
    // The width of text, as QFontMetricsF::horizontalAdvance gives it for
    // this font on the painter's device.
    double Advance(const QString& text);
    // Draws text with its baseline starting at origin, as
    // QPainter::drawText(origin, text) does with this face's font.
    void Draw(const QPointF& origin, const QString& text);
    // Draws text in box as QPainter::drawText(box, flags, text) does with
    // flags horizontal (left, right or centre) | Qt::AlignVCenter |
    // Qt::TextSingleLine: a text as wide as the box or narrower, on one line
    // vertically centred.  A text too wide or too high for the box is handed
    // to drawText, which clips it.
    void DrawInBox(const QRectF& box, const QString& text, Qt::Alignment horizontal);
    // Draws the glyphs gathered since the last Flush (a PDF only).
    void Flush();

   private:
    // Glyphs in one font (a fallback font is a run of its own), the positions
    // relative to the start of the text's baseline.
    struct Run {
      QRawFont font;
      QList<quint32> glyphs;
      QList<QPointF> positions;
      // The index in batches_ of the batch of this run's font, found at its
      // first Gather (batches are never removed): a letter is gathered some
      // 300,000 times a full Report N2, its font compared once.
      mutable int batch = -1;
    };
    // The glyphs of one font waiting for Flush, on the page's coordinates.
    struct Batch {
      QRawFont font;
      std::vector<quint32> glyphs;
      std::vector<QPointF> positions;
    };
    struct Laid {
      std::vector<Run> runs;
      double advance = 0;
      double ascent = 0;  // of the line the text makes
      double descent = 0;
    };
    // A letter of the scripts the reports are written in (Basic Latin and
    // Cyrillic), laid out alone: in a font drawn without shaping or kerning, a
    // text of such letters is their glyphs one after the other, each moved on
    // by the widths of those before it.
    static constexpr char16_t kComposedEnd = 0x0460;
    // Sets the painter's font to this face's unless it has it.
    void Select();
    bool Composed(const QString& text) const;
    const Laid& Letter(char16_t letter) {
      const std::unique_ptr<Laid>& laid = letters_[letter];
      return laid != nullptr ? *laid : LayOutLetter(letter);
    }
    const Laid& LayOutLetter(char16_t letter);
    // Any other text, laid out as a whole.
    const Laid& Whole(const QString& text);
    Laid LayOut(const QString& text) const;
    void Gather(const Laid& laid, double x, double y);
    Batch& NewBatchOf(const Run& run);

    QPainter& painter_;
    QFont font_;
    QFont resolved_;  // font_ as the painter resolves it for its device
    bool gather_ = false;
    bool whole_pixels_ = false;  // glyphs at whole device pixels (a PDF of 1200 dpi)
    std::vector<std::unique_ptr<Laid>> letters_;
    QHash<QString, Laid> whole_;
    // Glyphs waiting for Flush, one batch per font.
    std::vector<Batch> batches_;
  };

  explicit TextRuns(QPainter& painter) : painter_(painter) {}

  // The face of font (the same one for every call with an equal font).  The
  // painter's font is set to it.
  Face& Use(const QFont& font);
  // Flush on every face.
  void Flush();
  // The painter's device, whose resolution the faces measure in.
  QPaintDevice& Device() const;

 private:
  QPainter& painter_;
  std::vector<std::unique_ptr<Face>> faces_;
};

}  // namespace tarnik::print
