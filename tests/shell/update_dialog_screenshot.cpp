// Draws the update dialog into a PNG, for looking at it at different screen resolutions:
//   QT_QPA_PLATFORM=offscreen QT_FONT_DPI=192 kelvaro_update_dialog_screenshot /tmp/update_192.png
#include "controls/integer_up_down_edit.h"
#include "shell/application.h"
#include "shell/qt_user_dialogs.h"
#include "shell/setup.h"
#include "shell/update_check.h"

#include <QTest>
#include <QTimer>
#include <cstdio>

using namespace kelvaro;

int main(int argc, char** argv)
{
  TApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: kelvaro_update_dialog_screenshot FILE.png\n");
    return 2;
  }
  TQtUserDialogs dialogs;
  // Installed before any dialog code runs and removed again before this stack object is destroyed.
  SetUserDialogs(&dialogs);
  TSetupIdentity identity;
  identity.ApplicationTitle = QStringLiteral("Kelvaro");
  identity.ProductVersion = QStringLiteral("0.1.0");
  identity.OriginalFilename = QStringLiteral("kelvaro");
  TSetup setup(identity);
  SetSetup(&setup);
  setup.SetUpdateMinDevelopmentStage(dsBeta);
  // Beta as the minimum stage and a last check three days before today, for the dialog to show.
  setup.SetUpdateLastCheck(TodayDayNumber() - 3);

  TCheckUpdateDialog dialog;
  bool saved = false;
  // Runs once the dialog's loop starts. It waits until the window is shown, focuses the frequency
  // edit and waits 50 ms for painting. It then grabs the widget into the file and closes the
  // dialog even when no picture was taken.
  QTimer::singleShot(0, &dialog, [&] {
    if (QTest::qWaitForWindowExposed(&dialog)) {
      dialog.FrequencyEdit()->SetFocus();
      QTest::qWait(50);
      saved = dialog.grab().save(QString::fromLocal8Bit(argv[1]));
    }
    dialog.accept();
  });
  dialog.Run();
  SetSetup(nullptr);
  SetUserDialogs(nullptr);
  // Exits with 1 when the window never appeared or the PNG was not saved.
  return saved ? 0 : 1;
}
