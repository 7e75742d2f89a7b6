#include "app/dialogs/prompts.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace tarnik::app {

namespace {

QMessageBox::Icon ToQtIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kError:
      return QMessageBox::Critical;
    case MessageIcon::kInformation:
      return QMessageBox::Information;
    case MessageIcon::kWarning:
      return QMessageBox::Warning;
  }
  return QMessageBox::NoIcon;
}

std::optional<QString> RunFileDialog(QFileDialog::AcceptMode mode, const QString& title,
                                     const QString& filter, const QString& file_name,
                                     const QString& folder) {
  // No owner window, like the system's own dialogs of this program.
  QFileDialog dialog(nullptr, title, folder, filter);
  dialog.setAcceptMode(mode);
  dialog.setFileMode(QFileDialog::AnyFile);
  // A name typed for saving is taken as it is (the command adds its own
  // extension: ".512" appended, an export's in place of the typed one), and an
  // existing file is replaced without a question.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  if (!file_name.isEmpty()) dialog.selectFile(file_name);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    dialog.resize(FileDialogSize(screen->availableGeometry().size()));
  }
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return files.front();
}

}  // namespace

QSize FileDialogSize(QSize available) {
  // Wide enough for the name, size, type and date columns side by side, and
  // never larger than the screen.
  const int width = std::min(std::max(900, available.width() * 3 / 5), available.width() * 19 / 20);
  const int height =
      std::min(std::max(600, available.height() * 3 / 5), available.height() * 9 / 10);
  return {width, height};
}

void QtPrompts::Message(const QString& text, const QString& caption, MessageIcon icon) {
  QMessageBox box(ToQtIcon(icon), caption, text, QMessageBox::Ok, nullptr);
  box.exec();
}

void QtPrompts::MessageWithDetail(const QString& text, const QString& detail,
                                  const QString& caption, MessageIcon icon) {
  QMessageBox box(ToQtIcon(icon), caption, text, QMessageBox::Ok, nullptr);
  box.setInformativeText(detail);
  box.exec();
}

std::optional<QString> QtPrompts::OpenFileName(const QString& title, const QString& filter,
                                               const QString& file_name, const QString& folder) {
  // A name of a file that does not exist is accepted; opening it then fails
  // with the command's own message.
  return RunFileDialog(QFileDialog::AcceptOpen, title, filter, file_name, folder);
}

std::optional<QString> QtPrompts::SaveFileName(const QString& title, const QString& filter,
                                               const QString& file_name, const QString& folder) {
  return RunFileDialog(QFileDialog::AcceptSave, title, filter, file_name, folder);
}

std::optional<int> QtPrompts::Choose(const QString& text, const QString& caption,
                                     const QStringList& choices) {
  QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::NoButton, nullptr);
  QList<QAbstractButton*> buttons;
  for (const QString& choice : choices) {
    buttons.push_back(box.addButton(
        choice, buttons.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::ActionRole));
  }
  // Escape and the window's close button cancel.
  QAbstractButton* cancel = box.addButton(QMessageBox::Cancel);
  box.setEscapeButton(cancel);
  if (!buttons.isEmpty()) box.setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
  box.exec();
  const qsizetype pressed = buttons.indexOf(box.clickedButton());
  if (pressed < 0) return std::nullopt;
  return static_cast<int>(pressed);
}

}  // namespace tarnik::app
