#include "print/text_runs.h"

#include <QPaintEngine>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <cmath>

namespace tarnik::print {

namespace {

// QPainter::drawText starts the glyphs at the origin's x cut to the 1/64 of a
// device pixel that glyph positions are kept in; the same cut here, with the
// glyphs' own offsets (in 1/64 too), puts every glyph exactly where drawText
// puts it.
double CutToGlyphGrid(double x) { return std::trunc(x * 64.0) / 64.0; }

}  // namespace

TextRuns::Face::Face(QPainter& painter, const QFont& font) : painter_(painter), font_(font) {
  painter_.setFont(font);
  const QPaintEngine* engine = painter_.paintEngine();
  gather_ = engine != nullptr && engine->type() == QPaintEngine::Pdf;
}

const std::vector<TextRuns::Face::Run>& TextRuns::Face::Laid(const QString& text) {
  const auto known = laid_.constFind(text);
  if (known != laid_.constEnd()) return *known;
  // One line without wrapping, in the painter's direction: what drawText
  // shapes, with the font as the painter resolves it for its device.
  QTextLayout layout(text, painter_.font(), painter_.device());
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  option.setTextDirection(painter_.layoutDirection());
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (line.isValid()) line.setNumColumns(static_cast<int>(text.size()));
  layout.endLayout();
  std::vector<Run> runs;
  for (const QGlyphRun& glyph_run : layout.glyphRuns()) {
    Run run{glyph_run.rawFont(), glyph_run.glyphIndexes(), glyph_run.positions()};
    // The line's glyphs stand on one baseline: make it y = 0.
    for (QPointF& position : run.positions) position.setY(position.y() - line.ascent());
    runs.push_back(std::move(run));
  }
  return *laid_.insert(text, std::move(runs));
}

void TextRuns::Face::Draw(const QPointF& origin, const QString& text) {
  if (!gather_) {
    painter_.setFont(font_);
    painter_.drawText(origin, text);
    return;
  }
  const double x = CutToGlyphGrid(origin.x());
  for (const Run& run : Laid(text)) {
    Batch* batch = nullptr;
    for (Batch& candidate : batches_) {
      if (candidate.font == run.font) batch = &candidate;
    }
    if (batch == nullptr) batch = &batches_.emplace_back(Batch{run.font, {}, {}});
    for (qsizetype k = 0; k < run.glyphs.size(); ++k) {
      batch->glyphs.append(run.glyphs[k]);
      batch->positions.append(
          QPointF(x + run.positions[k].x(), origin.y() + run.positions[k].y()));
    }
  }
}

void TextRuns::Face::Flush() {
  for (Batch& batch : batches_) {
    if (batch.glyphs.isEmpty()) continue;
    QGlyphRun run;
    run.setRawFont(batch.font);
    run.setGlyphIndexes(batch.glyphs);
    run.setPositions(batch.positions);
    painter_.drawGlyphRun(QPointF(0, 0), run);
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

}  // namespace tarnik::print
