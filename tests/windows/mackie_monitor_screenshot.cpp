// Draws four Mackie monitors with different looks, stacked in one PNG, and the options dialog,
// for looking at them at different screen resolutions:
//   QT_QPA_PLATFORM=offscreen QT_FONT_DPI=192 kelvaro_mackie_monitor_screenshot /tmp/mackie_192
// writes /tmp/mackie_192_monitors.png and /tmp/mackie_192_options.png.
#include "midi/midi_in_devices.h"
#include "midi/services/virtual_midi_services.h"
#include "shell/application.h"
#include "shell/qt_user_dialogs.h"
#include "windows/senders/mackie_monitor_options_dialog.h"
#include "windows/senders/mackie_monitor_window.h"

#include <QFontDatabase>
#include <QPainter>
#include <QTest>
#include <array>
#include <cstdio>
#include <memory>

using namespace kelvaro;

namespace {

// Builds a display message: a fixed header, the position byte, the raw text bytes, and a closing
// F7.
TDynamicByteArray DisplayMessage(int APosition, const QByteArray& AText)
{
  TDynamicByteArray bytes{0xF0, 0x00, 0x00, 0x66, 0x14, 0x12, uint8_t(APosition)};
  bytes.insert(bytes.end(), AText.begin(), AText.end());
  bytes.push_back(0xF7);
  return bytes;
}

QPixmap Grab(QWidget& AWindow)
{
  // If the window is not exposed, the function only warns and still grabs. The short wait that
  // follows lets pending paint events run first.
  AWindow.show();
  if (!QTest::qWaitForWindowExposed(&AWindow))
    std::fprintf(stderr, "window not exposed\n");
  QTest::qWait(20);
  return AWindow.grab();
}

} // namespace

int main(int argc, char** argv)
{
  TApplication app(argc, argv);
  // The application object already exists here, before the argument check.
  if (argc != 2) {
    std::fprintf(stderr, "usage: kelvaro_mackie_monitor_screenshot FILE-PREFIX\n");
    return 2;
  }
  const QString prefix = QString::fromLocal8Bit(argv[1]);
  TQtUserDialogs dialogs;
  SetUserDialogs(&dialogs);
  // The services that were installed before are kept and put back at the end.
  std::unique_ptr<TMidiServices> previous = SetMidiServices(std::make_unique<TVirtualMidiServices>());
  InitMachineClock();

  // The result is combined with AND, so a failure to save either picture gives exit code 1.
  bool saved = true;
  {
    // The device list, the monitors and the dialog live in this block. They are destroyed before
    // the previous services are restored.
    TMidiInDeviceList in;
    // Every device of the virtual backend's default table is enabled. The count comes from the
    // backend.
    in.SetDevicesEnabled(std::vector<bool>(size_t(in.Count()), true));
    std::array<TMackieMonitorSetupRec, 4> setups;
    // Only the first monitor gets a device, so the other three show "[None]" in their captions.
    setups[0].IndexedMidiInDeviceName = in.DeviceIndexToIndexedName(0);
    setups[1].WindowSetup.BackgroundColor = 0x00402000;
    setups[1].WindowSetup.ForegroundColor = 0x0000FFFF;
    setups[1].WindowSetup.FontStyle = fsBold;
    setups[2].WindowSetup.Legend = false;
    setups[2].WindowSetup.BackgroundColor = 0x00000000;
    setups[2].WindowSetup.ForegroundColor = 0x0000FF00;
    setups[3].WindowSetup.FontSize = 12;
    setups[3].WindowSetup.BackgroundColor = 0xFF00000F; // the palette's button face
    setups[3].WindowSetup.ForegroundColor = 0xFF000012; // and button text
    TMackieMonitorContext context;
    context.MidiInDevices = &in;
    // The lambda holds setups by reference, so the context must not be used after this block ends.
    context.SetupRec = [&](int AIndex) -> TMackieMonitorSetupRec& { return setups[size_t(AIndex)]; };

    std::vector<std::unique_ptr<TMackieMonitorWindow>> monitors;
    std::vector<QPixmap> pictures;
    for (int i = 0; i < 4; ++i) {
      auto monitor = std::make_unique<TMackieMonitorWindow>(i, context);
      monitor->SetSetup();
      monitor->HandleExclusiveMessage(DisplayMessage(0, "Kick   Snare  HiHat  Bass   Gtr L  Gtr R  Keys   Vox   "));
      // Position 56 is the first cell of the second line.
      monitor->HandleExclusiveMessage(DisplayMessage(56, "  -3.2 -12.0  -inf    0.0  +1.5   -6.0  -20.4  -1.0 "));
      // This rewrites the first five cells with "Ctl" and two control codes. The decoder shows
      // those codes as blanks.
      monitor->HandleExclusiveMessage(DisplayMessage(0, QByteArray("Ctl\x01\x7F", 5)));
      pictures.push_back(Grab(*monitor));
      monitors.push_back(std::move(monitor));
    }
    // One above the other, 8 pixels apart, on grey; in device pixels.
    std::vector<QImage> images;
    for (const QPixmap& picture : pictures) {
      images.push_back(picture.toImage());
      // A ratio of 1 makes the painter place and size each image in device pixels instead of
      // scaling it.
      images.back().setDevicePixelRatio(1);
    }
    // The gap scales with the ratio; at ratio 2 it is 16 pixels.
    const int gap = int(8 * pictures[0].devicePixelRatio());
    int width = 0;
    // The height starts with the top gap, and each image adds its own height plus the gap below
    // it. For example, four 100-pixel images with a gap of 8 give 8 + 4 × 108 = 440.
    int height = gap;
    for (const QImage& image : images) {
      width = std::max(width, image.width());
      height += image.height() + gap;
    }
    // The width adds one gap on each side of the widest image.
    QImage stack(width + 2 * gap, height, QImage::Format_RGB32);
    stack.fill(QColor(0x80, 0x80, 0x80));
    QPainter painter(&stack);
    int y = gap;
    for (const QImage& image : images) {
      painter.drawImage(gap, y, image);
      y += image.height() + gap;
    }
    painter.end();
    saved = stack.save(prefix + QStringLiteral("_monitors.png")) && saved;

    TMackieMonitorOptionsDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Mackie monitor 1: options"));
    // The dialog shows the device and the look of the first monitor.
    dialog.Load(in, setups[0]);
    saved = Grab(dialog).save(prefix + QStringLiteral("_options.png")) && saved;
  }
  SetMidiServices(std::move(previous));
  SetUserDialogs(nullptr);
  return saved ? 0 : 1;
}
