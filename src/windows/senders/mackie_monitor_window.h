#pragma once

// The Mackie monitors: small fixed-size windows that mirror the two display lines a control
// surface host sends to one MIDI input, with an optional legend of the eight strips. They only
// listen. Main thread only: received messages arrive through the input list's dispatch.

#include "windows/senders/mackie_display.h"
#include "windows/senders/mackie_monitor_setup.h"

#include <QPoint>
#include <QWidget>

#include <functional>

class QLabel;

namespace kelvaro {

class TLongMidiInMessage;
class TMidiInDevice;
class TMidiInDeviceList;
class TMidiInMessage;

// One display line, drawn in fixed columns of the widest character's width, so that text of
// any font lines up with the legend. Plain text only.
class TMackieLineLabel : public QWidget {
  Q_OBJECT
public:
  explicit TMackieLineLabel(QWidget* AParent = nullptr);

  QString Text() const { return FText; }
  void SetText(const QString& AText);
  // Column width and line height of the widget's font; the size is 56 columns by one line.
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* AEvent) override;

private:
  QString FText;
};

class TCustomMackieMonitorWindow : public QWidget {
  Q_OBJECT
public:
  // AMidiInDevices (not owned) dispatches the received messages.
  explicit TCustomMackieMonitorWindow(TMidiInDeviceList& AMidiInDevices, QWidget* AParent = nullptr);
  ~TCustomMackieMonitorWindow() override;

  // True registers the message handler (once); false removes it.
  void UpdateMidiActions(bool AEnabled);
  void StopRecording();
  // Border, stay on top, font, colours, legend, client size, opacity and snapping. A visible
  // window stays visible and where it was.
  void SetWindowSetup(const TMackieMonitorWindowSetupRec& AWindowSetup);

  virtual void HandleExclusiveMessage(const TDynamicByteArray& ABytes) = 0;
  virtual void EditOptions() = 0;

  TMackieLineLabel* Line1Label() const { return FLine1Label; }
  TMackieLineLabel* Line2Label() const { return FLine2Label; }
  TMackieLineLabel* Line3Label() const { return FLine3Label; }
  const TMackieDisplay& Display() const { return FDisplay; }
  TMidiInDevice* MidiInDevice() const { return FMidiInDevice; }
  bool StayOnTop() const { return FStayOnTop; }
  const TMackieMonitorWindowSetupRec& WindowSetup() const { return FWindowSetup; }
  bool Listening() const { return FListening; }
  // True while a drag moves the window by itself (no window manager took it over).
  bool ManualDragging() const { return FDragging; }

  // The message-received handler: System Exclusive messages of FMidiInDevice only.
  void MessageReceived(const TMidiInMessage& AMessage);

protected:
  // Left button without a title bar: move the window; right button: the options.
  void DoMouseDown(QMouseEvent* AEvent);
  void mousePressEvent(QMouseEvent* AEvent) override;
  void mouseMoveEvent(QMouseEvent* AEvent) override;
  void mouseReleaseEvent(QMouseEvent* AEvent) override;
  void moveEvent(QMoveEvent* AEvent) override;
  // Frames of other windows the monitor snaps beside.
  virtual std::vector<QRect> SnapNeighbours() const { return {}; }

  TMidiInDeviceList& FMidiInDevices;
  TMidiInDevice* FMidiInDevice = nullptr;
  TMackieDisplay FDisplay; // the whole display, both lines

private:
  // Where the frame should go when snapping applies; APosition when it does not.
  QPoint Snapped(const QPoint& APosition) const;

  TMackieLineLabel* FLine1Label = nullptr;
  TMackieLineLabel* FLine2Label = nullptr;
  TMackieLineLabel* FLine3Label = nullptr;
  TMackieMonitorWindowSetupRec FWindowSetup;
  bool FStayOnTop = false;
  bool FListening = false;
  bool FDragging = false;
  bool FSnapping = false; // a move of our own is under way
  QPoint FDragOffset;     // cursor position in the frame while dragging
};

// What a monitor reaches of the program: its setup record and the options editing. The
// program's main window fills it; tests give their own.
struct TMackieMonitorContext {
  TMidiInDeviceList* MidiInDevices = nullptr;
  std::function<TMackieMonitorSetupRec&(int AIndex)> SetupRec;
  // Runs the options dialog on the record of AIndex; true when confirmed.
  std::function<bool(int AIndex)> EditMackieMonitorSetup;
  // The other monitors' frames, for snapping beside them.
  std::function<std::vector<QRect>(const QWidget* AExcept)> OtherFrames;
};

class TMackieMonitorWindow : public TCustomMackieMonitorWindow {
  Q_OBJECT
public:
  // ATag 0..3 is the monitor's index.
  TMackieMonitorWindow(int ATag, TMackieMonitorContext AContext, QWidget* AParent = nullptr);

  int Tag() const { return FTag; }
  // Device from the record, AudioDevicesChanged, then the record's window setup.
  void SetSetup();
  // Listens exactly when the device exists and is enabled; the caption names it.
  void AudioDevicesChanged();
  void EditOptions() override;
  void HandleExclusiveMessage(const TDynamicByteArray& ABytes) override;
  const TMackieMonitorContext& Context() const { return FContext; }

protected:
  std::vector<QRect> SnapNeighbours() const override;

private:
  int FTag;
  TMackieMonitorContext FContext;
};

} // namespace kelvaro
