/*
 * WindowFixture: the main window of the window tests, with the scripted
 * Prompts it shows its boxes and dialogs through.  A Qt Test class inherits it
 * beside QObject, calls CreateWindow from init() and DestroyWindow from
 * cleanup(); F() is the window, prompts_ the recorded boxes and the scripted
 * answers.
 *
 * GUI thread of a Qt Test program only.
 */
#pragma once

#include <QAction>
#include <QString>

#include <memory>

#include "app/Unit_Main.h"
#include "scripted_prompts.h"

namespace tarnik::app::testing {

class WindowFixture {
 protected:
  // A new window over new prompts, as at start-up (hidden).
  void CreateWindow() {
    prompts_ = std::make_unique<ScriptedPrompts>();
    form_ = std::make_unique<TForm_Main>(*prompts_);
  }
  // The window first: it must not outlive the prompts it shows its boxes through.
  void DestroyWindow() {
    form_.reset();
    prompts_.reset();
  }

  TForm_Main& F() { return *form_; }

  // Opens a key image file through the open command, the dialog answered with path.
  void OpenFile(const QString& path) {
    prompts_->AnswerWith(path);
    F().dxBarLargeButton_FFile->trigger();
  }

  std::unique_ptr<ScriptedPrompts> prompts_;
  std::unique_ptr<TForm_Main> form_;
};

}  // namespace tarnik::app::testing
