// The standard dialogs the program shows through QtPrompts: Qt's own texts
// in them are Russian under an English locale too, and the file dialogs open
// large enough for their columns.
#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <functional>

#include "app/application.h"
#include "app/dialogs/prompts.h"
#include "app/qt_translation.h"
#include "app_test_support.h"

using tarnik::MessageIcon;
using tarnik::app::FileDialogSize;
using tarnik::app::QtPrompts;
using tarnik::app::testing::U;

namespace {

// Checks Qt's standard dialogs as QtPrompts shows them, in a process that main puts under the C
// locale. Prompt calls block until the dialog closes, so WhenModal is called first and queues a
// look that runs inside the dialog's own event loop and then rejects it. Text checks rest on
// HasCyrillic, for which one character from U+0400 to U+04FF is enough.
bool HasCyrillic(const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() >= 0x0400 && c.unicode() <= 0x04FF) return true;
  }
  return false;
}

// Runs look on the modal dialog once it is shown, then closes it.
void WhenModal(const std::function<void(QWidget*)>& look) {
  // The zero timer fires only when an event loop runs, which is the one the modal dialog starts.
  // look is copied because this function returns before that; the locals it refers to stay alive
  // while the prompt blocks.
  QTimer::singleShot(0, [look] {
    QWidget* modal = QApplication::activeModalWidget();
    QVERIFY(modal != nullptr);
    look(modal);
    // Reached even when a check in look fails, since QVERIFY only returns from look. Without the
    // reject the prompt would never return.
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
  });
}

}  // namespace

class StandardDialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void QtTextsAreRussianUnderAnEnglishLocale() {
    QCOMPARE(QLocale().language(), QLocale::C);  // set up by main below
    for (const auto& [context, text] :
         {std::pair{"QFileDialog", "Look in:"}, std::pair{"QFileDialog", "File &name:"},
          std::pair{"QPlatformTheme", "Cancel"}, std::pair{"QFileDialog", "&Open"}}) {
      // translate returns the source text when it finds no translation, and that has no Cyrillic
      // letters. The "&" belongs to the lookup key.
      const QString translated = QCoreApplication::translate(context, text);
      QVERIFY2(HasCyrillic(translated), qPrintable(translated));
    }
  }

  // The sizes fit 60 % of the screen, but at least 900 x 600 and at most 95 % of the width and 90
  // % of the height: 1920 x 1040 gives 1152 x 624, while 800 x 560 is capped at 760 x 504.
  void FileDialogSizeForScreens_data() {
    QTest::addColumn<QSize>("available");
    QTest::addColumn<QSize>("size");
    QTest::newRow("1366 x 728") << QSize(1366, 728) << QSize(900, 600);
    QTest::newRow("1920 x 1040") << QSize(1920, 1040) << QSize(1152, 624);
    QTest::newRow("2560 x 1400") << QSize(2560, 1400) << QSize(1536, 840);
    QTest::newRow("800 x 560: within the screen") << QSize(800, 560) << QSize(760, 504);
  }
  void FileDialogSizeForScreens() {
    QFETCH(QSize, available);
    QFETCH(QSize, size);
    QCOMPARE(FileDialogSize(available), size);
  }

  void FileDialogsOpenLargeAndInRussian() {
    QtPrompts prompts;
    const QSize expected =
        FileDialogSize(QGuiApplication::primaryScreen()->availableGeometry().size());
    for (const bool save : {false, true}) {
      // A failed check leaves the lambda early, so this stays false and the test stops after the
      // prompt returns.
      bool looked = false;
      WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->size(), expected);
        // These are the object names inside Qt's own file dialog; a native one would not have
        // them.
        auto* look_in = dialog->findChild<QLabel*>(QStringLiteral("lookInLabel"));
        auto* file_name = dialog->findChild<QLabel*>(QStringLiteral("fileNameLabel"));
        QVERIFY(look_in != nullptr && file_name != nullptr);
        QVERIFY2(HasCyrillic(look_in->text()), qPrintable(look_in->text()));
        QVERIFY2(HasCyrillic(file_name->text()), qPrintable(file_name->text()));
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QVERIFY(buttons != nullptr);
        QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
        QVERIFY(cancel != nullptr);
        QVERIFY2(HasCyrillic(cancel->text()), qPrintable(cancel->text()));
        looked = true;
      });
      const auto chosen = save
                              ? prompts.SaveFileName(U(" Сохранение"), U("образ ключа (*.512)"), {})
                              : prompts.OpenFileName(U(" Открытие"), U("образ ключа (*.512)"), {});
      QVERIFY(!chosen.has_value());
      QVERIFY(looked);
    }
  }

  void MessageBoxButtonIsRussian() {
    QtPrompts prompts;
    QString ok_text;
    WhenModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      QVERIFY(box != nullptr);
      QAbstractButton* ok = box->button(QMessageBox::Ok);
      QVERIFY(ok != nullptr);
      ok_text = ok->text();
    });
    prompts.Message(U("Файл не верный !"), U("Внимание!"), MessageIcon::kInformation);
    QCOMPARE(ok_text, QCoreApplication::translate("QPlatformTheme", "OK"));
    // The comparison above could also hold with no translation loaded, as both sides would be
    // "OK". This line rules that out.
    QVERIFY(QCoreApplication::translate("QPlatformTheme", "Cancel") != QStringLiteral("Cancel"));
  }
};

int main(int argc, char** argv) {
  // An English (C) locale: the translation must not depend on it.
  setenv("LC_ALL", "C", 1);
  setenv("LANG", "C", 1);
  setenv("LANGUAGE", "en", 1);
  // Created after the environment is set, because Qt reads the locale from it at startup.
  tarnik::app::TApplication app(argc, argv);
  QLocale::setDefault(QLocale::c());
  StandardDialogsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "standard_dialogs_test.moc"
