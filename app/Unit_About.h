/*
 * TForm_About: the About dialog: no frame, no caption bar, a picture, the
 * label "Дешифратор для 'ТАРНИК-9'" with the program's version under it, and
 * the button "OK" (cxButton1), which closes it.  Shown modally, centred on the
 * main window.
 *
 * GUI thread only.
 */
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QGroupBox;

class TForm_About : public QDialog {
  Q_OBJECT

 public:
  explicit TForm_About(QWidget* parent = nullptr);

  QGroupBox* cxGroupBox1 = nullptr;  // the frame around everything
  QLabel* Image1 = nullptr;          // the picture
  QLabel* cxLabel1 = nullptr;        // "Дешифратор для 'ТАРНИК-9'"
  QLabel* Label_Version = nullptr;   // "версия 11.0"
  QPushButton* cxButton1 = nullptr;  // "OK": closes the box

  // "версия " and the program's version.
  static QString VersionText();

 public slots:
  void cxButton1Click();

 protected:
  void showEvent(QShowEvent* event) override;
};
