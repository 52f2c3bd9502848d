#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTimer;

namespace kelvaro {

class TIntegerUpDownEdit;

// --- Place memory ---------------------------------------------------------------------------

// Where a dialog was last closed, kept for the run (not across runs).
struct TRememberedPlace {
  bool Defined = false;
  int Left = 0;
  int Top = 0;
};

// Shows ADialog modally: at APlace when it is defined (keeping its size), else centred on the
// screen. Afterwards APlace holds the dialog's left and top, whatever closed it. True when
// the dialog was closed with OK.
bool ShowModalAtPlace(QDialog& ADialog, TRememberedPlace& APlace);

template <class TDialogClass>
bool ShowModalAtPlace(TRememberedPlace& APlace)
{
  TDialogClass dialog;
  return ShowModalAtPlace(dialog, APlace);
}

// The places of the hint options and of the mouse options.
TRememberedPlace& HintOptionsPlace();
TRememberedPlace& MouseOptionsPlace();

// --- Hint settings --------------------------------------------------------------------------

// The program-wide hint settings; the standard setup stores them under the keys below.
struct THintSettings {
  static constexpr int32_t HintPauseMin = 0;        // milliseconds
  static constexpr int32_t HintPauseMax = 10000;
  static constexpr int32_t HintHidePauseMin = 0;    // milliseconds
  static constexpr int32_t HintHidePauseMax = 100000;
  static constexpr int32_t HintShortPauseMin = 0;   // milliseconds
  static constexpr int32_t HintShortPauseMax = 1000;
  static constexpr int32_t HintMaxWidthMin = 100;   // pixels
  static constexpr int32_t HintMaxWidthMax = 1000;
  static constexpr int32_t HintMaxWidthDefault = 500;

  // Qt's own behaviour where the style says nothing: a tool tip wakes up after 700 ms, stays
  // 10 seconds, and follows a showing one after 20 ms.
  static constexpr int32_t HintPauseDefault = 700;
  static constexpr int32_t HintHidePauseDefault = 10000;
  static constexpr int32_t HintShortPauseDefault = 20;

  bool ShowHint = true;
  int32_t HintPause = HintPauseDefault;           // rest of the mouse before a hint shows
  int32_t HintHidePause = HintHidePauseDefault;   // how long a hint stays; 0 shows none
  int32_t HintShortPause = HintShortPauseDefault; // rest before the next hint while one shows
  int32_t HintMaxWidth = HintMaxWidthDefault;     // wider hints are wrapped

  bool operator==(const THintSettings&) const = default;
};

inline const QString ShowHintKey = QStringLiteral("ShowHint");
inline const QString HintPauseKey = QStringLiteral("HintPause");
inline const QString HintHidePauseKey = QStringLiteral("HintHidePause");
inline const QString HintShortPauseKey = QStringLiteral("HintShortPause");
inline const QString HintMaxWidthKey = QStringLiteral("HintMaxWidth");

// The one record of the run.
THintSettings& HintSettings();

// The first four fields from the application: what was last applied, or else Qt's behaviour
// (the style's wake-up delay). The maximum width stays.
void InitHintSettingsFromApplication();

// Hands HintSettings() to the application's hint filter, installing the filter on first use.
void ApplyHintSettings();

// Decides when the application's tool tips show, for how long and how wide. Installed on the
// application object, it takes over Qt's own timing: Qt's tool tip events are swallowed, and
// its own timer sends them instead after the mouse has rested for the pause. Hints that a
// widget shows with Qt's default duration get the settings' duration; every hint is hidden
// after it at the latest. A hint wider than the maximum width is wrapped.
class THintFilter : public QObject {
  Q_OBJECT
public:
  explicit THintFilter(QObject* AParent = nullptr);
  ~THintFilter() override;

  // The filter of the application object; nullptr before ApplyHintSettings.
  static THintFilter* Installed();

  void Apply(const THintSettings& ASettings);
  const THintSettings& Settings() const { return FSettings; }

  // Runs when the mouse has rested: the tool tip event to the widget under it.
  void WakeUp();
  // Runs when a hint has stayed for its duration.
  void HideHint();

  QTimer* WakeUpTimer() const { return FWakeUpTimer; }
  QTimer* HideTimer() const { return FHideTimer; }

  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
  void RestartHideTimer();
  void FitTipLabel(QLabel* ALabel);

  THintSettings FSettings;
  QTimer* FWakeUpTimer; // child
  QTimer* FHideTimer;   // child
  QPointer<QWidget> FTipWidget;
  QPoint FTipPos;
  QPoint FTipGlobalPos;
  bool FDelivering = false;
  bool FFitting = false;
  // Widgets whose duration was lent the settings' for one delivery, with their own.
  std::vector<std::pair<QPointer<QWidget>, int>> FLentDurations;
};

// --- Hint options ---------------------------------------------------------------------------

// Loaded from HintSettings(); OK writes the fields back (the caller applies them).
class THintOptionsDialog : public QDialog {
  Q_OBJECT
public:
  explicit THintOptionsDialog(QWidget* AParent = nullptr);

  void accept() override;

  QCheckBox* ShowHintCheckBox() const { return FShowHint; }
  TIntegerUpDownEdit* PauseEdit() const { return FEdits[0]; }
  TIntegerUpDownEdit* HidePauseEdit() const { return FEdits[1]; }
  TIntegerUpDownEdit* ShortPauseEdit() const { return FEdits[2]; }
  TIntegerUpDownEdit* MaxWidthEdit() const { return FEdits[3]; }
  QLabel* EditLabel(int AIndex) const { return FLabels[AIndex]; }
  QPushButton* OkButton() const { return FOkButton; }
  QPushButton* CancelButton() const { return FCancelButton; }

private:
  void UpdateEnabled();

  QCheckBox* FShowHint = nullptr;        // child
  QLabel* FLabels[4] = {};               // children
  TIntegerUpDownEdit* FEdits[4] = {};    // children
  QPushButton* FOkButton = nullptr;      // child
  QPushButton* FCancelButton = nullptr;  // child
};

// The hint options at their place; on OK the settings are written and applied. True on OK.
bool ShowHintOptions();

// --- Mouse options for knobs ----------------------------------------------------------------

// Loaded from KnobSettings(); OK writes them back.
class TMouseOptionsDialog : public QDialog {
  Q_OBJECT
public:
  explicit TMouseOptionsDialog(QWidget* AParent = nullptr);

  void accept() override;

  QRadioButton* ModeButton(int AMode) const { return FModeButtons[AMode]; }
  QLabel* PixelLabel() const { return FPixelLabel; }
  TIntegerUpDownEdit* PixelEdit() const { return FPixelEdit; }
  QPushButton* OkButton() const { return FOkButton; }
  QPushButton* CancelButton() const { return FCancelButton; }

private:
  int Mode() const;
  void UpdateEnabled();

  QRadioButton* FModeButtons[3] = {};    // children
  QLabel* FPixelLabel = nullptr;         // child
  TIntegerUpDownEdit* FPixelEdit = nullptr; // child
  QPushButton* FOkButton = nullptr;      // child
  QPushButton* FCancelButton = nullptr;  // child
};

// True on OK.
bool ShowMouseOptions();

// --- Window list ----------------------------------------------------------------------------

// Moves a top-level window so that its frame lies completely in the available area of the
// screen it is mostly on. A window larger than the area keeps its left and top edges on it.
void MakeFullyVisible(QWidget* AWindow);

// The visible top-level windows of the application (but itself) in the application's order,
// which is the order they were first shown; the window that was active when the dialog was
// made is selected.
class TWindowListDialog : public QDialog {
  Q_OBJECT
public:
  explicit TWindowListDialog(QWidget* AParent = nullptr);

  // The listed windows, in list order; an entry of a window destroyed meanwhile is null.
  const std::vector<QPointer<QWidget>>& Windows() const { return FWindows; }
  // nullptr without a selection.
  QWidget* SelectedWindow() const;

  QListWidget* WindowList() const { return FList; }
  QPushButton* ThisVisibleButton() const { return FThisVisibleButton; }
  QPushButton* AllVisibleButton() const { return FAllVisibleButton; }
  QPushButton* SelectButton() const { return FSelectButton; }
  QPushButton* CancelButton() const { return FCancelButton; }

private:
  void UpdateButtons();
  void MakeSelectedFullyVisible();
  void MakeAllFullyVisible();

  std::vector<QPointer<QWidget>> FWindows;
  QListWidget* FList = nullptr;               // child
  QPushButton* FThisVisibleButton = nullptr;  // child
  QPushButton* FAllVisibleButton = nullptr;   // child
  QPushButton* FSelectButton = nullptr;       // child
  QPushButton* FCancelButton = nullptr;       // child
};

// "&Select" shows the chosen window (restored, shown, brought forward). True then.
bool ShowWindowList();

} // namespace kelvaro
