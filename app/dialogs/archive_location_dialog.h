/*
 * ArchiveLocationDialog ("  Архив..."): where the window keeps its archive of
 * readings: the default file, another SQLite file (typed, or chosen through
 * the Prompts' file dialog), or a PostgreSQL server (ArchiveServerFields).
 *
 * The archive chosen is opened before the dialog accepts it ("Проверить"
 * does only that): the opening runs on the ArchiveService's worker, so the
 * dialog and the window go on answering while a server is waited for, and a
 * failure is told in the dialog's state line and in one message box, the
 * dialog staying open.  The caller takes Location() once it is accepted.
 *
 * GUI thread only; the service and the prompts outlive the dialog.
 */
#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tarnik::app {

class ArchiveServerFields;
class ArchiveService;
class Prompts;

class ArchiveLocationDialog final : public QDialog {
  Q_OBJECT

 public:
  // current: the location set now ("" for the default), password included
  // when one was typed in this run.
  ArchiveLocationDialog(ArchiveService& service, Prompts& prompts, const QString& current,
                        QWidget* parent = nullptr);

  // "" for the default file, the SQLite file's path, or the server's URI
  // (with the password typed, for this run).
  QString Location() const;
  // True while the archive chosen is being opened.
  bool Testing() const { return testing_; }

  // `Radio_ArchiveDefault`, `Radio_ArchiveFile`, `Radio_ArchiveServer`: the choice.
  QRadioButton* Radio_ArchiveDefault = nullptr;
  QRadioButton* Radio_ArchiveFile = nullptr;
  QRadioButton* Radio_ArchiveServer = nullptr;
  // `Edit_ArchiveFile` and `Button_ChooseArchiveFile` ("Выбрать..."): the SQLite file.
  QLineEdit* Edit_ArchiveFile = nullptr;
  QPushButton* Button_ChooseArchiveFile = nullptr;
  ArchiveServerFields* ServerFields = nullptr;
  // `Button_TestArchive` ("Проверить"), and the OK and cancel buttons.
  QPushButton* Button_TestArchive = nullptr;
  QDialogButtonBox* Buttons = nullptr;
  // `Label_ArchiveTest`: the outcome of the last test.
  QLabel* Label_ArchiveTest = nullptr;

 public slots:
  void accept() override;
  void Test();
  void ChooseFile();

 private:
  // Opens Location() on the worker; then() on the GUI thread once it opened,
  // if the dialog is still open.
  void Open(std::function<void()> then);
  void ChoiceChanged();
  void SetTesting(bool testing);

  ArchiveService& service_;
  Prompts& prompts_;
  bool testing_ = false;
  unsigned test_request_ = 0;
};

}  // namespace tarnik::app
