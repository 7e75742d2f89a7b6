// app_screenshot OUT.png IMAGE.512 [N1|SUMMARY|ARCHIVE|COMPARISON|LOCATION|PUSH URI]: shows the
// main window, opens the image through the open command with scripted
// dialogs, and writes a picture of the window (with "N1": after choosing
// "  Отчет N1" in the menu, with "SUMMARY": after choosing "  Сводка").  With
// "ARCHIVE" and "COMPARISON" the window works on a temporary archive that
// holds the image, the same key at an earlier inspection (its log cut to a
// third) and a few other limiters: the archive page with the image's limiter
// selected, or the comparison of its two readings.  "LOCATION" pictures the
// "  Архив..." dialog with a server's fields filled in; "PUSH URI" the
// "  Отправить в общий архив..." dialog pushing that archive (and 300 more
// readings) to the server URI, once after its first batch (OUT.png) and
// once stopped (OUT-end.png).  Used by scripts/screenshot; the program
// itself takes no options.
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QRadioButton>

#include "app/archive/archive_service.h"
#include "app/dialogs/archive_location_dialog.h"
#include "app/dialogs/archive_push_dialog.h"
#include "app/dialogs/archive_server_fields.h"
#include "app/pages/archive_page.h"
#include "archive/archive.h"
#include "decoder/key_header.h"
#include "decoder/key_image_file.h"
#include "modal_dialog.h"

#include "app/Unit_About.h"
#include "app/Unit_Main.h"
#include "app/application.h"
#include "scripted_prompts.h"

// Works in stages: the arguments choose a mode, an archive mode fills a database in a temporary
// folder, the window opens the image, and a dialog or the whole window is grabbed into a PNG. The
// environment and the database are prepared before the form is built, so that its archive commands
// find them. ScriptedPrompts stands in for file dialogs and message boxes, so none of them waits
// for a user. Exit code 2 means wrong arguments and 1 a failed step or a recorded message box.
int main(int argc, char** argv) {
  tarnik::app::TApplication application(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("tarnik-decoder"));
  const QStringList args = QCoreApplication::arguments();
  const QStringList pages = {QStringLiteral("N1"), QStringLiteral("SUMMARY"),
                             QStringLiteral("ARCHIVE"), QStringLiteral("COMPARISON"),
                             QStringLiteral("LOCATION")};
  // The size is tested first, so args[3] is read only when it exists. PUSH without a URI makes
  // four arguments and is not in pages, so it ends with the usage text.
  const bool push = args.size() == 5 && args[3] == QStringLiteral("PUSH");
  const bool page_given = (args.size() == 4 && pages.contains(args[3])) || push;
  if (args.size() != 3 && !page_given) {
    std::fprintf(stderr,
                 "usage: app_screenshot OUT.png IMAGE.512 "
                 "[N1|SUMMARY|ARCHIVE|COMPARISON|LOCATION|PUSH URI]\n");
    return 2;
  }
  // Both dialogs work with the archive, so a dialog picture also sets archive_page below and gets
  // the temporary database.
  const bool dialog_picture = push || (page_given && args[3] == QStringLiteral("LOCATION"));
  const bool archive_page =
      dialog_picture || (page_given && (args[3] == QStringLiteral("ARCHIVE") ||
                                        args[3] == QStringLiteral("COMPARISON")));
  // Declared before the form, so it is destroyed after it: the folder with the database is removed
  // only once the window is gone.
  QTemporaryDir scratch;
  tarnik::KeyImage image;
  if (archive_page) {
    if (!scratch.isValid() ||
        !tarnik::LoadKeyImageFile(QFile::encodeName(args[2]).toStdString(), image)) {
      std::fprintf(stderr, "app_screenshot: no temporary folder or no image\n");
      return 1;
    }
    // The archive and the settings both go into the scratch folder, so a run neither reads nor
    // changes the user's own. The last argument 1 of setenv replaces values that are already set.
    const std::string location =
        QFile::encodeName(scratch.filePath("archive.sqlite")).toStdString();
    ::setenv("TARNIK_ARCHIVE", location.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", QFile::encodeName(scratch.filePath("config")).constData(), 1);
    auto store = tarnik::archive::OpenArchive(location);
    if (!store) return 1;
    tarnik::KeyImage::Bytes bytes;
    std::copy(image.AllBytes().begin(), image.AllBytes().end(), bytes.begin());
    // The block count is stored low byte first. A count of 5030 gives a third of 1676, or 0x068C,
    // written as 0x8C and then 0x06. The other bytes stay as they are, so the copy still belongs
    // to the same limiter.
    const std::uint16_t third = static_cast<std::uint16_t>(image.BlockCount() / 3);
    bytes[tarnik::KeyImage::kBlockCountOffset] = static_cast<std::uint8_t>(third & 0xFF);
    bytes[tarnik::KeyImage::kBlockCountOffset + 1] = static_cast<std::uint8_t>(third >> 8);
    tarnik::KeyImage earlier;
    earlier.ReplaceAll(bytes);
    // The shortened copy gets the smaller time, which makes it the earlier inspection. Crane and
    // owner are equal in both, as for one limiter read twice.
    std::vector<tarnik::archive::NewReading> readings = {
        {earlier, "КС-45717 №3", "Сорокин С.С.", tarnik::archive::LocalTime(1767258000),
         "inspector@laptop", "считан из ключа"},
        {image, "КС-45717 №3", "Сорокин С.С.", tarnik::archive::LocalTime(1774335600),
         "inspector@laptop", "считан из ключа"}};
    const char* cranes[] = {"КС-3577 №12", "КС-55713 №4", "РДК-250 №1", "КБ-403 №7", "МКГ-25 №2"};
    // Five more limiters with numbers 1200, 1237 and so on to 1348, read a day apart, at times
    // between the two readings of the image.
    for (std::uint16_t k = 0; k < 5; ++k) {
      const tarnik::KeyImage other =
          tarnik::KeyImageBuilder()
              .Valid()
              .IdentificationNumber(static_cast<std::uint16_t>(1200 + 37 * k))
              .CycleCounter(1, static_cast<std::uint16_t>(400 + 90 * k))
              .Build();
      readings.push_back({other, cranes[k], "", tarnik::archive::LocalTime(1770000000 + 86400 * k),
                          "inspector@laptop",
                          "/home/inspector/keys/key-" + std::to_string(k) + ".512"});
    }
    if (push) {
      // The numbers repeat after 40 keys, so 300 readings spread over 40 limiters. The counter k +
      // 1 keeps the images distinct: k = 0 and k = 40 share number 2000 but have counters 1 and
      // 41.
      for (std::uint16_t k = 0; k < 300; ++k) {
        readings.push_back({tarnik::KeyImageBuilder()
                                .Valid()
                                .IdentificationNumber(static_cast<std::uint16_t>(2000 + k % 40))
                                .CycleCounter(1, static_cast<std::uint16_t>(k + 1))
                                .Build(),
                            "", "", tarnik::archive::LocalTime(1760000000 + 3600 * k),
                            "inspector@laptop", "считан из ключа"});
      }
    }
    if (!store.Value()->Add(readings)) return 1;
  }
  tarnik::app::testing::ScriptedPrompts prompts;
  // Message boxes do not stop the run. The hook prints them, so that the reason for exit code 1
  // can be read from stderr.
  prompts.on_message = [](const tarnik::app::testing::RecordedMessage& m) {
    std::fprintf(stderr, "message box: %s / %s\n", qPrintable(m.text), qPrintable(m.caption));
  };
  application.SetPrompts(&prompts);
  TForm_Main form(prompts);
  // Lives on the stack after form and is therefore destroyed before it.
  TForm_About about(&form);
  form.Form_About = &about;
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) {
    std::fprintf(stderr, "app_screenshot: the window was not shown\n");
    return 1;
  }
  // The answer has to be queued before the trigger: with an empty queue the prompts report a
  // cancelled dialog and no image would be opened.
  prompts.AnswerWith(QFileInfo(args[2]).absoluteFilePath());
  form.dxBarLargeButton_FFile->trigger();
  if (page_given && args[3] == QStringLiteral("N1")) form.dxBarButton_VRpOne->trigger();
  if (page_given && args[3] == QStringLiteral("SUMMARY")) form.dxBarButton_VSummary->trigger();
  if (dialog_picture) {
    using tarnik::app::testing::WithModalDialog;
    // Starts false, so a dialog that returns before its first picture leads to exit code 1.
    bool saved = false;
    const auto save = [&saved](QWidget& widget, const QString& path) {
      // The short wait runs the event loop, so that pending layout and paint events are handled
      // before the grab.
      QTest::qWait(50);
      const QPixmap picture = widget.grab();
      saved = picture.save(path, "PNG");
      std::printf("%s: %dx%d\n", qPrintable(path), picture.width(), picture.height());
    };
    if (!push) {
      WithModalDialog<tarnik::app::ArchiveLocationDialog>(
          form.dxBarButton_ArchiveLocation, [&](tarnik::app::ArchiveLocationDialog& dialog) {
            dialog.Radio_ArchiveServer->click();
            dialog.ServerFields->SetLocation(
                QStringLiteral("postgresql://inspector@archive.example.ru:5432/tarnik"));
            // The location above carries no password, so it is typed into its field separately.
            QTest::keyClicks(dialog.ServerFields->Edit_ServerPassword, QStringLiteral("secret"));
            dialog.ServerFields->Edit_ServerPassword->setFocus();
            save(dialog, args[1]);
          });
    } else {
      WithModalDialog<tarnik::app::ArchivePushDialog>(
          form.dxBarButton_PushArchive, [&](tarnik::app::ArchivePushDialog& dialog) {
            dialog.ServerFields->SetLocation(args[4]);
            dialog.Button_StartPush->click();
            // Waits up to 30 seconds for the first counts while events keep running. On a timeout
            // the callback returns without a picture.
            if (!QTest::qWaitFor([&dialog] { return dialog.Counts().has_value(); }, 30000)) return;
            save(dialog, args[1]);
            dialog.Button_StopPush->click();
            // Stopping is not immediate: the second picture waits until the push has really ended,
            // so that it shows the final state.
            if (!QTest::qWaitFor([&dialog] { return !dialog.Running(); }, 30000)) return;
            QString end = args[1];
            // OUT.png becomes OUT-end.png. The path has to contain ".png" in lower case, or both
            // pictures would go to the same file.
            end.replace(QStringLiteral(".png"), QStringLiteral("-end.png"));
            save(dialog, end);
          });
    }
    return saved && prompts.messages.empty() ? 0 : 1;
  }
  if (archive_page) {
    form.dxBarButton_VArchive->trigger();
    // Archive work finishes later than the call that starts it. The page counts as settled when
    // the link has no pending requests and the page is not loading, both at once, within 10
    // seconds.
    const auto idle = [&form] {
      return QTest::qWaitFor(
          [&form] { return form.ArchiveLink().Pending() == 0 && !form.ArchivePage->Loading(); },
          10000);
    };
    if (!idle()) return 1;
    // The limiter can be selected only once the list has arrived, and its readings only after
    // another wait, hence idle() before and after this call.
    form.ArchivePage->SelectLimiter(tarnik::KeyHeader(image).IdentificationNumber());
    if (!idle()) return 1;
    // Rows count from 0, so this is the second of the key's two readings.
    form.ArchivePage->Grid_ArchiveReadings->selectRow(1);
    if (args[3] == QStringLiteral("COMPARISON")) {
      form.ArchivePage->Button_CompareWithPrevious->click();
      if (!idle()) return 1;
    }
  }
  QTest::qWait(50);
  const QPixmap picture = form.grab();
  if (!picture.save(args[1], "PNG")) {
    std::fprintf(stderr, "app_screenshot: cannot write %s\n", qPrintable(args[1]));
    return 1;
  }
  std::printf("%s: %dx%d\n", qPrintable(args[1]), picture.width(), picture.height());
  return prompts.messages.empty() ? 0 : 1;
}
