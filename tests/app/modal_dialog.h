/*
 * WithModalDialog: drives a modal dialog that a command opens with exec(), as
 * a user would: the command is triggered, and once the dialog of type D is
 * the active modal widget, act runs on it from inside the dialog's own event
 * loop (act may wait with QTRY_... there).  A dialog that act left open is
 * closed as rejected.  False when no such dialog opened within timeout_ms.
 *
 * GUI thread of a Qt Test program only.
 */
#pragma once

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>

namespace tarnik::app::testing {

template <typename D>
bool WithModalDialog(QAction* command, const std::function<void(D&)>& act, int timeout_ms = 10000) {
  bool found = false;
  QElapsedTimer clock;
  clock.start();
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
    if (dialog == nullptr) {
      if (clock.elapsed() > timeout_ms) poll.stop();
      return;
    }
    poll.stop();
    found = true;
    act(*dialog);
    if (dialog->isVisible()) dialog->done(QDialog::Rejected);
  });
  poll.start();
  command->trigger();
  poll.stop();
  return found;
}

}  // namespace tarnik::app::testing
