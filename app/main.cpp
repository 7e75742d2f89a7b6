// tarnik-decoder: start-up.  Creates the application object, the main window,
// the Report N1 data dialog and the About dialog, in this order, and runs the
// event loop until the main window closes.
#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <exception>

#include "app/Unit_About.h"
#include "app/Unit_EdRpOne.h"
#include "app/Unit_Main.h"
#include "app/application.h"
#include "app/dialogs/prompts.h"

namespace {

constexpr const char* kHelp =
    "usage: tarnik-decoder [Qt options] [IMAGE.512]\n"
    "\n"
    "The ТАРНИК-9 key decoder.  With IMAGE.512 it opens and decodes that key image\n"
    "at start, as \"Из файла\" does.\n"
    "\n"
    "  -h, --help     this text\n"
    "      --version  the program's name and version\n";

// --help and --version are answered before the application object exists, so
// that they work without a display.  Nothing else is looked at here.
int InfoOption(int argc, char** argv) {
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("tarnik-decoder %s\n", TARNIK_VERSION);
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
  }
  return -1;
}

// The key image named on the command line (after Qt has taken its own
// options), "" for none; false for bad usage, with the message printed.
bool ImageArgument(const QStringList& arguments, QString& image) {
  bool options_ended = false;
  QStringList files;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (!options_ended && argument == QStringLiteral("--")) {
      options_ended = true;
    } else if (!options_ended && argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
      std::fprintf(stderr, "tarnik-decoder: unknown option '%s' (see 'tarnik-decoder --help')\n",
                   argument.toLocal8Bit().constData());
      return false;
    } else {
      files.append(argument);
    }
  }
  if (files.size() > 1) {
    std::fputs("tarnik-decoder: one key image at most (see 'tarnik-decoder --help')\n", stderr);
    return false;
  }
  image = files.isEmpty() ? QString() : files.front();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int status = InfoOption(argc, argv); status >= 0) return status;
  tarnik::app::TApplication application(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("tarnik-decoder"));
  QCoreApplication::setApplicationVersion(QStringLiteral(TARNIK_VERSION));
  QString image;
  if (!ImageArgument(QCoreApplication::arguments(), image)) return 2;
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
    if (!image.isEmpty()) {
      // A file given at start (a double-clicked .512) is opened as the open
      // command opens a chosen one, once the event loop runs.
      image = QFileInfo(image).absoluteFilePath();
      Form_Main.OpenDialog1.FileName = image;
      QTimer::singleShot(0, &Form_Main, [&Form_Main, image] { Form_Main.OpenKeyImageFile(image); });
    }
    return application.exec();
  } catch (const std::exception& e) {
    // A failure while the windows are created: shown, then the program ends.
    application.ShowException(QString::fromUtf8(e.what()));
    return 1;
  }
}
