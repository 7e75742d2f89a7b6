/*
 * TApplication: the application object.  At creation it installs Qt's own
 * Russian translation (qt_translation.h).  Its notify() catches an exception
 * that leaves an event handler, shows the exception's message in a box
 * (through Prompts) and lets the program go on.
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

}  // namespace tarnik::app
