/*
 * Builds a small fixed-size dialog in code, with all coordinates in pixels and no layouts. The
 * constructor makes the widgets as Qt children of the dialog, so they are freed with it. Each show
 * recentres the dialog before it appears, and the button ends the modal loop through accept().
 */
#include "app/Unit_About.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

#include "app/bar_icons.h"

TForm_About::TForm_About(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("Form_About"));
  // Not seen: the dialog has no caption bar.
  setWindowTitle(QStringLiteral("   О программе"));
  setModal(true);
  setFixedSize(178, 119);

  cxGroupBox1 = new QGroupBox(this);
  cxGroupBox1->setObjectName(QStringLiteral("cxGroupBox1"));
  cxGroupBox1->setGeometry(4, 4, 170, 78);

  Image1 = new QLabel(cxGroupBox1);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(8, 22, 33, 33);
  Image1->setPixmap(tarnik::app::BarIcon(tarnik::app::BarPicture::kProgram).pixmap(33, 33));

  cxLabel1 = new QLabel(QStringLiteral("Дешифратор для 'ТАРНИК-9'"), cxGroupBox1);
  cxLabel1->setObjectName(QStringLiteral("cxLabel1"));
  cxLabel1->setGeometry(46, 10, 120, 46);
  cxLabel1->setWordWrap(true);

  // Which program a report or a question comes from: its version under the name.
  Label_Version = new QLabel(VersionText(), cxGroupBox1);
  Label_Version->setObjectName(QStringLiteral("Label_Version"));
  Label_Version->setGeometry(46, 56, 120, 16);

  cxButton1 = new QPushButton(QStringLiteral("OK"), this);
  cxButton1->setObjectName(QStringLiteral("cxButton1"));
  cxButton1->setGeometry(52, 88, 75, 25);
  connect(cxButton1, &QPushButton::clicked, this, &TForm_About::cxButton1Click);
}

// The two literals are joined at compile time, so TARNIK_VERSION must be a string literal macro,
// not a variable.
QString TForm_About::VersionText() { return QStringLiteral("версия " TARNIK_VERSION); }

void TForm_About::cxButton1Click() { accept(); }

void TForm_About::showEvent(QShowEvent* event) {
  if (QWidget* owner = parentWidget()) {
    const QRect frame = owner->frameGeometry();
    // With this size rect().center() is (88, 59): an owner centred at (500, 400) puts the top left
    // corner at (412, 341).
    move(frame.center() - rect().center());
  }
  QDialog::showEvent(event);
}
