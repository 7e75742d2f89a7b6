/*
 * TForm_EdRpOne: the Report N1 data dialog ("   Ввод данных отчета N1").  Two
 * text edits for the crane's name and number and the signature, written into
 * Report N1 (column 2 of rows 1 and 34) by "Принять изменения" (cxButton1);
 * "Отменить изменения" (cxButton2) closes it writing nothing.
 *
 * Created hidden at start-up and kept for the run; not modal, so the main
 * window stays usable while it is open.  The main window's report data
 * command (TForm_Main::dxBarLargeButton_EdRpOneClick) loads the edits from the
 * table and shows it.  Fixed client size 445 x 180, no border icons, centred
 * on the main window; neither button is a default or cancel button, so Enter
 * and Esc press neither.  Every control's objectName is its member name.
 *
 * GUI thread only.
 */
#pragma once

#include <QDialog>

class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
class TForm_Main;

class TForm_EdRpOne : public QDialog {
  Q_OBJECT

 public:
  // main owns Report N1's table and must outlive the dialog.
  explicit TForm_EdRpOne(TForm_Main& main);

  QGroupBox* cxGroupBox1 = nullptr;  // the frame around everything
  QLabel* cxLabel1 = nullptr;        // the caption of the first edit
  QLineEdit* cxTextEdit1 = nullptr;  // the crane's name and number (Report N1, row 1)
  QLabel* cxLabel2 = nullptr;        // the caption of the second edit
  QLineEdit* cxTextEdit2 = nullptr;  // the signature (Report N1, row 34)
  QPushButton* cxButton2 = nullptr;  // "Отменить изменения": close, write nothing
  QPushButton* cxButton1 = nullptr;  // "Принять изменения": write both, close

 public slots:
  // "Принять изменения": both texts into Report N1 as they are (and into the
  // archive's reading of the key shown), then hide.
  void cxButton1Click();
  // "Отменить изменения": hide, the table unchanged.
  void cxButton2Click();

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  TForm_Main& main_;
};
