// tarnik-decoder: start-up.  Creates the application object, the main window,
// the Report N1 data dialog and the About dialog, in this order, and runs the
// event loop until the main window closes.
#include <QCoreApplication>

#include <exception>

#include "app/Unit_About.h"
#include "app/Unit_EdRpOne.h"
#include "app/Unit_Main.h"
#include "app/application.h"
#include "app/prompts.h"

int main(int argc, char** argv) {
  tarnik::app::TApplication application(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("tarnik-decoder"));
  // The program ends when the main window closes, even while the non-modal
  // Report N1 data dialog is still open.
  QApplication::setQuitOnLastWindowClosed(false);
  tarnik::app::QtPrompts prompts;
  application.SetPrompts(&prompts);
  try {
    TForm_Main Form_Main(prompts);
    TForm_EdRpOne Form_EdRpOne(Form_Main);  // hidden until the report data command
    Form_Main.Form_EdRpOne = &Form_EdRpOne;
    TForm_About Form_About(&Form_Main);
    Form_Main.Form_About = &Form_About;
    QObject::connect(&Form_Main, &TForm_Main::MainWindowClosed, &application,
                     &QCoreApplication::quit, Qt::QueuedConnection);
    Form_Main.show();
    return application.exec();
  } catch (const std::exception& e) {
    // A failure while the windows are created: shown, then the program ends.
    application.ShowException(QString::fromUtf8(e.what()));
    return 1;
  }
}
