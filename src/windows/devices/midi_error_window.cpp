/*
 * Collects MIDI errors in a read-only log window that serves as the application's exception
 * handler for as long as it exists. HandleException sends exceptions deriving from EMidi to
 * ShowMidiErrorMessage, which trims the lines, brings the window up, appends the message and
 * repaints the memo through ShowLines; any other exception goes to the handler that was replaced.
 * In the fatal mode the window is shown again as application-modal, and a local QEventLoop runs
 * until a hide ends it. A hide that is not spontaneous clears the log, except while ShowModal
 * hides the window to change its modality.
 */
#include "windows/devices/midi_error_window.h"

#include "midi/midi_messages.h"
#include "shell/errors.h"

#include <QEventLoop>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QVBoxLayout>

namespace kelvaro {

TMidiErrorWindow::TMidiErrorWindow(QWidget* AParent)
  : TBasicWindow(AParent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
  setWindowTitle(QStringLiteral("MIDI error log"));

  FMemo = new QPlainTextEdit(this);
  FMemo->setReadOnly(true);
  FMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QPalette memoPalette = FMemo->palette();
  memoPalette.setColor(QPalette::Base, Qt::white);
  memoPalette.setColor(QPalette::Text, Qt::red);
  FMemo->setPalette(memoPalette);
  QFont memoFont = FMemo->font();
  memoFont.setBold(true);
  FMemo->setFont(memoFont);

  FOKButton = new QPushButton(QStringLiteral("OK"), this);
  FOKButton->setDefault(true);
  connect(FOKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(FOKButton);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(ScaleByFont(8), ScaleByFont(8), ScaleByFont(8), ScaleByFont(8));
  layout->setSpacing(ScaleByFont(8));
  layout->addWidget(FMemo, 1);
  layout->addLayout(buttons);
  FOKButton->setFocus();

  resize(420, 220);
  ScaleFormSize();

  // Without a TApplication instance no handler is taken over, and the destructor restores nothing
  // because FApplication stays nullptr.
  FApplication = qobject_cast<TApplication*>(QCoreApplication::instance());
  if (FApplication) {
    // The replaced handler is kept so that non-MIDI exceptions still reach it and the destructor
    // can put it back.
    FNonMidiException = FApplication->ExceptionHandler();
    FApplication->SetExceptionHandler([this](const std::exception& AException) { HandleException(AException); });
  }
}

TMidiErrorWindow::~TMidiErrorWindow()
{
  if (FApplication)
    FApplication->SetExceptionHandler(FNonMidiException);
  // A modal showing that is still running would leave its local loop waiting. Exiting the loop
  // lets exec in ShowModal return, and the QPointer check there sees that the window is gone.
  if (FModalLoop)
    FModalLoop->exit();
}

void TMidiErrorWindow::HandleException(const std::exception& AException)
{
  // Because of this order, a missing remembered handler falls back to the application's error box.
  if (dynamic_cast<const EMidi*>(&AException))
    ShowMidiErrorMessage(ExceptionMessage(AException));
  else if (FNonMidiException)
    FNonMidiException(AException);
  else
    TApplication::ShowExceptionBox(AException);
}

void TMidiErrorWindow::ShowMidiErrorMessage(const QString& AStr)
{
  // Trims to MaxLines - 1 before appending, so the oldest line goes first. A message of several
  // lines can push the count past MaxLines again until the next call.
  while (FLines.size() >= MaxLines)
    FLines.removeFirst();
  // FShowing keeps a message raised during the show from showing the window again. In fatal mode
  // ShowModal shows the window instead.
  if (!FShowing && !FFatalException) {
    FShowing = true;
    ShowRestored(this);
    FShowing = false;
  }
  // An empty line separates messages. None is added before the first message, or after a message
  // whose last line is already empty.
  if (!FLines.isEmpty() && !FLines.last().isEmpty())
    FLines << QString();
  // A device error carries the platform's text after a carriage return: a line of its own.
  static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
  // Splits on CR LF, CR or LF, so "Cannot open\rdevice busy" becomes two lines.
  FLines << AStr.split(lineBreak);
  ShowLines();
  // Only one modal loop runs at a time. A fatal error that arrives while it runs only adds its
  // lines.
  if (FFatalException && !FModalLoop)
    ShowModal();
}

void TMidiErrorWindow::OKButtonClick()
{
  // Shown modally, hiding ends the modal loop with it.
  hide();
}

void TMidiErrorWindow::ShowModal()
{
  if (isVisible()) {
    // Modality changes only while hidden; the log stays.
    FKeepLines = true;
    hide();
    FKeepLines = false;
  }
  setWindowModality(Qt::ApplicationModal);
  // The loop lives in this stack frame. FModalLoop points to it only while exec runs, and
  // ShownModally reports exactly that.
  QEventLoop loop;
  FModalLoop = &loop;
  ShowRestored(this);
  // The window may be deleted while the loop runs (the destructor exits the loop), so members are
  // touched afterwards only if the window still exists.
  const QPointer<TMidiErrorWindow> self(this);
  loop.exec(QEventLoop::DialogExec);
  if (!self)
    return;
  FModalLoop = nullptr;
  setWindowModality(Qt::NonModal);
}

void TMidiErrorWindow::ShowLines()
{
  // The whole text is replaced each time, then scrolled to the end so the newest lines stay in
  // view.
  FMemo->setPlainText(FLines.join(QLatin1Char('\n')));
  FMemo->verticalScrollBar()->setValue(FMemo->verticalScrollBar()->maximum());
}

void TMidiErrorWindow::hideEvent(QHideEvent* AEvent)
{
  TBasicWindow::hideEvent(AEvent);
  // Minimising hides spontaneously; only a real hide ends the log and a modal showing.
  if (AEvent->spontaneous() || FKeepLines)
    return;
  // Closing through OK, Enter, Escape or the close button empties the log, so the next error
  // starts a fresh one.
  FLines.clear();
  ShowLines();
  if (FModalLoop)
    FModalLoop->exit();
}

void TMidiErrorWindow::keyPressEvent(QKeyEvent* AEvent)
{
  // OK is both the default and the cancel button.
  switch (AEvent->key()) {
  case Qt::Key_Return:
  case Qt::Key_Enter:
  case Qt::Key_Escape:
    OKButtonClick();
    break;
  default:
    TBasicWindow::keyPressEvent(AEvent);
  }
}

} // namespace kelvaro
