#include "print/text_runs.h"

#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace tarnik::print {

namespace {

// QPainter::drawText starts the glyphs at the origin's x cut to the 1/64 of a
// device pixel that glyph positions are kept in; the same cut here, with the
// glyphs' own offsets (in 1/64 too), puts every glyph exactly where drawText
// puts it.
double CutToGlyphGrid(double x) { return std::trunc(x * 64.0) / 64.0; }

// On a PDF of at least this resolution a gathered glyph goes on the page at
// the whole device pixel nearest to its place: 1/1200 inch, half a dot of a
// 600 dpi printer, so nothing a reader of the page can see moves.  The PDF
// writer writes each glyph's move from the one before as a number, and a
// whole one is a few digits where a fraction is ten: a full Report N2 is
// 300,000 glyphs, and their text is most of what the writer formats and
// deflates.
constexpr int kWholePixelDpi = 1200;

}  // namespace

TextRuns::Face::Face(QPainter& painter, const QFont& font)
    : painter_(painter), font_(font), letters_(kComposedEnd) {
  painter_.setFont(font);
  resolved_ = painter_.font();
  const QPaintEngine* engine = painter_.paintEngine();
  gather_ = engine != nullptr && engine->type() == QPaintEngine::Pdf;
  const QPaintDevice* device = painter_.device();
  whole_pixels_ = gather_ && device != nullptr && device->logicalDpiX() >= kWholePixelDpi &&
                  device->logicalDpiY() >= kWholePixelDpi;
}

void TextRuns::Face::Select() {
  // A font set anew is a state change that devices such as the print
  // preview's record, even when it is the font the painter has.
  if (painter_.font() != resolved_) painter_.setFont(font_);
}

bool TextRuns::Face::Composed(const QString& text) const {
  if (resolved_.kerning() || (resolved_.styleStrategy() & QFont::PreferNoShaping) == 0)
    return false;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (!((u >= 0x20 && u < 0x7F) || (u >= 0x0400 && u < kComposedEnd))) return false;
  }
  return true;
}

TextRuns::Face::Laid TextRuns::Face::LayOut(const QString& text) const {
  Laid laid;
  laid.advance = QFontMetricsF(resolved_, painter_.device()).horizontalAdvance(text);
  // One line without wrapping, in the painter's direction: what drawText
  // shapes, with the font as the painter resolves it for its device.
  QTextLayout layout(text, resolved_, painter_.device());
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  option.setTextDirection(painter_.layoutDirection());
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (line.isValid()) line.setNumColumns(static_cast<int>(text.size()));
  layout.endLayout();
  if (line.isValid()) {
    laid.ascent = line.ascent();
    laid.descent = line.descent();
  }
  for (const QGlyphRun& glyph_run : layout.glyphRuns()) {
    Run run{glyph_run.rawFont(), glyph_run.glyphIndexes(), glyph_run.positions()};
    // The line's glyphs stand on one baseline: make it y = 0.
    for (QPointF& position : run.positions) position.setY(position.y() - line.ascent());
    laid.runs.push_back(std::move(run));
  }
  return laid;
}

const TextRuns::Face::Laid& TextRuns::Face::LayOutLetter(char16_t letter) {
  std::unique_ptr<Laid>& laid = letters_[letter];
  laid = std::make_unique<Laid>(LayOut(QString(QChar(letter))));
  return *laid;
}

const TextRuns::Face::Laid& TextRuns::Face::Whole(const QString& text) {
  const auto known = whole_.constFind(text);
  if (known != whole_.constEnd()) return *known;
  return *whole_.insert(text, LayOut(text));
}

double TextRuns::Face::Advance(const QString& text) {
  if (!Composed(text)) return Whole(text).advance;
  double advance = 0;
  for (const QChar c : text) advance += Letter(c.unicode()).advance;
  return advance;
}

TextRuns::Face::Batch& TextRuns::Face::NewBatchOf(const Run& run) {
  const auto same = std::find_if(batches_.begin(), batches_.end(),
                                 [&run](const Batch& batch) { return batch.font == run.font; });
  run.batch = static_cast<int>(same - batches_.begin());
  if (same == batches_.end()) batches_.push_back(Batch{run.font, {}, {}});
  return batches_[static_cast<std::size_t>(run.batch)];
}

void TextRuns::Face::Gather(const Laid& laid, double x, double y) {
  for (const Run& run : laid.runs) {
    Batch& batch = run.batch >= 0 ? batches_[static_cast<std::size_t>(run.batch)] : NewBatchOf(run);
    const qsizetype count = run.glyphs.size();
    const quint32* glyphs = run.glyphs.constData();
    const QPointF* positions = run.positions.constData();
    for (qsizetype k = 0; k < count; ++k) {
      batch.glyphs.push_back(glyphs[k]);
      const double at_x = x + positions[k].x();
      const double at_y = y + positions[k].y();
      if (whole_pixels_) {
        batch.positions.emplace_back(std::round(at_x), std::round(at_y));
      } else {
        batch.positions.emplace_back(at_x, at_y);
      }
    }
  }
}

void TextRuns::Face::Draw(const QPointF& origin, const QString& text) {
  if (!gather_) {
    Select();
    painter_.drawText(origin, text);
    return;
  }
  double x = CutToGlyphGrid(origin.x());
  if (!Composed(text)) {
    Gather(Whole(text), x, origin.y());
    return;
  }
  // The widths are whole 1/64ths, so the sum is exact: each letter starts
  // where the shaped text would start it.  A blank moves the next letter on
  // but puts no glyph on the page: it has no ink, and a reader of the PDF
  // finds the word break in the gap, as it does between the cells.  Report
  // N2's "Норма " and "Нет " alone are 18,000 blanks, each a glyph the PDF
  // writer would write and deflate.
  for (const QChar c : text) {
    const Laid& letter = Letter(c.unicode());
    if (c != u' ') Gather(letter, x, origin.y());
    x += letter.advance;
  }
}

void TextRuns::Face::DrawInBox(const QRectF& box, const QString& text, Qt::Alignment horizontal) {
  const int flags = static_cast<int>(horizontal | Qt::AlignVCenter | Qt::TextSingleLine);
  if (!gather_) {
    Select();
    painter_.drawText(box, flags, text);
    return;
  }
  if (text.isEmpty()) return;
  // The line's width and height: of the whole text, or of its letters.
  double advance = 0;
  double ascent = 0;
  double descent = 0;
  if (Composed(text)) {
    for (const QChar c : text) {
      const Laid& letter = Letter(c.unicode());
      advance += letter.advance;
      ascent = std::max(ascent, letter.ascent);
      descent = std::max(descent, letter.descent);
    }
  } else {
    const Laid& whole = Whole(text);
    advance = whole.advance;
    ascent = whole.ascent;
    descent = whole.descent;
  }
  if (advance > box.width() || ascent + descent > box.height()) {
    Select();
    painter_.drawText(box, flags, text);
    return;
  }
  // As drawText places a line in a box: the line's top left at the box's
  // left (or its right less the text's width, or centred) and the gap above
  // the line half of what it leaves of the box's height; the baseline one
  // ascent under that top, cut to the glyph grid first.
  double x = box.left();
  if (horizontal & Qt::AlignRight) {
    x += box.width() - advance;
  } else if (horizontal & Qt::AlignHCenter) {
    x += (box.width() - advance) / 2;
  }
  const double top = box.top() + (box.height() - (ascent + descent)) / 2;
  Draw(QPointF(x, CutToGlyphGrid(top) + ascent), text);
}

void TextRuns::Face::Flush() {
  for (Batch& batch : batches_) {
    if (batch.glyphs.empty()) continue;
    QGlyphRun run;
    run.setRawFont(batch.font);
    run.setGlyphIndexes(QList<quint32>(batch.glyphs.cbegin(), batch.glyphs.cend()));
    run.setPositions(QList<QPointF>(batch.positions.cbegin(), batch.positions.cend()));
    painter_.drawGlyphRun(QPointF(0, 0), run);
    // Cleared, the batch keeps its room for the next page's glyphs.
    batch.glyphs.clear();
    batch.positions.clear();
  }
}

TextRuns::Face& TextRuns::Use(const QFont& font) {
  for (const std::unique_ptr<Face>& face : faces_) {
    if (face->Font() == font) {
      painter_.setFont(font);
      return *face;
    }
  }
  faces_.push_back(std::make_unique<Face>(painter_, font));
  return *faces_.back();
}

void TextRuns::Flush() {
  for (const std::unique_ptr<Face>& face : faces_) face->Flush();
}

QPaintDevice& TextRuns::Device() const { return *painter_.device(); }

}  // namespace tarnik::print
