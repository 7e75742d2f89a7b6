/*
 * TForm_About: the About dialog: no frame, no caption bar, a picture, the
 * label "Дешифратор для 'ТАРНИК-9'" and the button "OK" (cxButton1), which
 * closes it.  Shown modally, centred on the main window.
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
  QPushButton* cxButton1 = nullptr;  // "OK": closes the box

 public slots:
  void cxButton1Click();

 protected:
  void showEvent(QShowEvent* event) override;
};
