/*
 * WindowFixture: the main window of the window tests, with the scripted
 * Prompts it shows its boxes and dialogs through, and a temporary folder for
 * the key images and exports of one test.  A Qt Test class inherits it beside
 * QObject, calls CreateWindow from init() and DestroyWindow from cleanup();
 * F() is the window, prompts_ the recorded boxes and the scripted answers,
 * dir_ the folder.
 *
 * GUI thread of a Qt Test program only.
 */
#pragma once

#include <QAction>
#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include "app/Unit_Main.h"
#include "app/application.h"
#include "app_test_support.h"
#include "decoder/key_image.h"
#include "scripted_prompts.h"

namespace tarnik::app::testing {

class WindowFixture {
 protected:
  // A new window over new prompts, as at start-up (hidden), and a new folder.
  // False when the folder cannot be made.
  bool CreateWindow() {
    prompts_ = std::make_unique<ScriptedPrompts>();
    form_ = std::make_unique<TForm_Main>(*prompts_);
    dir_ = std::make_unique<QTemporaryDir>();
    return dir_->isValid();
  }
  // The window first: it must not outlive the prompts it shows its boxes through.
  void DestroyWindow() {
    form_.reset();
    prompts_.reset();
    dir_.reset();
  }

  TForm_Main& F() { return *form_; }

  // Opens a key image file through the open command, the dialog answered with path.
  void OpenFile(const QString& path) {
    prompts_->AnswerWith(path);
    F().dxBarLargeButton_FFile->trigger();
  }

  // Writes a key image (or any bytes) into the folder; its path.
  QString SaveImage(const QString& name, const QByteArray& bytes) {
    QString path = dir_->filePath(name);
    WriteFile(path, bytes);
    return path;
  }
  QString SaveImage(const QString& name, const KeyImage& image) {
    return SaveImage(name, BytesOf(image));
  }

  // Shows the window and makes it the active one, so that keys reach it.
  bool ShowActive() {
    F().show();
    if (!QTest::qWaitForWindowExposed(&F())) return false;
    F().activateWindow();
    return QTest::qWaitForWindowActive(&F());
  }

  // Presses face as a user would, from the event loop, with the application's
  // exception box shown through prompts_, and waits for one box: true when
  // exactly one was shown.
  bool TriggerFromTheEventLoop(QAction* face) {
    auto* app = qobject_cast<TApplication*>(QCoreApplication::instance());
    if (app == nullptr) return false;
    app->SetPrompts(prompts_.get());
    QTimer::singleShot(0, face, &QAction::trigger);
    const bool shown = QTest::qWaitFor([this] { return !prompts_->messages.empty(); });
    app->SetPrompts(nullptr);
    return shown && prompts_->messages.size() == 1;
  }

  std::unique_ptr<ScriptedPrompts> prompts_;
  std::unique_ptr<TForm_Main> form_;
  std::unique_ptr<QTemporaryDir> dir_;
};

}  // namespace tarnik::app::testing
