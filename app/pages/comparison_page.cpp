#include "app/pages/comparison_page.h"

#include <QBrush>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/archive/archive_models.h"
#include "decoder/key_fingerprint.h"

namespace tarnik::app {

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

QTableWidget* MakeTable(QWidget* parent, const char* name, const QStringList& captions) {
  auto* table = new QTableWidget(0, static_cast<int>(captions.size()), parent);
  table->setObjectName(U(name));
  table->setHorizontalHeaderLabels(captions);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->verticalHeader()->setVisible(false);
  table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table->horizontalHeader()->setStretchLastSection(true);
  return table;
}

QString Identity(const char* which, const archive::ReadingInfo& info) {
  return U("<b>") + U(which) + U("</b><br>") + U("Время: ") + ShownTime(info.read_at) +
         U("<br>Источник: ") + ShownSource(info.source).toHtmlEscaped() + U("<br>SHA-256: ") +
         QString::fromStdString(GroupFingerprint(info.sha256));
}

QString CauseText(DecreaseCause cause) {
  switch (cause) {
    case DecreaseCause::kAnotherKey:
      return U("уменьшился: ключ другого ограничителя");
    case DecreaseCause::kReset:
      return U("уменьшился: ключ очищен (сброс счетчиков)");
    case DecreaseCause::kReversedOrder:
      return U("уменьшился: показания даны в обратном порядке");
    case DecreaseCause::kRollOver:
      return U("уменьшился: переполнение счетчика");
  }
  return {};
}

QString Factor(const std::optional<float>& value) {
  return value ? QLocale().toString(static_cast<double>(*value), 'f', 3) : U("не определен");
}

}  // namespace

ComparisonPage::ComparisonPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("cxTabSheet_Comparison"));
  Label_ComparisonOlder = new QLabel(this);
  Label_ComparisonOlder->setObjectName(QStringLiteral("Label_ComparisonOlder"));
  Label_ComparisonNewer = new QLabel(this);
  Label_ComparisonNewer->setObjectName(QStringLiteral("Label_ComparisonNewer"));
  for (QLabel* label : {Label_ComparisonOlder, Label_ComparisonNewer}) {
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  }
  Grid_ComparisonCounters =
      MakeTable(this, "Grid_ComparisonCounters",
                {U("Счетчик"), U("Старое"), U("Новое"), U("Изменение"), U("Примечание")});
  Grid_ComparisonCounters->setRowCount(kCounterRows);
  Label_ComparisonFactors = new QLabel(this);
  Label_ComparisonFactors->setObjectName(QStringLiteral("Label_ComparisonFactors"));
  Label_ComparisonLog = new QLabel(this);
  Label_ComparisonLog->setObjectName(QStringLiteral("Label_ComparisonLog"));
  Grid_ComparisonOverloads =
      MakeTable(this, "Grid_ComparisonOverloads", {U("Блок"), U("Дата"), U("Время"), U("%")});
  Grid_ComparisonOverloads->installEventFilter(this);
  Label_ComparisonEvents = new QLabel(this);
  Label_ComparisonEvents->setObjectName(QStringLiteral("Label_ComparisonEvents"));
  Label_ComparisonEvents->setWordWrap(true);

  auto* identity = new QHBoxLayout;
  identity->addWidget(Label_ComparisonOlder, 1);
  identity->addWidget(Label_ComparisonNewer, 1);

  auto* overloads = new QGroupBox(U("Новые перегрузки"), this);
  auto* overloads_layout = new QVBoxLayout(overloads);
  overloads_layout->addWidget(Grid_ComparisonOverloads, 1);
  overloads_layout->addWidget(Label_ComparisonEvents);

  auto* body = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  left->addWidget(Grid_ComparisonCounters, 1);
  left->addWidget(Label_ComparisonFactors);
  left->addWidget(Label_ComparisonLog);
  body->addLayout(left, 3);
  body->addWidget(overloads, 2);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->addLayout(identity);
  layout->addLayout(body, 1);

  connect(Grid_ComparisonOverloads, &QTableWidget::cellDoubleClicked, this,
          [this](int row, int) { RequestBlock(row); });
}

void ComparisonPage::SetComparison(ShownComparison shown) {
  shown_ = std::move(shown);
  const ReadingComparison& c = shown_->comparison;
  Label_ComparisonOlder->setText(Identity("Старое показание", shown_->older));
  Label_ComparisonNewer->setText(Identity("Новое показание", shown_->newer));

  const auto note_of = [&c](std::optional<Counter> counter) -> QString {
    if (!counter) return {};
    for (const DecreasedCounter& d : c.decreased) {
      if (d.counter == *counter) return CauseText(d.cause);
    }
    return {};
  };
  const auto set_row = [this](int row, const QString& name, const CounterChange& change,
                              const QString& note) {
    const QString values[] = {name, QString::number(change.older), QString::number(change.newer),
                              QString::number(change.Change()), note};
    for (int column = 0; column < 5; ++column) {
      auto* item = new QTableWidgetItem(values[column]);
      if (column > 0 && column < 4) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      if (change.Decreased()) item->setForeground(QBrush(Qt::red));
      Grid_ComparisonCounters->setItem(row, column, item);
    }
  };
  for (int q = 0; q < 5; ++q) {
    set_row(kRowCyclesQ1 + q, U("Циклы Q") + QString::number(q + 1), c.cycles[std::size_t(q)],
            note_of(static_cast<Counter>(static_cast<int>(Counter::kCyclesQ1) + q)));
    set_row(kRowLoadQ1 + q, U("Время под нагрузкой Q") + QString::number(q + 1) + U(", мин"),
            c.load_minutes[std::size_t(q)],
            note_of(static_cast<Counter>(static_cast<int>(Counter::kLoadQ1) + q)));
  }
  set_row(kRowCyclesTotal, U("Циклы всего"), c.cycles_total,
          c.cycles_total.Decreased() ? U("уменьшилось: см. классы") : QString());
  set_row(kRowLoadTotal, U("Время под нагрузкой всего, мин"), c.load_minutes_total,
          c.load_minutes_total.Decreased() ? U("уменьшилось: см. классы") : QString());
  set_row(kRowMotor, U("Моточасы, мин"), c.motor_minutes, note_of(Counter::kMotorHours));
  set_row(kRowBlocks, U("Блоков"), c.blocks, note_of(Counter::kBlocks));

  Label_ComparisonFactors->setText(U("За период: Kp = ") + Factor(c.interval_kp) + U(", Km = ") +
                                   Factor(c.interval_km));
  Label_ComparisonLog->setText(c.log == LogContinuity::kContinues
                                   ? U("Журнал событий продолжается: новых блоков ") +
                                         QString::number(c.new_blocks ? c.new_blocks->count : 0)
                                   : U("Журнал событий перезаписан"));
  Grid_ComparisonOverloads->setRowCount(0);
  if (c.new_blocks) {
    const NewBlocks& n = *c.new_blocks;
    Grid_ComparisonOverloads->setRowCount(static_cast<int>(n.overloads.size()));
    for (std::size_t k = 0; k < n.overloads.size(); ++k) {
      const NewOverload& o = n.overloads[k];
      const QString values[] = {QString::number(o.block_number), QString::fromStdString(o.date),
                                QString::fromStdString(o.time), QString::number(o.percent)};
      for (int column = 0; column < 4; ++column)
        Grid_ComparisonOverloads->setItem(static_cast<int>(k), column,
                                          new QTableWidgetItem(values[column]));
    }
    Label_ComparisonEvents->setText(U("Новые отказы датчиков: ") +
                                    QString::number(n.sensor_faults) + U(", события контроля: ") +
                                    QString::number(n.control_events) + U(", блокировки: ") +
                                    QString::number(n.blocking_events));
  } else {
    Label_ComparisonEvents->setText(U("Журнал перезаписан: новые события не определены"));
  }
}

void ComparisonPage::RequestBlock(int overload_row) {
  if (!shown_ || !shown_->comparison.new_blocks || overload_row < 0) return;
  const auto& overloads = shown_->comparison.new_blocks->overloads;
  if (static_cast<std::size_t>(overload_row) >= overloads.size()) return;
  emit BlockRequested(overloads[static_cast<std::size_t>(overload_row)].block_number - 1);
}

bool ComparisonPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Grid_ComparisonOverloads && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      RequestBlock(Grid_ComparisonOverloads->currentRow());
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tarnik::app
