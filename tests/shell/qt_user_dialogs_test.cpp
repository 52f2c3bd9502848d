/*
 * Drives TQtUserDialogs through real modal windows and checks what they show. Errors, infos and
 * warnings become a QMessageBox titled with the application name, in plain text, with the matching
 * icon, and every CR or CR LF becomes one line feed; questions go to a TQuestionDialog whose
 * answer follows the key pressed. A modal call blocks, so each test reads and closes the window
 * from a timer or from a WhenModal callback while that call is still waiting.
 */
#include "shell/qt_user_dialogs.h"

#include "dialog_test_support.h"
#include "shell/question_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace kelvaro;

namespace {

// What CaptureBox copied from the box before closing it; the defaults stay if no box ever became
// the active modal widget.
struct ShownBox {
  QString Caption;
  QString Text;
  Qt::TextFormat Format = Qt::AutoText;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
};

// Reads the modal box as soon as it is up, then closes it.
ShownBox CaptureBox(const std::function<void()>& AShow)
{
  ShownBox shown;
  QTimer timer;
  timer.setInterval(5);
  // The lambda runs inside the box's own event loop, since AShow blocks until accept() ends it;
  // the timer stops only when it is destroyed on return.
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shown = {box->windowTitle(), box->text(), box->textFormat(), box->icon()};
      box->accept();
    }
  });
  timer.start();
  AShow();
  return shown;
}

} // namespace

TEST(QtUserDialogs, CarriageReturnsBreakLinesAndMarkupStaysText)
{
  TQtUserDialogs dialogs;
  struct Case {
    std::function<void(const QString&)> Show;
    QMessageBox::Icon Icon;
  };
  const Case cases[] = {
      {[&](const QString& s) { dialogs.ShowError(s); }, QMessageBox::Critical},
      {[&](const QString& s) { dialogs.ShowInfo(s); }, QMessageBox::Information},
      {[&](const QString& s) { dialogs.ShowWarning(s); }, QMessageBox::Warning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.Icon));
    // A bare CR and a CR LF must both come out as a single line feed, and the markup must reach
    // the box as literal text.
    const ShownBox shown = CaptureBox([&] { c.Show(QStringLiteral("Cannot open <b>a.syx</b>\rError 2\r\nEnd")); });
    EXPECT_EQ(shown.Caption, QApplication::applicationName());
    EXPECT_EQ(shown.Text, QStringLiteral("Cannot open <b>a.syx</b>\nError 2\nEnd"));
    EXPECT_EQ(shown.Format, Qt::PlainText);
    EXPECT_EQ(shown.Icon, c.Icon);
  }
}

TEST(QtUserDialogs, QuestionsGoToTheQuestionDialog)
{
  TQtUserDialogs dialogs;
  struct Case {
    bool DefaultYes;
    bool WithCancel;
    Qt::Key Key;
    TQuestionAnswer Expected;
  };
  const Case cases[] = {
    {false, false, Qt::Key_Return, TQuestionAnswer::No},
    {true, false, Qt::Key_Return, TQuestionAnswer::Yes},
    {true, false, Qt::Key_Escape, TQuestionAnswer::No},
    {true, true, Qt::Key_Escape, TQuestionAnswer::Cancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.DefaultYes << c.WithCancel << c.Key);
    QString shown;
    // Yes is only a start value; every case expects the answer AskQuestion returns after the key.
    TQuestionAnswer answer = TQuestionAnswer::Yes;
    kelvaro::testing::WhenModal<TQuestionDialog>(
      [&] { answer = dialogs.AskQuestion(QStringLiteral("Keep <i>A&B</i>"), c.DefaultYes, c.WithCancel); },
      [&](TQuestionDialog* ADialog) {
        shown = ADialog->QuestionLabel()->text();
        QTest::keyClick(ADialog, c.Key);
      });
    EXPECT_EQ(answer, c.Expected);
    // The question gets a trailing question mark and keeps its markup and its ampersand exactly as
    // written.
    EXPECT_EQ(shown, QStringLiteral("Keep <i>A&B</i>?"));
  }
}
