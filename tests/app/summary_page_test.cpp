// The summary page on its own: the drawing of a key's figures and charts,
// where its clickable parts lie, and the blocks a click or a key asks for.
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

#include "app/pages/summary_page.h"
#include "app_test_support.h"
#include "decoder/key_image.h"
#include "decoder/key_image_file.h"
#include "decoder/key_summary.h"
#include "print/summary_painter.h"
#include "tests/support/percent_blocks.h"

using tarnik::KeyImage;
using tarnik::KeyImageBuilder;
using tarnik::KeySummary;
using tarnik::app::SummaryCanvas;
using tarnik::print::BlockAt;
using tarnik::print::PaintSummary;
using tarnik::print::SummaryLayout;
using tarnik::test_support::BlocksWithPercentages;

namespace {

KeySummary SampleSummary() {
  KeyImage image;
  const bool loaded =
      tarnik::LoadKeyImageFile(std::string(TARNIK_TEST_DATA) + "/sample_full.512", image);
  Q_ASSERT(loaded);
  return tarnik::SummarizeKey(image, {"КС-3577 N 12", ","});
}

// A key with the given percentages on capacity 1000 (BlocksWithPercentages)
// and these cycle counters of Q1..Q5.
KeySummary SummaryOf(const std::vector<int>& percents,
                     std::array<std::uint16_t, 5> cycles = {40, 30, 20, 10, 5}) {
  KeyImageBuilder b = BlocksWithPercentages(percents);
  for (unsigned q = 1; q <= 5; ++q) b.CycleCounter(q, cycles[q - 1]);
  return tarnik::SummarizeKey(b.Build(), {"", ","});
}

SummaryLayout Paint(const KeySummary& s, QImage& image) {
  image = QImage(1000, 640, QImage::Format_RGB32);
  QPainter painter(&image);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(12);
  return PaintSummary(painter, QRectF(image.rect()), s, font);
}

// The x of block `block` on the load curve.
qreal CurveX(const SummaryLayout& l, const KeySummary& s, std::size_t block) {
  return l.load_plot.left() + l.load_plot.width() * (static_cast<qreal>(block) + 0.5) /
                                  static_cast<qreal>(s.listed_blocks);
}

}  // namespace

class SummaryPageTest : public QObject {
  Q_OBJECT

 private slots:
  void LayoutKeepsThePartsApartInsideTheArea() {
    QImage image;
    const KeySummary s = SampleSummary();
    const SummaryLayout l = Paint(s, image);
    for (const QRectF& part : {l.figures, l.cycles_chart, l.time_chart, l.load_chart}) {
      QVERIFY(!part.isEmpty());
      QVERIFY(l.area.contains(part));
    }
    QVERIFY(!l.figures.intersects(l.cycles_chart));
    QVERIFY(!l.cycles_chart.intersects(l.time_chart));
    QVERIFY(!l.cycles_chart.intersects(l.load_chart));
    QVERIFY(l.load_chart.contains(l.load_plot));
    QVERIFY(l.figures.contains(l.overload_link));
  }

  // Each bar's height in pixels follows its class's count.
  void BarsAreProportionalToTheCycleCounters() {
    const std::array<std::uint16_t, 5> cycles = {400, 100, 300, 0, 200};
    const KeySummary s = SummaryOf({10}, cycles);
    QImage image;
    const SummaryLayout l = Paint(s, image);
    const QRgb bar = QColor(0x4a, 0x78, 0xb5).rgb();
    std::array<int, 5> heights{};
    for (int k = 0; k < 5; ++k) {
      const int x =
          static_cast<int>(l.cycles_chart.left() + l.cycles_chart.width() / 5 * (k + 0.5));
      for (int y = static_cast<int>(l.cycles_chart.top()); y < l.cycles_chart.bottom(); ++y) {
        heights[static_cast<std::size_t>(k)] += image.pixel(x, y) == bar;
      }
    }
    QVERIFY(heights[0] > 50);
    QCOMPARE(heights[3], 0);
    for (std::size_t k = 0; k < 5; ++k) {
      const double expected = heights[0] * cycles[k] / 400.0;
      QVERIFY2(std::abs(heights[k] - expected) <= 1.5,
               qPrintable(QStringLiteral("bar %1: %2 px, %3 expected")
                              .arg(k + 1)
                              .arg(heights[k])
                              .arg(expected)));
    }
  }

  void ClickTargets() {
    const KeySummary s = SampleSummary();
    QImage image;
    const SummaryLayout l = Paint(s, image);
    QVERIFY(s.peak.has_value());
    const std::size_t peak_row = s.peak->block_number - 1;
    // The overload figure leads to the first block with the highest percentage.
    QCOMPARE(BlockAt(l, s, l.overload_link.center()), std::optional<std::size_t>(peak_row));
    // On the curve: the block of the point under the pointer.
    for (const std::size_t k :
         {std::size_t{0}, s.load_points.size() / 2, s.load_points.size() - 1}) {
      const std::size_t block = s.load_points[k].block;
      const QPointF at(CurveX(l, s, block), l.load_plot.center().y());
      const auto found = BlockAt(l, s, at);
      QVERIFY(found.has_value());
      // 5030 blocks share about 600 pixels: the nearest point within a pixel.
      QVERIFY(std::abs(CurveX(l, s, *found) - at.x()) <= 1.0);
    }
    QCOMPARE(BlockAt(l, s, l.cycles_chart.center()), std::nullopt);
    QCOMPARE(BlockAt(l, s, l.figures.topLeft() + QPointF(2, 2)), std::nullopt);
  }

  // Between blocks without load data the nearest block with a percentage is taken.
  void CurveClickSkipsBlocksWithoutLoadData() {
    const KeySummary s = SummaryOf({50, -1, -1, -1, -1, -1, -1, 120, -1, 30});
    QImage image;
    const SummaryLayout l = Paint(s, image);
    const qreal y = l.load_plot.center().y();
    QCOMPARE(BlockAt(l, s, {CurveX(l, s, 2), y}), std::optional<std::size_t>(0));
    QCOMPARE(BlockAt(l, s, {CurveX(l, s, 5), y}), std::optional<std::size_t>(7));
    QCOMPARE(BlockAt(l, s, {CurveX(l, s, 8) + 1, y}), std::optional<std::size_t>(9));
  }

  void ClickNearAnOverloadRingTakesItsBlock_data() {
    QTest::addColumn<QPointF>("offset");  // from the ring's centre, in pixels
    QTest::newRow("on the ring") << QPointF(0, 0);
    QTest::newRow("up and right") << QPointF(2, -2);
    QTest::newRow("left") << QPointF(-3, 1);
    QTest::newRow("below") << QPointF(0, 4);
    QTest::newRow("right") << QPointF(3.5, 0);
  }

  // A full key puts about nine blocks on a pixel across: a click on the red
  // mark of the one overload took the 41 % block nearest by x alone.
  void ClickNearAnOverloadRingTakesItsBlock() {
    QFETCH(QPointF, offset);
    std::vector<int> percents(5030, 41);
    percents[4580] = 117;
    const KeySummary s = SummaryOf(percents);
    QImage image;
    const SummaryLayout l = Paint(s, image);
    const QPointF ring = tarnik::print::CurvePoint(l, s, 4580);
    // The pointer stands on whole pixels.
    const QPointF at(std::round(ring.x() + offset.x()), std::round(ring.y() + offset.y()));
    QCOMPARE(BlockAt(l, s, at), std::optional<std::size_t>(4580));
  }

  // Of the blocks that share a pixel across, the one drawn nearest up or down.
  void CurveClickTakesTheNearestPointUpOrDown_data() {
    QTest::addColumn<int>("percent");  // where the pointer is
    QTest::addColumn<int>("taken");    // the load of the block taken
    QTest::newRow("high") << 85 << 80;
    QTest::newRow("low") << 15 << 20;
    QTest::newRow("over 100, far from every ring") << 110 << 80;
  }

  void CurveClickTakesTheNearestPointUpOrDown() {
    QFETCH(int, percent);
    QFETCH(int, taken);
    std::vector<int> percents(5030);
    for (std::size_t i = 0; i < percents.size(); ++i) percents[i] = i % 2 == 0 ? 20 : 80;
    const KeySummary s = SummaryOf(percents);
    QImage image;
    const SummaryLayout l = Paint(s, image);
    const qreal x = std::round(CurveX(l, s, 2500));
    const qreal y = l.load_plot.bottom() - l.load_plot.height() * percent / 120.0;
    const auto found = BlockAt(l, s, {x, std::round(y)});
    QVERIFY(found.has_value());
    QCOMPARE(percents[*found], taken);
    QVERIFY(std::abs(CurveX(l, s, *found) - x) <= 1.0);
  }

  void OverloadFigureIsALinkOnlyWithOverloads_data() {
    QTest::addColumn<std::vector<int>>("percents");
    QTest::addColumn<bool>("linked");
    QTest::newRow("one overload") << std::vector<int>{50, 120, 30} << true;
    QTest::newRow("highest 95 %") << std::vector<int>{50, 95, 30} << false;
  }

  // "Перегрузки (более 100 %): N" leads to the peak block when N > 0; the
  // figure 0 is plain text, the highest load and its block stay links.
  void OverloadFigureIsALinkOnlyWithOverloads() {
    QFETCH(std::vector<int>, percents);
    QFETCH(bool, linked);
    QImage reference_image;
    // The figures' rows lie alike for both keys: the overload row is the
    // first linked row of a key with an overload.
    const SummaryLayout reference = Paint(SummaryOf({50, 120, 30}), reference_image);
    // Three linked rows: the overloads, the highest percentage, its block.
    const qreal row = reference.overload_link.height() / 3;
    const QPointF overload_row = reference.overload_link.topLeft() + QPointF(20, row / 2);
    const QPointF peak_row = overload_row + QPointF(0, row);
    const KeySummary s = SummaryOf(percents);
    QImage image;
    const SummaryLayout l = Paint(s, image);
    QCOMPARE(BlockAt(l, s, overload_row),
             linked ? std::optional<std::size_t>(1) : std::optional<std::size_t>());
    QCOMPARE(BlockAt(l, s, peak_row), std::optional<std::size_t>(1));
  }

  void ChartTextsOfAnAllFFKeyStayApart_data() {
    QTest::addColumn<QSize>("area");
    QTest::addColumn<int>("pixels");  // the font
    QTest::newRow("window 1092 x 614") << QSize(1060, 520) << 12;
    QTest::newRow("printed summary page") << QSize(971, 560) << 13;
    QTest::newRow("narrow") << QSize(860, 520) << 13;
  }

  // On a key of 0xFF bytes every class has 65539:15 hours and the figures
  // column is at its widest: the time chart's values ran into each other and
  // its title ran past the chart.
  void ChartTextsOfAnAllFFKeyStayApart() {
    QFETCH(QSize, area);
    QFETCH(int, pixels);
    KeyImage::Bytes bytes;
    bytes.fill(0xFF);
    bytes[1] = 0xAA;
    bytes[2] = 0x55;
    bytes[3] = 0x0B;
    KeyImage key;
    key.ReplaceAll(bytes);
    const KeySummary s = tarnik::SummarizeKey(key, {"", ","});
    QCOMPARE(tarnik::print::HoursMinutesText(s.load_minutes[0]), QStringLiteral("65539:15"));
    for (const auto medium :
         {tarnik::print::SummaryMedium::kScreen, tarnik::print::SummaryMedium::kPaper}) {
      QImage image(area, QImage::Format_RGB32);
      QFont font(QStringLiteral("DejaVu Sans"));
      font.setPixelSize(pixels);
      SummaryLayout l;
      {
        QPainter painter(&image);
        l = PaintSummary(painter, QRectF(image.rect()), s, font, medium);
      }
      const auto dark = [&image](int x, int y) { return qGray(image.pixel(x, y)) < 140; };
      const qreal line = QFontMetricsF(font).height() + 2;
      const QRectF chart = l.time_chart;
      // The values stand in one row over five bars of equal height: nothing
      // is drawn where one class's slot meets the next.
      const qreal slot = chart.width() / 5;
      for (int k = 1; k < 5; ++k) {
        const int x = static_cast<int>(std::round(chart.left() + slot * k));
        for (int y = static_cast<int>(chart.top() + line); y < chart.top() + 2 * line; ++y)
          QVERIFY2(!dark(x, y),
                   qPrintable(QStringLiteral("slot %1 meets %2 at y %3").arg(k).arg(k + 1).arg(y)));
      }
      // The title ends inside the chart.
      for (int x = static_cast<int>(chart.right()) + 2; x < image.width(); ++x) {
        for (int y = static_cast<int>(chart.top()); y < chart.top() + line; ++y)
          QVERIFY2(!dark(x, y), qPrintable(QStringLiteral("title at x %1").arg(x)));
      }
    }
  }

  void NoLoadDataHasNoClickTarget() {
    const KeySummary s = SummaryOf({-1, -1});
    QImage image;
    const SummaryLayout l = Paint(s, image);
    QVERIFY(l.overload_link.isNull());
    QCOMPARE(BlockAt(l, s, l.load_plot.center()), std::nullopt);
  }

  void CanvasAsksForTheBlockOnClickAndEnter() {
    SummaryCanvas canvas;
    const KeySummary s = SampleSummary();
    canvas.SetSummary(s);
    canvas.resize(1000, 640);
    canvas.show();
    QVERIFY(QTest::qWaitForWindowExposed(&canvas));
    QTRY_VERIFY(!canvas.Layout().overload_link.isNull());
    QSignalSpy spy(&canvas, &SummaryCanvas::BlockRequested);
    const std::size_t peak_row = s.peak->block_number - 1;

    QTest::mouseClick(&canvas, Qt::LeftButton, {},
                      canvas.Layout().overload_link.center().toPoint());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.takeFirst().at(0).value<std::size_t>(), peak_row);

    const SummaryLayout& l = canvas.Layout();
    const QPoint on_curve(static_cast<int>(CurveX(l, s, s.load_points.back().block)),
                          static_cast<int>(l.load_plot.center().y()));
    QTest::mouseClick(&canvas, Qt::LeftButton, {}, on_curve);
    QCOMPARE(spy.count(), 1);
    // The pointer is on a whole pixel: the block found lies within one pixel.
    const auto found = spy.takeFirst().at(0).value<std::size_t>();
    QVERIFY(std::abs(CurveX(l, s, found) - on_curve.x()) <= 1.0);

    // A click on a bar chart asks for nothing.
    QTest::mouseClick(&canvas, Qt::LeftButton, {}, l.cycles_chart.center().toPoint());
    QCOMPARE(spy.count(), 0);

    canvas.setFocus();
    QTest::keyClick(&canvas, Qt::Key_Return);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.takeFirst().at(0).value<std::size_t>(), peak_row);
  }

  // The same drawing on paper: an A4 landscape page of a PDF writer, with
  // the layout fitted into the page.
  void PaintsOnAPdfPage() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("summary.pdf"));
    SummaryLayout layout;
    {
      QPdfWriter pdf(path);
      pdf.setPageSize(QPageSize(QPageSize::A4));
      pdf.setPageOrientation(QPageLayout::Landscape);
      pdf.setResolution(150);
      QPainter painter(&pdf);
      QFont font(QStringLiteral("DejaVu Sans"));
      font.setPointSizeF(9);
      const QRectF page(0, 0, pdf.width(), pdf.height());
      layout = PaintSummary(painter, page, SampleSummary(), font);
      QVERIFY(page.contains(layout.load_chart));
      QVERIFY(page.contains(layout.figures));
      QVERIFY(!layout.overload_link.isNull());
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.read(5) == "%PDF-");
    QVERIFY(file.size() > 10000);
  }

  void CraneFollowsReportOne() {
    SummaryCanvas canvas;
    canvas.SetCrane("ignored before a summary");
    QVERIFY(!canvas.Summary().has_value());
    canvas.SetSummary(SampleSummary());
    canvas.SetCrane("Кран 9");
    QCOMPARE(canvas.Summary()->crane, std::string("Кран 9"));
  }
};

QTEST_MAIN(SummaryPageTest)
#include "summary_page_test.moc"
