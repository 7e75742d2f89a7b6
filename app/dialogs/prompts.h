/*
 * Prompts: every message box and file dialog of the program goes through this
 * small interface, so that tests can answer them from a script.
 *
 * QtPrompts is the real one: QMessageBox without an owner window and with an
 * OK button, QFileDialog for opening and saving (no overwrite question).
 * GUI thread only; every call returns when the box or dialog has closed.
 */
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

#include "decoder/decoder_view.h"

namespace tarnik::app {

class Prompts {
 public:
  virtual ~Prompts() = default;

  // A modal box with the text, the caption and the icon, and an OK button.
  virtual void Message(const QString& text, const QString& caption, MessageIcon icon) = 0;
  // The same box with a second text under the first (the box's informative
  // text): why it happened, when the program knows.
  virtual void MessageWithDetail(const QString& text, const QString& detail, const QString& caption,
                                 MessageIcon icon) = 0;
  // A file dialog with the title, the filter ("description (*.ext)") and the
  // file name offered, opened in folder (empty: where the toolkit opens it);
  // the full path chosen, or nothing when cancelled.
  virtual std::optional<QString> OpenFileName(const QString& title, const QString& filter,
                                              const QString& file_name, const QString& folder) = 0;
  virtual std::optional<QString> SaveFileName(const QString& title, const QString& filter,
                                              const QString& file_name, const QString& folder) = 0;
  std::optional<QString> OpenFileName(const QString& title, const QString& filter,
                                      const QString& file_name) {
    return OpenFileName(title, filter, file_name, QString());
  }
  std::optional<QString> SaveFileName(const QString& title, const QString& filter,
                                      const QString& file_name) {
    return SaveFileName(title, filter, file_name, QString());
  }
  // A question box with the text, the caption and a button for each of
  // choices (the first is the default): the index of the one pressed, or
  // nothing when the box was closed or Escape pressed.
  virtual std::optional<int> Choose(const QString& text, const QString& caption,
                                    const QStringList& choices) = 0;
};

// The size a file dialog opens with on a screen whose free area is available:
// at least 900 x 600 (three fifths of a larger screen), at most 95 % of its
// width and 90 % of its height.
QSize FileDialogSize(QSize available);

class QtPrompts final : public Prompts {
 public:
  void Message(const QString& text, const QString& caption, MessageIcon icon) override;
  void MessageWithDetail(const QString& text, const QString& detail, const QString& caption,
                         MessageIcon icon) override;
  std::optional<QString> OpenFileName(const QString& title, const QString& filter,
                                      const QString& file_name, const QString& folder) override;
  std::optional<QString> SaveFileName(const QString& title, const QString& filter,
                                      const QString& file_name, const QString& folder) override;
  using Prompts::OpenFileName;
  using Prompts::SaveFileName;
  std::optional<int> Choose(const QString& text, const QString& caption,
                            const QStringList& choices) override;
};

}  // namespace tarnik::app
