// app_screenshot OUT.png IMAGE.512 [N1|SUMMARY]: shows the main window, opens
// the image through the open command with scripted dialogs, and writes a
// picture of the window (with "N1": after choosing "  Отчет N1" in the menu,
// with "SUMMARY": after choosing "  Сводка").  Used by scripts/screenshot; the
// program itself takes no options.
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <cstdio>

#include "app/Unit_About.h"
#include "app/Unit_Main.h"
#include "app/application.h"
#include "scripted_prompts.h"

int main(int argc, char** argv) {
  tarnik::app::TApplication application(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("tarnik-decoder"));
  const QStringList args = QCoreApplication::arguments();
  const bool page_given =
      args.size() == 4 && (args[3] == QStringLiteral("N1") || args[3] == QStringLiteral("SUMMARY"));
  if (args.size() != 3 && !page_given) {
    std::fprintf(stderr, "usage: app_screenshot OUT.png IMAGE.512 [N1|SUMMARY]\n");
    return 2;
  }
  tarnik::app::testing::ScriptedPrompts prompts;
  prompts.on_message = [](const tarnik::app::testing::RecordedMessage& m) {
    std::fprintf(stderr, "message box: %s / %s\n", qPrintable(m.text), qPrintable(m.caption));
  };
  application.SetPrompts(&prompts);
  TForm_Main form(prompts);
  TForm_About about(&form);
  form.Form_About = &about;
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) {
    std::fprintf(stderr, "app_screenshot: the window was not shown\n");
    return 1;
  }
  prompts.AnswerWith(QFileInfo(args[2]).absoluteFilePath());
  form.dxBarLargeButton_FFile->trigger();
  if (page_given && args[3] == QStringLiteral("N1")) form.dxBarButton_VRpOne->trigger();
  if (page_given && args[3] == QStringLiteral("SUMMARY")) form.dxBarButton_VSummary->trigger();
  QTest::qWait(50);
  const QPixmap picture = form.grab();
  if (!picture.save(args[1], "PNG")) {
    std::fprintf(stderr, "app_screenshot: cannot write %s\n", qPrintable(args[1]));
    return 1;
  }
  std::printf("%s: %dx%d\n", qPrintable(args[1]), picture.width(), picture.height());
  return prompts.messages.empty() ? 0 : 1;
}
