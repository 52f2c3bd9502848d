/*
 * Keeps a registry of every TBasicWindow in creation order, so BroadcastToWindows can reach the
 * parentless ones newest first while each window hands the event down to its own TBasicWindow
 * children. Both walks copy their targets into QPointers before calling any handler, so a window
 * destroyed along the way is skipped instead of called. The rest scales sizes by font height or
 * screen DPI and wraps showing windows and opening documents.
 */
#include "shell/basic_window.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QSizeGrip>
#include <QStatusBar>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <vector>

namespace kelvaro {

namespace {

// Filled by the constructor and emptied by the destructor, so it holds exactly the windows alive
// now, each once.
std::vector<TBasicWindow*>& AllWindows() // main thread only; in creation order
{
  static std::vector<TBasicWindow*> windows;
  return windows;
}

// AValue * ANumerator / ADenominator, rounded half away from zero.
int MulDiv(int AValue, double ANumerator, double ADenominator)
{
  // For example ScaleByFont(100) with a 16-pixel font gives 100 * 16 / 13 = 123.08, which rounds
  // to 123.
  return static_cast<int>(std::lround(AValue * ANumerator / ADenominator));
}

} // namespace

TBasicWindow::TBasicWindow(QWidget* AParent, Qt::WindowFlags AFlags) : QWidget(AParent, AFlags)
{
  AllWindows().push_back(this);
}

TBasicWindow::~TBasicWindow()
{
  auto& windows = AllWindows();
  windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
}

bool TBasicWindow::CanClose(QObject* /*ASender*/)
{
  return true;
}

void TBasicWindow::HandleEvent(const TMyEvent& /*AEvent*/) {}

void TBasicWindow::HandleBroadcast(const TMyEvent& AEvent)
{
  // Guarded: a handler may destroy windows on the way.
  std::vector<QPointer<TBasicWindow>> targets;
  for (QObject* child : children())
    if (auto* window = qobject_cast<TBasicWindow*>(child))
      targets.emplace_back(window);
  // children() keeps the order in which they became children, so walking it backward reaches the
  // newest first.
  for (auto it = targets.rbegin(); it != targets.rend(); ++it)
    if (*it)
      (*it)->HandleBroadcast(AEvent);
}

int TBasicWindow::ScaleByFont(int AValue) const
{
  return MulDiv(AValue, QFontMetrics(font()).height(), 13);
}

void TBasicWindow::ScaleFormSize()
{
  resize(ScaleByFont(width()), ScaleByFont(height()));
}

void TBasicWindow::ScaleStatusBarPanels(QStatusBar* AStatusBar) const
{
  std::vector<QWidget*> panels;
  for (QObject* child : AStatusBar->children())
    if (auto* widget = qobject_cast<QWidget*>(child); widget && !qobject_cast<QSizeGrip*>(widget))
      panels.push_back(widget);
  // Comparing i + 1 rather than i < size() - 1 leaves the last widget unscaled and does not wrap
  // around when the bar holds no widgets.
  for (size_t i = 0; i + 1 < panels.size(); ++i)
    panels[i]->setMinimumWidth(ScaleByFont(panels[i]->minimumWidth()));
}

void TBasicWindow::closeEvent(QCloseEvent* AEvent)
{
  if (CanClose(this))
    QWidget::closeEvent(AEvent);
  else
    AEvent->ignore();
}

void BroadcastToWindows(QObject* ASender, int AMessage, intptr_t AInfo)
{
  const TMyEvent event{ASender, AMessage, AInfo};
  // Guarded: a handler may create or destroy windows on the way.
  std::vector<QPointer<TBasicWindow>> targets;
  // Child windows are left out here; their parents pass the event on to them.
  for (TBasicWindow* window : AllWindows())
    if (!window->parent())
      targets.emplace_back(window);
  for (auto it = targets.rbegin(); it != targets.rend(); ++it)
    if (*it)
      (*it)->HandleBroadcast(event);
}

int ScaleByDpi(int AValue)
{
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double dpi = screen ? screen->logicalDotsPerInch() : 96.0;
  // A 144-DPI screen turns 10 into 15. Without a primary screen 96 is assumed, so only the floor
  // of 1 applies.
  return std::max(1, MulDiv(AValue, dpi, 96));
}

void ShowRestored(QWidget* AWindow)
{
  if (AWindow->isMinimized())
    AWindow->setWindowState(Qt::WindowNoState);
  AWindow->show();
  AWindow->raise();
  AWindow->activateWindow();
}

bool ShellOpen(const QString& AText)
{
  return QDesktopServices::openUrl(QUrl::fromUserInput(AText));
}

} // namespace kelvaro
