/*
 * Keeps the knob settings and the knob cursors in function-local statics, built on first use.
 * LoadKnobCursors fills the cursor map under numbers counted from CircularKnobCursor, while
 * KnobCursor and KnobCursorRegistered only read it. AddKnobSetupItems hands the setup pointers
 * into the one settings object, so the setup reads and writes those two fields in place.
 */
#include "controls/knob_settings.h"

#include "shell/setup.h"
#include "shell/user_dialogs.h"

#include <QPixmap>
#include <map>

namespace kelvaro {

namespace {

// Custom cursors by number; Qt has no numbered screen cursors of its own.
std::map<int, QCursor>& RegisteredCursors()
{
  static std::map<int, QCursor> cursors;
  return cursors;
}

} // namespace

TKnobSettings& KnobSettings()
{
  static TKnobSettings settings;
  return settings;
}

QStringList KnobMouseModeCaptions()
{
  return {QStringLiteral("&Circular (clockwise)"), QStringLiteral("&Horizontal (from left to right)"),
          QStringLiteral("&Vertical (from bottom to top)")};
}

QString KnobPixelRangeCaption()
{
  return QStringLiteral("&Pixel range");
}

QStringList KnobCursorResources()
{
  return {QStringLiteral(":/cursors/CIRCULARKNOB"), QStringLiteral(":/cursors/HORIZONTALKNOB"),
          QStringLiteral(":/cursors/VERTICALKNOB")};
}

void LoadKnobCursors(const QStringList& AResources)
{
  for (int i = 0; i < AResources.size(); ++i) {
    // Resource i becomes cursor CircularKnobCursor + i, so the third entry (i = 2) is cursor 3.
    const int number = CircularKnobCursor + i;
    const QPixmap image(AResources[i]);
    if (image.isNull()) {
      UserDialogs().ShowError(QStringLiteral("Error: cannot find knob cursor %1").arg(number));
      // A missing image leaves any cursor already registered under that number in place.
      continue;
    }
    // The images are drawn around their centre.
    RegisteredCursors()[number] = QCursor(image, image.width() / 2, image.height() / 2);
  }
}

QCursor KnobCursor(int ANumber)
{
  const auto& cursors = RegisteredCursors();
  const auto it = cursors.find(ANumber);
  // Returned by value, so a later load does not change a cursor a caller already holds.
  return it != cursors.end() ? it->second : QCursor(Qt::ArrowCursor);
}

bool KnobCursorRegistered(int ANumber)
{
  return RegisteredCursors().count(ANumber) != 0;
}

void AddKnobSetupItems(TSetup& ASetup)
{
  TKnobSettings& settings = KnobSettings();
  ASetup.AddNew<TSetupByte>(KnobMouseModeKey, SetupGroupOptions, &settings.MouseMode,
                            TKnobSettings::MouseModeMin, TKnobSettings::MouseModeMax);
  ASetup.AddNew<TSetupWord>(KnobMousePixelsKey, SetupGroupOptions, &settings.MousePixels,
                            TKnobSettings::MousePixelsMin, TKnobSettings::MousePixelsMax);
}

} // namespace kelvaro
