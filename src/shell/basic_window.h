#pragma once

#include <QWidget>
#include <cstdint>

class QStatusBar;

namespace kelvaro {

// The one broadcast code the program sends: the set of enabled MIDI devices changed.
constexpr int MidiDevicesChangedMessage = 24;

// What a broadcast hands to the tool windows. The information value is one integer of
// pointer width; each reader takes the low bits its type needs.
struct TMyEvent {
  QObject* Sender = nullptr;
  int Message = 0;
  intptr_t Info = 0;

  static intptr_t PtrInfo(const void* APtr) { return reinterpret_cast<intptr_t>(APtr); }

  bool InfoBoolean() const { return static_cast<uint8_t>(Info) != 0; }
  uint8_t InfoByte() const { return static_cast<uint8_t>(Info); }
  int16_t InfoSmallInt() const { return static_cast<int16_t>(Info); }
  uint16_t InfoWord() const { return static_cast<uint16_t>(Info); }
  int32_t InfoLongInt() const { return static_cast<int32_t>(Info); }
  int32_t InfoInteger() const { return static_cast<int32_t>(Info); }
  void* InfoPtr() const { return reinterpret_cast<void*>(Info); }
};

// Base of the tool windows. A window without a parent stands for one owned by the
// application: BroadcastToWindows reaches it.
class TBasicWindow : public QWidget {
  Q_OBJECT
public:
  explicit TBasicWindow(QWidget* AParent = nullptr, Qt::WindowFlags AFlags = {});
  ~TBasicWindow() override;

  // Asked before the window closes; false keeps it open.
  virtual bool CanClose(QObject* ASender);
  virtual void HandleEvent(const TMyEvent& AEvent);
  // Passes the event on to the child windows that are TBasicWindow, the last created first.
  virtual void HandleBroadcast(const TMyEvent& AEvent);

  // AValue scaled by the height of the window's font against the 13 pixels the layouts were
  // made for.
  int ScaleByFont(int AValue) const;
  void ScaleFormSize();
  // Scales the minimum width of each widget in the status bar but the last, in the order
  // they were added.
  void ScaleStatusBarPanels(QStatusBar* AStatusBar) const;

protected:
  void closeEvent(QCloseEvent* AEvent) override;
};

// HandleBroadcast of every parentless TBasicWindow, the last created first.
void BroadcastToWindows(QObject* ASender, int AMessage, intptr_t AInfo = 0);

// max(1, AValue scaled from 96 pixels per inch to the screen's).
int ScaleByDpi(int AValue);

// A minimised window is restored to normal first, then shown and brought forward.
void ShowRestored(QWidget* AWindow);

// Opens a document or web address with the desktop's handler; whether that succeeded.
bool ShellOpen(const QString& AText);

} // namespace kelvaro
