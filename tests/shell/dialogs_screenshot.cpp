// Draws each small dialog into a PNG of its own in a folder, for looking at them at different
// screen resolutions:
//   QT_QPA_PLATFORM=offscreen QT_FONT_DPI=192 kelvaro_dialogs_screenshot /tmp/dialogs_192
#include "shell/about_dialog.h"
#include "shell/application.h"
#include "shell/qt_user_dialogs.h"
#include "shell/question_dialog.h"
#include "shell/small_dialogs.h"

#include <QDir>
#include <QTest>
#include <cstdio>

using namespace kelvaro;

namespace {

// Shows the dialog and waits until it is exposed, plus 50 ms to settle. Then it grabs its pixels
// into AName.png under AFolder, prints the path and size, and hides it again. Returns false if the
// window never appeared or the file could not be written.
bool Save(QWidget& ADialog, const QString& AFolder, const QString& AName)
{
  ADialog.show();
  if (!QTest::qWaitForWindowExposed(&ADialog))
    return false;
  QTest::qWait(50);
  const QString fileName = QDir(AFolder).filePath(AName + QStringLiteral(".png"));
  const bool saved = ADialog.grab().save(fileName);
  std::printf("%s %dx%d%s\n", qPrintable(fileName), ADialog.width(), ADialog.height(), saved ? "" : " NOT SAVED");
  ADialog.hide();
  return saved;
}

} // namespace

// Exits with 2 on wrong usage and with 1 when any save failed.
int main(int argc, char** argv)
{
  TApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("Kelvaro"));
  if (argc != 2) {
    std::fprintf(stderr, "usage: kelvaro_dialogs_screenshot FOLDER\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  // mkpath also creates missing parent folders. Its result is not checked, so a failure shows up
  // as NOT SAVED lines.
  QDir().mkpath(folder);
  TQtUserDialogs dialogs;
  // The dialogs object is registered for the whole run and unregistered before returning, while it
  // is still alive.
  SetUserDialogs(&dialogs);
  bool ok = true;

  {
    TQuestionDialog dialog(QStringLiteral("Do you want to restart Kelvaro using its default setup"), false, false);
    ok &= Save(dialog, folder, QStringLiteral("question"));
  }
  {
    // A long text with \r\r breaks and an ampersand shows how the question dialog wraps and sizes
    // itself.
    TQuestionDialog dialog(QStringLiteral("The file \"Drum & Bass.syx\" holds 12 messages that are not saved yet."
                                          "\r\rDo you want to save them before the list is cleared, so that they are "
                                          "not lost when the window closes, and go on with the next file afterwards"),
                           true, true, 17);
    ok &= Save(dialog, folder, QStringLiteral("question_long"));
  }
  {
    THintOptionsDialog dialog;
    ok &= Save(dialog, folder, QStringLiteral("hint_options"));
  }
  {
    // The hint setting is global, so it is switched back on right away to leave the later dialogs
    // as they start.
    HintSettings().ShowHint = false;
    THintOptionsDialog dialog;
    ok &= Save(dialog, folder, QStringLiteral("hint_options_off"));
    HintSettings().ShowHint = true;
  }
  {
    TMouseOptionsDialog dialog;
    ok &= Save(dialog, folder, QStringLiteral("mouse_options"));
  }
  {
    // Two titled, shown windows, with the main one made active, give the window list entries to
    // show.
    QWidget main;
    main.setWindowTitle(QStringLiteral("Kelvaro"));
    main.show();
    QWidget monitor;
    monitor.setWindowTitle(QStringLiteral("MIDI input messages"));
    monitor.show();
    main.activateWindow();
    ok &= QTest::qWaitForWindowActive(&main);
    TWindowListDialog dialog;
    ok &= Save(dialog, folder, QStringLiteral("window_list"));
  }
  {
    TAboutDialog dialog(2024, QStringLiteral("everyone who tested the program with their instruments and cables, "
                                               "and reported what they found"));
    ok &= Save(dialog, folder, QStringLiteral("about"));
    // Half-way through the first scroll, then in the logo phase.
    for (int i = 0; i < 200; ++i)
      dialog.TimerTick();
    ok &= Save(dialog, folder, QStringLiteral("about_scrolling"));
    // Ticks until scrolling ends, then six more ticks into the next phase.
    while (dialog.Animation().Phase() == TAboutAnimation::apScrolling)
      dialog.TimerTick();
    for (int i = 0; i < 6; ++i)
      dialog.TimerTick();
    ok &= Save(dialog, folder, QStringLiteral("about_logo"));
  }
  SetUserDialogs(nullptr);
  return ok ? 0 : 1;
}
