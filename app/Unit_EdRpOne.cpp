/*
 * Lets the user edit two texts of a report through a dialog that is hidden, not destroyed, when it
 * is finished with. Accepting copies both edits into the main window's table and then hands them
 * to the main window; cancelling only hides. Nothing here loads the edits, so the caller has to
 * fill them before each show. Each show also recentres the dialog on the main window.
 */
#include "app/Unit_EdRpOne.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include "app/Unit_Main.h"
#include "decoder/report_tables.h"

namespace {

// Both buttons share one row and size, so only x varies: 248 + 177 = 425 ends level with the
// edits, 16 + 409. Both strings are read as UTF-8.
QPushButton* MakeButton(const char* name, const char* caption, int x, QWidget* parent) {
  auto* button = new QPushButton(QString::fromUtf8(caption), parent);
  button->setObjectName(QString::fromUtf8(name));
  button->setGeometry(x, 136, 177, 25);
  // Not a default button: Enter in the dialog presses neither.
  button->setAutoDefault(false);
  // Qt makes a push button inside a dialog auto-default unless told otherwise, so this must be
  // switched off explicitly.
  button->setDefault(false);
  return button;
}

}  // namespace

TForm_EdRpOne::TForm_EdRpOne(TForm_Main& main)
    // A dialog frame with a caption but without close, minimise or maximise boxes.
    : QDialog(&main, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::MSWindowsFixedSizeDialogHint),
      main_(main) {
  setObjectName(QStringLiteral("Form_EdRpOne"));
  setWindowTitle(QString::fromUtf8("   Ввод данных отчета N1"));
  setModal(false);
  setFixedSize(445, 180);

  cxGroupBox1 = new QGroupBox(this);
  cxGroupBox1->setObjectName(QStringLiteral("cxGroupBox1"));
  cxGroupBox1->setGeometry(0, 0, 445, 180);

  cxLabel1 = new QLabel(QString::fromUtf8("Наименование крана, его номер:"), cxGroupBox1);
  cxLabel1->setObjectName(QStringLiteral("cxLabel1"));
  cxLabel1->move(16, 16);
  cxLabel1->adjustSize();

  cxTextEdit1 = new QLineEdit(cxGroupBox1);
  cxTextEdit1->setObjectName(QStringLiteral("cxTextEdit1"));
  cxTextEdit1->setGeometry(16, 40, 409, 21);

  cxLabel2 = new QLabel(QString::fromUtf8("Подпись (ФИО):"), cxGroupBox1);
  cxLabel2->setObjectName(QStringLiteral("cxLabel2"));
  cxLabel2->move(16, 72);
  cxLabel2->adjustSize();

  cxTextEdit2 = new QLineEdit(cxGroupBox1);
  cxTextEdit2->setObjectName(QStringLiteral("cxTextEdit2"));
  cxTextEdit2->setGeometry(16, 96, 409, 21);

  cxButton2 = MakeButton("cxButton2", "Отменить изменения", 16, cxGroupBox1);
  cxButton1 = MakeButton("cxButton1", "Принять изменения", 248, cxGroupBox1);

  // Tab goes from the edits to accepting first, although the cancelling button is created earlier
  // and stands on the left. The calls chain, so each starts from the widget the one before ended
  // on.
  setTabOrder(cxTextEdit1, cxTextEdit2);
  setTabOrder(cxTextEdit2, cxButton1);
  setTabOrder(cxButton1, cxButton2);

  connect(cxButton1, &QPushButton::clicked, this, &TForm_EdRpOne::cxButton1Click);
  connect(cxButton2, &QPushButton::clicked, this, &TForm_EdRpOne::cxButton2Click);
}

void TForm_EdRpOne::cxButton1Click() {
  // Taken as typed: no trimming; an empty text empties the cell.
  main_.RpOneTable.SetValue(tarnik::kRowCrane, tarnik::kValueColumn,
                            cxTextEdit1->text().toStdString());
  main_.RpOneTable.SetValue(tarnik::kRowSignature, tarnik::kValueColumn,
                            cxTextEdit2->text().toStdString());
  // The reading in the archive gets the same texts.
  main_.ReportDataAccepted(cxTextEdit1->text(), cxTextEdit2->text());
  hide();
}

// The edits keep the abandoned texts until they are loaded again.
void TForm_EdRpOne::cxButton2Click() { hide(); }

void TForm_EdRpOne::showEvent(QShowEvent* event) {
  const QRect frame = main_.frameGeometry();
  move(frame.center() - rect().center());
  QDialog::showEvent(event);
}

void TForm_EdRpOne::keyPressEvent(QKeyEvent* event) {
  // There is no cancel button: Esc does not close the dialog.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    return;
  }
  // QDialog would treat a plain Esc as reject() and hide the dialog, so only the other keys reach
  // it.
  QDialog::keyPressEvent(event);
}
