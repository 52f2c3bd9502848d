// Draws a small form of number fields and a vertical track bar into a PNG, for looking at the
// controls at different screen resolutions:
//   QT_QPA_PLATFORM=offscreen QT_FONT_DPI=192 kelvaro_controls_screenshot /tmp/controls_192.png
#include "controls/integer_up_down_edit.h"
#include "controls/my_track_bar.h"
#include "shell/application.h"
#include "shell/basic_window.h"
#include "shell/qt_user_dialogs.h"

#include <QLabel>
#include <QTest>
#include <cstdio>

using namespace kelvaro;

int main(int argc, char** argv)
{
  TApplication app(argc, argv);
  // Exactly one argument is expected, the output path. Exit code 2 marks a usage error, which
  // keeps it apart from the 1 returned when the window is never exposed or the PNG cannot be
  // saved.
  if (argc != 2) {
    std::fprintf(stderr, "usage: kelvaro_controls_screenshot FILE.png\n");
    return 2;
  }
  TQtUserDialogs dialogs;
  // The dialogs are registered for the whole program and unregistered at the end, before the local
  // object they point to is destroyed.
  SetUserDialogs(&dialogs);

  TBasicWindow form;
  form.setWindowTitle(QStringLiteral("Controls"));
  form.resize(260, 190);
  form.ScaleFormSize();
  const QStringList levels{QStringLiteral("Off"), QStringLiteral("Low"), QStringLiteral("High")};
  TIntegerUpDownEdit* held = nullptr;
  int row = 0;
  // Each call puts a label and a field on the next row, 28 units below the last, before font
  // scaling. The post-increment makes the first row's top 8, the second 36 and the third 64.
  auto addField = [&](const QString& ACaption) {
    auto* label = new QLabel(ACaption, &form);
    auto* field = new TIntegerUpDownEdit(&form);
    const int top = form.ScaleByFont(8 + 28 * row++);
    label->setGeometry(form.ScaleByFont(8), top, form.ScaleByFont(90), form.ScaleByFont(22));
    field->SetBounds(form.ScaleByFont(100), top, form.ScaleByFont(66), form.ScaleByFont(22));
    return field;
  };

  TIntegerUpDownEdit* field = addField(QStringLiteral("Decimal"));
  // The tests use ChangeAll's arguments as minimum, maximum, shift, display strings and value.
  // This field covers 0 to 16383 and starts at 8192.
  field->ChangeAll(0, 16383, 0, nullptr, 8192);
  field = addField(QStringLiteral("Hex byte"));
  field->SetBase(Base16);
  field->SetMinDigits(2);
  field->ChangeAll(0, 127, 0, nullptr, 10);
  field = addField(QStringLiteral("Channel"));
  field->ChangeAll(0, 15, 1, nullptr, 9);
  field = addField(QStringLiteral("Read-only"));
  field->ChangeAll(-64, 63, 0, nullptr, 12);
  field->SetReadOnly(true);
  field = addField(QStringLiteral("Level"));
  // The value is an index into the three level names, so 2 shows "High".
  field->ChangeAll(0, 2, 0, &levels, 2);
  // This field is kept so its buttons can be pressed before the grab.
  held = addField(QStringLiteral("Held down"));
  held->ChangeAll(0, 100, 0, nullptr, 50);

  auto* bar = new TMyTrackBar(&form, Qt::Vertical);
  bar->SetMax(127);
  bar->SetFrequency(16);
  bar->SetPageSize(16);
  bar->SetValue(100);
  bar->setGeometry(form.ScaleByFont(200), form.ScaleByFont(8), form.ScaleByFont(40), form.ScaleByFont(170));

  form.show();
  // The grab needs a mapped window, so return 1 if it never appears.
  if (!QTest::qWaitForWindowExposed(&form))
    return 1;
  TUpDownForNumberEdit* buttons = held->UpDown();
  // The press is 3 pixels above the bottom edge, in the lower half of the button pair. It steps
  // the value down and leaves that half drawn as held in the picture.
  QTest::mousePress(buttons, Qt::LeftButton, {}, QPoint(buttons->width() / 2, buttons->height() - 3));
  // The 50 ms wait lets the held state repaint. It is shorter than the 400 ms first delay of the
  // repeat timer, so no second step is taken.
  QTest::qWait(50);
  const bool saved = form.grab().save(QString::fromLocal8Bit(argv[1]));
  // The release stops the repeat timer that the press started.
  QTest::mouseRelease(buttons, Qt::LeftButton, {}, QPoint(buttons->width() / 2, buttons->height() - 3));
  SetUserDialogs(nullptr);
  return saved ? 0 : 1;
}
