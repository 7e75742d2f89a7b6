/*
 * TApplication: the application object.  At creation it installs Qt's own
 * Russian translation (qt_translation.h).  Its notify() catches an exception
 * that leaves an event handler, shows the exception's message in a box
 * (through Prompts) and lets the program go on.  That is the last resort: an
 * exception thrown through a signal is undefined behaviour in Qt, so a slot
 * that can fail catches its failure and hands it to ShowInExceptionBox.
 *
 * GUI thread only.
 */
#pragma once

#include <QApplication>

namespace tarnik::app {

class Prompts;

class TApplication : public QApplication {
  Q_OBJECT

 public:
  TApplication(int& argc, char** argv);

  // The box that shows escaped exceptions; without one, they go to stderr.
  void SetPrompts(Prompts* prompts) { prompts_ = prompts; }
  // Shows one exception's message as the application's exception box does.
  void ShowException(const QString& message);

  bool notify(QObject* receiver, QEvent* event) override;

 private:
  Prompts* prompts_ = nullptr;
};

// Shows message in the exception box of the running TApplication (on stderr
// when the application object is another one).
void ShowInExceptionBox(const QString& message);

// The message of the exception being handled (call inside a catch block): a
// standard exception's what(), "Неизвестная ошибка" for any other value.
QString CurrentExceptionMessage();

}  // namespace tarnik::app
