/*
 * Draws a Mackie monitor: a top-level window with two lines of display text and an optional legend
 * row, fed by System Exclusive messages from one MIDI input. TCustomMackieMonitorWindow listens
 * through the device list's message event and passes long messages from its own device to the
 * virtual HandleExclusiveMessage. It also applies a window setup (flags, colours, font, size,
 * opacity) and handles dragging and edge snapping. TMackieMonitorWindow ties it to a numbered
 * setup record through TMackieMonitorContext: SetSetup resolves the device and applies the look,
 * and each message feeds a TMackieDisplay whose changed lines are redrawn.
 */
#include "windows/senders/mackie_monitor_window.h"

#include "midi/midi_in_devices.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

namespace kelvaro {

// --- TMackieLineLabel ------------------------------------------------------------------------

TMackieLineLabel::TMackieLineLabel(QWidget* AParent)
    : QWidget(AParent), FText(TMackieDisplay::LineLength, QLatin1Char(' '))
{
  // Clicks go to the window: it moves or opens the options.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TMackieLineLabel::SetText(const QString& AText)
{
  // Identical text, as when a message rewrites a line with what it already shows, skips the
  // repaint.
  if (AText == FText)
    return;
  FText = AText;
  update();
}

QSize TMackieLineLabel::sizeHint() const
{
  const QFontMetrics metrics = fontMetrics();
  // Every character gets a cell as wide as M, so 56 cells set the line width whatever the font's
  // pitch.
  return QSize(metrics.horizontalAdvance(QLatin1Char('M')) * TMackieDisplay::LineLength, metrics.height());
}

void TMackieLineLabel::paintEvent(QPaintEvent*)
{
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  const QFontMetrics metrics = fontMetrics();
  const int column = metrics.horizontalAdvance(QLatin1Char('M'));
  for (int i = 0; i < FText.size(); ++i) {
    const QChar character = FText.at(i);
    // Each character is centred in its cell, which keeps the columns aligned when the fallback
    // font is proportional. Example: a 4-pixel i in a 10-pixel cell starts 3 pixels into the cell.
    const int x = i * column + (column - metrics.horizontalAdvance(character)) / 2;
    // Drawn at the ascent so the glyph's top meets the widget's top; this method paints no
    // background.
    painter.drawText(x, metrics.ascent(), QString(character));
  }
}

// --- TCustomMackieMonitorWindow --------------------------------------------------------------

TCustomMackieMonitorWindow::TCustomMackieMonitorWindow(TMidiInDeviceList& AMidiInDevices, QWidget* AParent)
    : QWidget(AParent, Qt::Window), FMidiInDevices(AMidiInDevices)
{
  setAutoFillBackground(true);
  FLine1Label = new TMackieLineLabel(this);
  FLine1Label->setObjectName(QStringLiteral("Line1Label"));
  FLine2Label = new TMackieLineLabel(this);
  FLine2Label->setObjectName(QStringLiteral("Line2Label"));
  FLine3Label = new TMackieLineLabel(this);
  FLine3Label->setObjectName(QStringLiteral("Line3Label"));
  FLine3Label->SetText(MackieMonitorLegend());
  // The legend fills its own background so that the swapped colours from SetWindowSetup show.
  FLine3Label->setAutoFillBackground(true);
  // The stored defaults, applied once so that a window that never gets a setup looks right.
  FWindowSetup.CaptionSize = 0xFF;
  SetWindowSetup(TMackieMonitorWindowSetupRec());
}

TCustomMackieMonitorWindow::~TCustomMackieMonitorWindow()
{
  // Unhooks the handler from the device list before the window goes away.
  StopRecording();
}

void TCustomMackieMonitorWindow::UpdateMidiActions(bool AEnabled)
{
  if (!AEnabled) {
    StopRecording();
    return;
  }
  // Registers MessageReceived with the device list, and StopRecording removes the same pairing.
  FMidiInDevices.AddMessageReceivedEvent(
    TMidiInMessageReceivedEvent(this, &TCustomMackieMonitorWindow::MessageReceived));
  FListening = true;
}

void TCustomMackieMonitorWindow::StopRecording()
{
  FMidiInDevices.RemoveMessageReceivedEvent(
    TMidiInMessageReceivedEvent(this, &TCustomMackieMonitorWindow::MessageReceived));
  FListening = false;
}

void TCustomMackieMonitorWindow::MessageReceived(const TMidiInMessage& AMessage)
{
  // Only messages from the chosen device count; with no device, nothing is shown.
  if (!FMidiInDevice || AMessage.MidiInDevice() != FMidiInDevice)
    return;
  // Only long messages can be display messages, so short ones are ignored.
  const auto* message = dynamic_cast<const TLongMidiInMessage*>(&AMessage);
  // A message the input flagged (cut short, overrun) is not a display message we can trust.
  if (!message || message->Invalid())
    return;
  const TDynamicByteArray bytes = message->Bytes();
  HandleExclusiveMessage(bytes);
}

void TCustomMackieMonitorWindow::SetWindowSetup(const TMackieMonitorWindowSetupRec& AWindowSetup)
{
  // Window flags are rebuilt only when stay-on-top or the caption size changes. The colours, font
  // and size below are applied on every call.
  const bool recreate = AWindowSetup.StayOnTop != FStayOnTop || AWindowSetup.CaptionSize != FWindowSetup.CaptionSize;
  FStayOnTop = AWindowSetup.StayOnTop;
  FWindowSetup = AWindowSetup;
  if (recreate) {
    Qt::WindowFlags flags;
    // csNone gives a frameless tool window and csSmall a tool window with a title and a close
    // button. Any other value gets the full title bar.
    switch (AWindowSetup.CaptionSize) {
    case csNone:
      flags = Qt::Tool | Qt::FramelessWindowHint;
      break;
    case csSmall:
      flags = Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
      break;
    default:
      flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
              Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
      break;
    }
    if (FStayOnTop)
      flags |= Qt::WindowStaysOnTopHint;
    if (flags != windowFlags()) {
      // New flags hide the window; it comes back where it was.
      const bool wasVisible = isVisible();
      const QPoint place = pos();
      setWindowFlags(flags);
      move(place);
      if (wasVisible)
        show();
    }
  }

  // Stored colours are resolved against the application palette, so system colours follow it.
  const QPalette base = QGuiApplication::palette();
  const QColor background = MackieColorToQColor(AWindowSetup.BackgroundColor, base);
  const QColor foreground = MackieColorToQColor(AWindowSetup.ForegroundColor, base);
  QPalette windowPalette = palette();
  windowPalette.setColor(QPalette::Window, background);
  windowPalette.setColor(QPalette::WindowText, foreground);
  setPalette(windowPalette);
  const QFont font = MackieMonitorFont(AWindowSetup);
  // The font set on the window reaches the line labels, whose size hints below measure it.
  setFont(font);

  // The legend row swaps the two colours.
  QPalette legendPalette = windowPalette;
  legendPalette.setColor(QPalette::Window, foreground);
  legendPalette.setColor(QPalette::WindowText, background);
  FLine3Label->setPalette(legendPalette);

  // All three rows take the size of one line, 56 cells wide and one font line high, stacked from
  // the top.
  const QSize line = FLine1Label->sizeHint();
  FLine1Label->setGeometry(QRect(QPoint(0, 0), line));
  FLine2Label->setGeometry(QRect(QPoint(0, line.height()), line));
  FLine3Label->setGeometry(QRect(QPoint(0, 2 * line.height()), line));
  FLine3Label->setVisible(AWindowSetup.Legend);
  // The legend's place keeps the background colour when it is hidden.
  setFixedSize(line.width(), 3 * line.height());

  // Without a compositor this does nothing, and says nothing.
  setWindowOpacity(AWindowSetup.AlphaBlend ? AWindowSetup.AlphaBlendValue / 255.0 : 1.0);
}

void TCustomMackieMonitorWindow::DoMouseDown(QMouseEvent* AEvent)
{
  if (AEvent->button() == Qt::RightButton) {
    EditOptions();
    return;
  }
  // Left-button dragging applies only to a window without a title bar.
  if (AEvent->button() != Qt::LeftButton || FWindowSetup.CaptionSize != csNone)
    return;
  // The window manager moves the window when it can; otherwise the window follows the mouse.
  if (windowHandle() && windowHandle()->startSystemMove())
    return;
  FDragging = true;
  // The offset from the frame's corner to the cursor is kept so the window does not jump to the
  // cursor while it is dragged.
  FDragOffset = AEvent->globalPosition().toPoint() - frameGeometry().topLeft();
}

void TCustomMackieMonitorWindow::mousePressEvent(QMouseEvent* AEvent)
{
  DoMouseDown(AEvent);
}

void TCustomMackieMonitorWindow::mouseMoveEvent(QMouseEvent* AEvent)
{
  if (!FDragging)
    return;
  const QPoint place = Snapped(AEvent->globalPosition().toPoint() - FDragOffset);
  // FSnapping tells moveEvent that this move is already snapped.
  FSnapping = true;
  move(place);
  FSnapping = false;
}

void TCustomMackieMonitorWindow::mouseReleaseEvent(QMouseEvent* AEvent)
{
  if (AEvent->button() == Qt::LeftButton)
    FDragging = false;
}

void TCustomMackieMonitorWindow::moveEvent(QMoveEvent* AEvent)
{
  QWidget::moveEvent(AEvent);
  // A move by the window manager (title bar or system move) snaps here; our own moves are
  // snapped already.
  if (FSnapping || FDragging || !isVisible())
    return;
  const QPoint place = Snapped(frameGeometry().topLeft());
  // Moving only when snapping changes the position keeps moveEvent from triggering itself without
  // end.
  if (place == frameGeometry().topLeft())
    return;
  FSnapping = true;
  move(place);
  FSnapping = false;
}

QPoint TCustomMackieMonitorWindow::Snapped(const QPoint& APosition) const
{
  if (!FWindowSetup.ScreenSnap)
    return APosition;
  // Falls back to the primary screen before the window has a screen of its own; with no screen at
  // all, the position is kept.
  const QScreen* place = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!place)
    return APosition;
  // The frame keeps its current size at the proposed corner.
  const QRect frame(APosition, frameGeometry().size());
  return SnapFramePosition(frame, place->availableGeometry(), SnapNeighbours(), FWindowSetup.SnapBuffer);
}

// --- TMackieMonitorWindow --------------------------------------------------------------------

TMackieMonitorWindow::TMackieMonitorWindow(int ATag, TMackieMonitorContext AContext, QWidget* AParent)
    : TCustomMackieMonitorWindow(*AContext.MidiInDevices, AParent), FTag(ATag), FContext(std::move(AContext))
{
  // Names count from 1: tag 0 is MackieMonitor1.
  setObjectName(QStringLiteral("MackieMonitor") + QString::number(ATag + 1));
  // Until SetSetup runs, the caption shows no device.
  setWindowTitle(MackieMonitorCaption(FTag, nullptr));
}

void TMackieMonitorWindow::SetSetup()
{
  const TMackieMonitorSetupRec& record = FContext.SetupRec(FTag);
  FMidiInDevice = static_cast<TMidiInDevice*>(FMidiInDevices.IndexedNameToDevice(record.IndexedMidiInDeviceName));
  // Updates listening and the caption before the look is applied.
  AudioDevicesChanged();
  SetWindowSetup(record.WindowSetup);
}

void TMackieMonitorWindow::AudioDevicesChanged()
{
  // The window listens only to a device that exists and is enabled; otherwise it unhooks.
  UpdateMidiActions(FMidiInDevice && FMidiInDevice->Enabled());
  setWindowTitle(MackieMonitorCaption(FTag, FMidiInDevice));
}

void TMackieMonitorWindow::EditOptions()
{
  // The callback returns true when the setup was changed, and the window then reloads it.
  if (FContext.EditMackieMonitorSetup && FContext.EditMackieMonitorSetup(FTag))
    SetSetup();
}

void TMackieMonitorWindow::HandleExclusiveMessage(const TDynamicByteArray& ABytes)
{
  const TMackieDisplayChange change = FDisplay.HandleExclusiveMessage(ABytes);
  // Only the lines the message reached are redrawn.
  if (change.Line1)
    Line1Label()->SetText(FDisplay.LineText(0));
  if (change.Line2)
    Line2Label()->SetText(FDisplay.LineText(1));
}

std::vector<QRect> TMackieMonitorWindow::SnapNeighbours() const
{
  // Without the callback, the window snaps to the screen edges alone.
  return FContext.OtherFrames ? FContext.OtherFrames(this) : std::vector<QRect>();
}

} // namespace kelvaro
