/*
 * ScriptedPrompts: the Prompts of the app tests.  It records every message
 * box and answers every file dialog from a queue of scripted answers (a path,
 * or nothing for "cancelled"); an unscripted dialog counts as cancelled.
 * An optional hook runs inside a message box, as a user would act while it
 * is open.  GUI thread only.
 */
#pragma once

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "app/dialogs/prompts.h"

namespace tarnik::app::testing {

struct RecordedMessage {
  QString text;
  QString caption;
  MessageIcon icon;
  QString detail{};  // the informative text under the text, if any
};

struct RecordedDialog {
  bool save;
  QString title;
  QString filter;
  QString file_name;
  QString folder{};  // where the dialog opened (empty: the toolkit's choice)
};

struct RecordedQuestion {
  QString text;
  QString caption;
  QStringList choices;
};

class ScriptedPrompts final : public Prompts {
 public:
  void Message(const QString& text, const QString& caption, MessageIcon icon) override {
    messages.push_back({text, caption, icon});
    if (on_message) on_message(messages.back());
  }
  void MessageWithDetail(const QString& text, const QString& detail, const QString& caption,
                         MessageIcon icon) override {
    messages.push_back({text, caption, icon, detail});
    if (on_message) on_message(messages.back());
  }
  std::optional<QString> OpenFileName(const QString& title, const QString& filter,
                                      const QString& file_name, const QString& folder) override {
    dialogs.push_back({false, title, filter, file_name, folder});
    return Next();
  }
  std::optional<QString> SaveFileName(const QString& title, const QString& filter,
                                      const QString& file_name, const QString& folder) override {
    dialogs.push_back({true, title, filter, file_name, folder});
    return Next();
  }
  using Prompts::OpenFileName;
  using Prompts::SaveFileName;
  // An unscripted question counts as closed.
  std::optional<int> Choose(const QString& text, const QString& caption,
                            const QStringList& choices) override {
    questions.push_back({text, caption, choices});
    if (choice_answers.empty()) return std::nullopt;
    const std::optional<int> answer = choice_answers.front();
    choice_answers.pop_front();
    return answer;
  }

  // Answers of the next dialogs, in order.
  void AnswerWith(const QString& path) { answers.push_back({false, path}); }
  void AnswerCancel() { answers.push_back({true, QString()}); }
  // Answers of the next questions: the index of a choice, or nothing for closed.
  void AnswerChoice(std::optional<int> choice) { choice_answers.push_back(choice); }

  struct Answer {
    bool cancel;
    QString path;
  };

  std::vector<RecordedMessage> messages;
  std::vector<RecordedDialog> dialogs;
  std::deque<Answer> answers;
  std::vector<RecordedQuestion> questions;
  std::deque<std::optional<int>> choice_answers;
  std::function<void(const RecordedMessage&)> on_message;

 private:
  std::optional<QString> Next() {
    if (answers.empty()) return std::nullopt;
    const Answer answer = answers.front();
    answers.pop_front();
    if (answer.cancel) return std::nullopt;
    return answer.path;
  }
};

}  // namespace tarnik::app::testing
