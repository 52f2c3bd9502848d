/*
 * Provides three small modal dialogs (hint options, knob mouse options, window list) and an
 * application-wide event filter that times hints itself. HintSettings holds the hint values;
 * THintOptionsDialog writes them on OK, and ShowHintOptions then calls ApplyHintSettings, which
 * installs one THintFilter on the application object and passes it the settings. The filter
 * swallows Qt's own ToolTip events, records the widget under a resting mouse, and sends its own
 * ToolTip event when its wake-up timer fires, then hides the hint by its hide timer.
 * ShowModalAtPlace reopens a dialog where it was last closed. The window list shows visible
 * top-level windows in first-shown order.
 */
#include "shell/small_dialogs.h"

#include "controls/integer_up_down_edit.h"
#include "controls/knob_settings.h"
#include "shell/basic_window.h"
#include "shell/question_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace kelvaro {

namespace {

// Set by ApplyHintSettings and cleared by the filter's destructor, so Installed() never returns a
// destroyed filter.
THintFilter* installedHintFilter = nullptr; // main thread only

// AValue scaled by the height of the widget's font against the 13 pixels the dialogs were
// laid out for.
int ScaledByFont(const QWidget* AWidget, int AValue)
{
  // Example: at a font height of 26 pixels, 66 becomes lround(66 * 26 / 13.0) = 132; at 13 pixels
  // every value stays as written.
  return static_cast<int>(std::lround(AValue * QFontMetrics(AWidget->font()).height() / 13.0));
}

// The number fields keep their designed proportions at any font size.
void SizeNumberField(TIntegerUpDownEdit* AEdit)
{
  AEdit->setFixedSize(ScaledByFont(AEdit, 66), ScaledByFont(AEdit, 22));
}

// OK and Cancel at the right of a row.
QHBoxLayout* OkCancelRow(QPushButton*& AOkButton, QPushButton*& ACancelButton, QDialog* ADialog)
{
  // Both buttons are children of the dialog, which owns and deletes them; the default button takes
  // Enter.
  AOkButton = new QPushButton(QStringLiteral("OK"), ADialog);
  ACancelButton = new QPushButton(QStringLiteral("Cancel"), ADialog);
  AOkButton->setDefault(true);
  // The style's minimum width does not grow with the font.
  for (QPushButton* button : {AOkButton, ACancelButton})
    button->setMinimumWidth(ScaledByFont(button, 75));
  // accept is virtual, so dialogs that override it (hint and mouse options) store their values
  // through this connection.
  QObject::connect(AOkButton, &QPushButton::clicked, ADialog, &QDialog::accept);
  QObject::connect(ACancelButton, &QPushButton::clicked, ADialog, &QDialog::reject);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(AOkButton);
  row->addWidget(ACancelButton);
  return row;
}

// Title bar, system menu and close button only; the fixed-size hint asks Windows for a border that
// cannot be dragged.
constexpr Qt::WindowFlags FixedDialogFlags =
  Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
  Qt::WindowCloseButtonHint;

// The layout fixes the dialog's size: a fixed border.
void FixDialogSize(QDialog* ADialog)
{
  // SetFixedSize keeps the dialog at its layout's size hint, so it cannot be resized but still
  // follows font scaling.
  ADialog->layout()->setSizeConstraint(QLayout::SetFixedSize);
}

// Only visible windows of these window-like types count; pop-ups, tooltips and other types never
// appear in the window list.
bool IsListedWindow(const QWidget* AWidget)
{
  switch (AWidget->windowType()) {
  case Qt::Window:
  case Qt::Dialog:
  case Qt::Sheet:
  case Qt::Drawer:
  case Qt::Tool:
    return AWidget->isVisible();
  default:
    return false;
  }
}

} // namespace

// --- Place memory ---------------------------------------------------------------------------

bool ShowModalAtPlace(QDialog& ADialog, TRememberedPlace& APlace)
{
  // Polishing and activating the layout first gives the dialog its final size before it is moved
  // to the remembered corner.
  if (APlace.Defined) {
    ADialog.ensurePolished();
    if (QLayout* layout = ADialog.layout())
      layout->activate();
    ADialog.move(APlace.Left, APlace.Top);
  } else {
    CentreOnScreen(&ADialog);
  }
  const int result = ADialog.exec();
  // Recorded whatever the result, so a cancelled dialog also reopens where it was left.
  APlace = {true, ADialog.x(), ADialog.y()};
  return result == QDialog::Accepted;
}

TRememberedPlace& HintOptionsPlace()
{
  // A function-local static: one place for the whole run, shared by every showing of the hint
  // options dialog.
  static TRememberedPlace place;
  return place;
}

TRememberedPlace& MouseOptionsPlace()
{
  static TRememberedPlace place;
  return place;
}

// --- Hint settings --------------------------------------------------------------------------

THintSettings& HintSettings()
{
  static THintSettings settings;
  return settings;
}

// Copies the timings of an installed filter when there is one, else takes defaults; HintMaxWidth
// is left as it is in both branches.
void InitHintSettingsFromApplication()
{
  THintSettings& settings = HintSettings();
  if (const THintFilter* filter = THintFilter::Installed()) {
    settings.ShowHint = filter->Settings().ShowHint;
    settings.HintPause = filter->Settings().HintPause;
    settings.HintHidePause = filter->Settings().HintHidePause;
    settings.HintShortPause = filter->Settings().HintShortPause;
    return;
  }
  settings.ShowHint = true;
  settings.HintPause = THintSettings::HintPauseDefault;
  // Only a QApplication has a style; under a bare QCoreApplication the pause stays
  // HintPauseDefault. The style's delay is clamped into HintPauseMin..HintPauseMax.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()))
    settings.HintPause = std::clamp(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay),
                                    THintSettings::HintPauseMin, THintSettings::HintPauseMax);
  settings.HintHidePause = THintSettings::HintHidePauseDefault;
  settings.HintShortPause = THintSettings::HintShortPauseDefault;
}

void ApplyHintSettings()
{
  // The first call creates and installs the filter; later calls only hand it the current settings.
  if (!THintFilter::Installed()) {
    QCoreApplication* application = QCoreApplication::instance();
    // Without an application object nothing is installed; the settings wait in HintSettings for a
    // later call.
    if (!application)
      return;
    // Owned by the application object; it unregisters itself when destroyed.
    auto* filter = new THintFilter(application);
    application->installEventFilter(filter);
    installedHintFilter = filter;
  }
  installedHintFilter->Apply(HintSettings());
}

// Both timers are single-shot: the wake-up timer fires once per mouse rest, the hide timer once
// per shown hint.
THintFilter::THintFilter(QObject* AParent) : QObject(AParent)
{
  FWakeUpTimer = new QTimer(this);
  FWakeUpTimer->setSingleShot(true);
  connect(FWakeUpTimer, &QTimer::timeout, this, &THintFilter::WakeUp);
  FHideTimer = new QTimer(this);
  FHideTimer->setSingleShot(true);
  connect(FHideTimer, &QTimer::timeout, this, &THintFilter::HideHint);
}

THintFilter::~THintFilter()
{
  if (installedHintFilter == this)
    installedHintFilter = nullptr;
}

THintFilter* THintFilter::Installed()
{
  return installedHintFilter;
}

void THintFilter::Apply(const THintSettings& ASettings)
{
  FSettings = ASettings;
  // Switching hints off, or a duration of zero or less, stops both timers and hides any hint
  // showing now.
  if (!FSettings.ShowHint || FSettings.HintHidePause <= 0) {
    FWakeUpTimer->stop();
    FHideTimer->stop();
    QToolTip::hideText();
  }
}

void THintFilter::WakeUp()
{
  QWidget* widget = FTipWidget;
  if (!widget || !FSettings.ShowHint || FSettings.HintHidePause <= 0)
    return;
  // As Qt does: hints show in the active window and the windows it owns, or where asked for.
  const QWidget* window = widget->window();
  // Climbs from the widget's window through the windows of its parents: a tool window owned by the
  // active main window shows hints even when not active itself.
  bool show = window->testAttribute(Qt::WA_AlwaysShowToolTips);
  while (window && !show) {
    show = window->isActiveWindow();
    window = window->parentWidget() ? window->parentWidget()->window() : nullptr;
  }
  if (!show)
    return;

  // Carries the positions recorded at the last mouse move, not where the cursor is now.
  QHelpEvent event(QEvent::ToolTip, FTipPos, FTipGlobalPos);
  // Lets this one ToolTip event pass eventFilter; the guard below resets the flag and restores
  // lent durations whichever way the function leaves.
  FDelivering = true;
  struct TEndDelivery {
    THintFilter* Filter;
    ~TEndDelivery()
    {
      Filter->FDelivering = false;
      // A lender that was destroyed during delivery is skipped, so only living widgets get their
      // duration back.
      for (auto& [lender, duration] : Filter->FLentDurations)
        if (lender)
          lender->setToolTipDuration(duration);
      Filter->FLentDurations.clear();
    }
  } endDelivery{this};
  QCoreApplication::sendEvent(widget, &event);
  // The hide timer starts only when a hint actually showed; a widget with no tooltip text shows
  // nothing.
  if (QToolTip::isVisible())
    RestartHideTimer();
}

void THintFilter::HideHint()
{
  FHideTimer->stop();
  QToolTip::hideText();
}

void THintFilter::RestartHideTimer()
{
  FHideTimer->start(FSettings.HintHidePause);
}

void THintFilter::FitTipLabel(QLabel* ALabel)
{
  const int maxWidth = FSettings.HintMaxWidth;
  // Labels within the maximum width are left alone; wider ones wrap to it and take the height that
  // width needs, or keep their height when heightForWidth gives none.
  if (ALabel->width() <= maxWidth)
    return;
  // resize() raises a Resize event on this label; the flag stops eventFilter from fitting it again
  // inside this call.
  FFitting = true;
  ALabel->setWordWrap(true);
  const int height = ALabel->heightForWidth(maxWidth);
  ALabel->resize(maxWidth, height > 0 ? height : ALabel->height());
  // Taller now: keep it on its screen.
  if (const QScreen* screen = ALabel->screen()) {
    const QRect area = screen->availableGeometry();
    const QRect tip = ALabel->geometry();
    // Example: area bottom 1079, label height 200 reaching below it: top becomes 1079 - 200 + 1 =
    // 880; the max keeps a label taller than the area at its top.
    if (tip.bottom() > area.bottom())
      ALabel->move(tip.left(), std::max(area.top(), area.bottom() - tip.height() + 1));
  }
  FFitting = false;
}

bool THintFilter::eventFilter(QObject* AWatched, QEvent* AEvent)
{
  switch (AEvent->type()) {
  case QEvent::ToolTip:
    // Qt's own timing says nothing here; only the events of WakeUp pass.
    if (!FDelivering)
      return true;
    // A duration of zero or less leaves the time to Qt; such widgets lend it HintHidePause for
    // this one delivery, while widgets with their own positive duration keep it.
    if (auto* widget = qobject_cast<QWidget*>(AWatched);
        widget && widget->toolTipDuration() <= 0 && !widget->toolTip().isEmpty()) {
      FLentDurations.emplace_back(widget, widget->toolTipDuration());
      widget->setToolTipDuration(FSettings.HintHidePause);
    }
    break;
  case QEvent::MouseMove: {
    auto* widget = qobject_cast<QWidget*>(AWatched);
    const auto* mouse = static_cast<QMouseEvent*>(AEvent);
    // A move with a button held starts no hint and keeps the previous record.
    if (!widget || mouse->buttons() != Qt::NoButton)
      break;
    const QPoint pos = mouse->position().toPoint();
    const QPoint globalPos = mouse->globalPosition().toPoint();
    // Qt hands an unaccepted move on to the parents: the widget under the mouse keeps it.
    if (FTipWidget && FTipWidget != widget && widget->isAncestorOf(FTipWidget) && globalPos == FTipGlobalPos)
      break;
    // A move outside the widget's own rectangle, as while the mouse is grabbed, is not recorded.
    if (!widget->rect().contains(pos))
      break;
    FTipWidget = widget;
    FTipPos = pos;
    FTipGlobalPos = globalPos;
    // Every move restarts the timer, so a hint appears only after the mouse rests; while one is
    // showing, the shorter pause lets the next follow quickly.
    if (FSettings.ShowHint && FSettings.HintHidePause > 0)
      FWakeUpTimer->start(QToolTip::isVisible() ? FSettings.HintShortPause : FSettings.HintPause);
    break;
  }
  case QEvent::Leave:
  case QEvent::KeyPress:
  case QEvent::KeyRelease:
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonRelease:
  case QEvent::MouseButtonDblClick:
  case QEvent::Wheel:
  case QEvent::ActivationChange:
    // These cancel a pending hint only; a hint already showing stays until its hide timer or Qt
    // hides it.
    FWakeUpTimer->stop();
    break;
  case QEvent::Show:
  case QEvent::Resize:
    // Qt's hint is a QLabel of window type ToolTip, and this filter sees its events because it is
    // installed on the application; the duration is counted from each Show.
    if (auto* label = qobject_cast<QLabel*>(AWatched); label && label->windowType() == Qt::ToolTip && !FFitting) {
      FitTipLabel(label);
      if (AEvent->type() == QEvent::Show)
        RestartHideTimer();
    }
    break;
  default:
    break;
  }
  return false;
}

// --- Hint options ---------------------------------------------------------------------------

THintOptionsDialog::THintOptionsDialog(QWidget* AParent) : QDialog(AParent, FixedDialogFlags)
{
  setWindowTitle(QStringLiteral("Hint options"));
  const THintSettings& settings = HintSettings();

  FShowHint = new QCheckBox(QStringLiteral("&Show hints"), this);
  FShowHint->setChecked(settings.ShowHint);

  // One row each: caption, range, up-down step and the starting value from HintSettings.
  struct TField {
    const char* Caption;
    int32_t Min;
    int32_t Max;
    int32_t Step;
    int32_t Value;
  };
  const TField fields[4] = {
    {"&Pause before showing hint (msec)", THintSettings::HintPauseMin, THintSettings::HintPauseMax, 100,
     settings.HintPause},
    {"&Duration of hint (msec)", THintSettings::HintHidePauseMin, THintSettings::HintHidePauseMax, 100,
     settings.HintHidePause},
    {"Pause before &next hint (msec)", THintSettings::HintShortPauseMin, THintSettings::HintShortPauseMax, 10,
     settings.HintShortPause},
    {"&Maximum width (pixels)", THintSettings::HintMaxWidthMin, THintSettings::HintMaxWidthMax, 50,
     settings.HintMaxWidth},
  };
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(ScaledByFont(this, 12));
  for (int i = 0; i < 4; ++i) {
    FLabels[i] = new QLabel(QString::fromLatin1(fields[i].Caption), this);
    FEdits[i] = new TIntegerUpDownEdit(this);
    FEdits[i]->SetIncrement(fields[i].Step);
    FEdits[i]->ChangeAll(fields[i].Min, fields[i].Max, 0, nullptr, fields[i].Value);
    SizeNumberField(FEdits[i]);
    // The buddy is the inner edit, so the caption's accelerator puts focus in the text field.
    FLabels[i]->setBuddy(FEdits[i]->Edit());
    grid->addWidget(FLabels[i], i, 0);
    grid->addWidget(FEdits[i], i, 1);
  }

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FShowHint);
  layout->addLayout(grid);
  layout->addSpacing(ScaledByFont(this, 6));
  layout->addLayout(OkCancelRow(FOkButton, FCancelButton, this));
  FixDialogSize(this);

  connect(FShowHint, &QCheckBox::toggled, this, &THintOptionsDialog::UpdateEnabled);
  // Run once so the fields start enabled or disabled to match the check box.
  UpdateEnabled();
}

void THintOptionsDialog::accept()
{
  // Disabled fields keep their values, and those are stored too.
  THintSettings& settings = HintSettings();
  settings.ShowHint = FShowHint->isChecked();
  // Each edit was limited to its THintSettings range of int32_t values, so the casts keep the
  // value.
  settings.HintPause = static_cast<int32_t>(PauseEdit()->Value());
  settings.HintHidePause = static_cast<int32_t>(HidePauseEdit()->Value());
  settings.HintShortPause = static_cast<int32_t>(ShortPauseEdit()->Value());
  settings.HintMaxWidth = static_cast<int32_t>(MaxWidthEdit()->Value());
  QDialog::accept();
}

void THintOptionsDialog::UpdateEnabled()
{
  const bool enabled = FShowHint->isChecked();
  for (int i = 0; i < 4; ++i) {
    FLabels[i]->setEnabled(enabled);
    FEdits[i]->setEnabled(enabled);
  }
}

// The settings reach the filter only on OK; the remembered place is updated either way.
bool ShowHintOptions()
{
  THintOptionsDialog dialog;
  if (!ShowModalAtPlace(dialog, HintOptionsPlace()))
    return false;
  ApplyHintSettings();
  return true;
}

// --- Mouse options for knobs ----------------------------------------------------------------

TMouseOptionsDialog::TMouseOptionsDialog(QWidget* AParent) : QDialog(AParent, FixedDialogFlags)
{
  setWindowTitle(QStringLiteral("Mouse options for knobs"));
  const TKnobSettings& settings = KnobSettings();

  auto* modeBox = new QGroupBox(QStringLiteral("&Edit mode"), this);
  auto* modeLayout = new QVBoxLayout(modeBox);
  const QStringList captions = KnobMouseModeCaptions();
  // The three buttons share one group box, so only one can be checked; a button's index is its
  // mode number.
  for (int mode = 0; mode < 3; ++mode) {
    FModeButtons[mode] = new QRadioButton(captions[mode], modeBox);
    modeLayout->addWidget(FModeButtons[mode]);
  }
  // A stored mode above MouseModeMax checks the button at MouseModeMax instead.
  FModeButtons[std::min<int>(settings.MouseMode, TKnobSettings::MouseModeMax)]->setChecked(true);

  FPixelLabel = new QLabel(KnobPixelRangeCaption(), this);
  FPixelEdit = new TIntegerUpDownEdit(this);
  FPixelEdit->ChangeAll(TKnobSettings::MousePixelsMin, TKnobSettings::MousePixelsMax, 0, nullptr,
                        settings.MousePixels);
  SizeNumberField(FPixelEdit);
  FPixelLabel->setBuddy(FPixelEdit->Edit());
  auto* pixelRow = new QHBoxLayout;
  pixelRow->addWidget(FPixelLabel);
  pixelRow->addWidget(FPixelEdit);
  pixelRow->addStretch();

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(modeBox);
  layout->addLayout(pixelRow);
  layout->addSpacing(ScaledByFont(this, 6));
  layout->addLayout(OkCancelRow(FOkButton, FCancelButton, this));
  FixDialogSize(this);
  for (QRadioButton* button : FModeButtons)
    connect(button, &QRadioButton::toggled, this, &TMouseOptionsDialog::UpdateEnabled);
  UpdateEnabled();
}

// The index of the checked button; kmmCircular when none is checked.
int TMouseOptionsDialog::Mode() const
{
  for (int mode = 0; mode < 3; ++mode)
    if (FModeButtons[mode]->isChecked())
      return mode;
  return kmmCircular;
}

void TMouseOptionsDialog::UpdateEnabled()
{
  // The pixel distance is disabled in circular mode only.
  const bool enabled = Mode() != kmmCircular;
  FPixelLabel->setEnabled(enabled);
  FPixelEdit->setEnabled(enabled);
}

void TMouseOptionsDialog::accept()
{
  TKnobSettings& settings = KnobSettings();
  settings.MouseMode = static_cast<uint8_t>(Mode());
  settings.MousePixels = static_cast<uint16_t>(FPixelEdit->Value());
  QDialog::accept();
}

bool ShowMouseOptions()
{
  TMouseOptionsDialog dialog;
  return ShowModalAtPlace(dialog, MouseOptionsPlace());
}

// --- Window list ----------------------------------------------------------------------------

void MakeFullyVisible(QWidget* AWindow)
{
  // The frame includes title bar and border, so the whole window is brought inside the screen's
  // available area.
  const QRect frame = AWindow->frameGeometry();
  // The screen under the frame's centre, else the window's own screen when the centre is on no
  // screen.
  const QScreen* screen = QGuiApplication::screenAt(frame.center());
  if (!screen)
    screen = AWindow->screen();
  if (!screen)
    return;
  const QRect area = screen->availableGeometry();
  int left = frame.left();
  int top = frame.top();
  // Right edge first, then left: a window wider than the area ends with its left edge at the
  // area's left. Example: area 0..1919, frame 400 wide at left 1800: left = 1919 - 400 + 1 = 1520.
  if (frame.right() > area.right())
    left = area.right() - frame.width() + 1;
  if (left < area.left())
    left = area.left();
  if (frame.bottom() > area.bottom())
    top = area.bottom() - frame.height() + 1;
  if (top < area.top())
    top = area.top();
  if (left != frame.left() || top != frame.top())
    AWindow->move(left, top);
}

TWindowListDialog::TWindowListDialog(QWidget* AParent) : QDialog(AParent, FixedDialogFlags)
{
  setWindowTitle(QStringLiteral("Window list"));
  QWidget* active = QApplication::activeWindow();

  // The application's order of windows: as they were first shown.
  const QWindowList order = QGuiApplication::topLevelWindows();
  std::vector<std::pair<qsizetype, QWidget*>> found;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget == this || !IsListedWindow(widget))
      continue;
    const QWindow* handle = widget->windowHandle();
    // A window without a native handle, or not in the list, ranks after all others; the stable
    // sort keeps such windows in topLevelWidgets order.
    const qsizetype rank = handle ? order.indexOf(handle) : order.size();
    found.emplace_back(rank < 0 ? order.size() : rank, widget);
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& AOne, const auto& AOther) { return AOne.first < AOther.first; });

  auto* caption = new QLabel(QStringLiteral("&Windows"), this);
  FList = new QListWidget(this);
  caption->setBuddy(FList);
  FList->setMinimumSize(ScaledByFont(this, 260), ScaledByFont(this, 160));
  for (const auto& [rank, widget] : found) {
    FList->addItem(widget->windowTitle());
    // FWindows runs parallel to the list rows; its pointers become null when a window is destroyed
    // while the dialog is open.
    FWindows.emplace_back(widget);
    // The window active before the dialog opened is preselected; when it is not listed no row is
    // current and Select stays disabled.
    if (widget == active)
      FList->setCurrentRow(FList->count() - 1);
  }

  FThisVisibleButton = new QPushButton(QStringLiteral("Make &this window fully visible"), this);
  FAllVisibleButton = new QPushButton(QStringLiteral("Make &all windows fully visible"), this);
  FSelectButton = new QPushButton(QStringLiteral("&Select"), this);
  FCancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  // Cancel is the default, so Enter alone never switches windows.
  FCancelButton->setDefault(true);
  connect(FThisVisibleButton, &QPushButton::clicked, this, &TWindowListDialog::MakeSelectedFullyVisible);
  connect(FAllVisibleButton, &QPushButton::clicked, this, &TWindowListDialog::MakeAllFullyVisible);
  connect(FSelectButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(FCancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(FList, &QListWidget::currentRowChanged, this, &TWindowListDialog::UpdateButtons);

  auto* buttons = new QVBoxLayout;
  buttons->addWidget(FThisVisibleButton);
  buttons->addWidget(FAllVisibleButton);
  buttons->addStretch();
  buttons->addWidget(FSelectButton);
  buttons->addWidget(FCancelButton);

  auto* grid = new QGridLayout(this);
  grid->addWidget(caption, 0, 0);
  grid->addWidget(FList, 1, 0);
  grid->addLayout(buttons, 1, 1);
  FixDialogSize(this);
  FList->setFocus();
  UpdateButtons();
}

QWidget* TWindowListDialog::SelectedWindow() const
{
  const int row = FList->currentRow();
  // A row whose window was destroyed gives nullptr.
  return row >= 0 && row < static_cast<int>(FWindows.size()) ? FWindows[row].data() : nullptr;
}

void TWindowListDialog::UpdateButtons()
{
  const bool any = !FWindows.empty();
  FThisVisibleButton->setEnabled(any);
  FAllVisibleButton->setEnabled(any);
  const QWidget* selected = SelectedWindow();
  // Select needs a living, enabled window, so a window disabled by a modal dialog cannot be
  // chosen; the two visibility buttons need only a listed window.
  FSelectButton->setEnabled(any && selected && selected->isEnabled());
}

void TWindowListDialog::MakeSelectedFullyVisible()
{
  if (QWidget* window = SelectedWindow())
    MakeFullyVisible(window);
}

void TWindowListDialog::MakeAllFullyVisible()
{
  for (const QPointer<QWidget>& window : FWindows)
    if (window)
      MakeFullyVisible(window);
}

bool ShowWindowList()
{
  TWindowListDialog dialog;
  // Unlike the options dialogs, the window list is centred each time and its place is not
  // remembered.
  CentreOnScreen(&dialog);
  if (dialog.exec() != QDialog::Accepted)
    return false;
  // Shown once the dialog is gone, so that the window keeps the activation.
  if (QWidget* window = dialog.SelectedWindow())
    ShowRestored(window);
  return true;
}

} // namespace kelvaro
