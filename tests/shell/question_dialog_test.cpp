/*
 * Checks TQuestionDialog: which buttons show, which one is the default and has focus, the answer
 * each key, click or close gives, how the question text is shown, its size, the help signal and
 * its placement. Tests that need a waiting Ask() hand WhenModal both the call that opens the
 * dialog and the action to run on it; the others only construct a dialog and inspect it. AskWith
 * wraps that pattern for the cases that differ only in their arguments and action.
 */
#include "shell/question_dialog.h"

#include "dialog_test_support.h"
#include "shell/basic_window.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace kelvaro;
using kelvaro::testing::WhenModal;

namespace {

// The answer of a question asked modally, after AAction on the dialog.
TQuestionAnswer AskWith(bool ADefaultYes, bool AWithCancel, const std::function<void(TQuestionDialog*)>& AAction)
{
  // Yes is only a start value; the result always comes from Ask().
  TQuestionAnswer answer = TQuestionAnswer::Yes;
  WhenModal<TQuestionDialog>(
    [&] {
      // The dialog lives inside the blocking callback only, so it is destroyed as soon as Ask()
      // has returned.
      TQuestionDialog dialog(QStringLiteral("Go on"), ADefaultYes, AWithCancel);
      answer = dialog.Ask();
    },
    AAction);
  return answer;
}

} // namespace

TEST(QuestionDialog, ButtonsFocusAndDefaultFollowTheArguments)
{
  struct Case {
    bool DefaultYes;
    bool WithCancel;
    int HelpContext;
    bool HelpShown;
  };
  // Only a nonzero help context shows the Help button; both defaults are tried with and without
  // Cancel.
  const Case cases[] = {
    {true, false, 0, false},
    {false, false, 0, false},
    {true, true, 0, false},
    {false, true, 12, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.DefaultYes << c.WithCancel << c.HelpContext);
    TQuestionDialog dialog(QStringLiteral("Save"), c.DefaultYes, c.WithCancel, c.HelpContext);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Question"));
    EXPECT_EQ(dialog.HelpButton()->isVisibleTo(&dialog), c.HelpShown);
    EXPECT_TRUE(dialog.YesButton()->isVisibleTo(&dialog));
    EXPECT_TRUE(dialog.NoButton()->isVisibleTo(&dialog));
    EXPECT_EQ(dialog.CancelButton()->isVisibleTo(&dialog), c.WithCancel);
    // The default button is also the focused one, so Return gives its answer.
    QPushButton* expected = c.DefaultYes ? dialog.YesButton() : dialog.NoButton();
    EXPECT_EQ(dialog.focusWidget(), expected);
    EXPECT_TRUE(expected->isDefault());
    EXPECT_EQ(dialog.HelpContext(), c.HelpContext);
  }
}

TEST(QuestionDialog, KeysAndButtonsGiveTheirAnswers)
{
  using A = TQuestionAnswer;
  struct Case {
    const char* Name;
    bool DefaultYes;
    bool WithCancel;
    std::function<void(TQuestionDialog*)> Action;
    A Expected;
  };
  const auto key = [](Qt::Key AKey) { return [AKey](TQuestionDialog* d) { QTest::keyClick(d, AKey); }; };
  const auto click = [](QPushButton* (TQuestionDialog::*AButton)() const) {
    return [AButton](TQuestionDialog* d) { QTest::mouseClick((d->*AButton)(), Qt::LeftButton); };
  };
  // Escape and closing the window give Cancel only when a Cancel button is shown and No otherwise;
  // Return gives the default button's answer; Alt+N gives No even with Yes as default.
  const Case cases[] = {
    {"Escape without Cancel", true, false, key(Qt::Key_Escape), A::No},
    {"Escape with Cancel", false, true, key(Qt::Key_Escape), A::Cancel},
    {"Enter on Yes", true, true, key(Qt::Key_Return), A::Yes},
    {"Enter on No", false, false, key(Qt::Key_Return), A::No},
    {"Yes", false, true, click(&TQuestionDialog::YesButton), A::Yes},
    {"No", true, true, click(&TQuestionDialog::NoButton), A::No},
    {"Cancel", true, true, click(&TQuestionDialog::CancelButton), A::Cancel},
    {"Alt+N", true, false, [](TQuestionDialog* d) { QTest::keyClick(d, Qt::Key_N, Qt::AltModifier); }, A::No},
    {"closed without Cancel", true, false, [](TQuestionDialog* d) { d->close(); }, A::No},
    {"closed with Cancel", true, true, [](TQuestionDialog* d) { d->close(); }, A::Cancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(AskWith(c.DefaultYes, c.WithCancel, c.Action), c.Expected);
  }
}

TEST(QuestionDialog, TheQuestionGetsAQuestionMarkAndStaysPlainText)
{
  struct Case {
    QString Question;
    QString Shown;
  };
  // A question already ending in a question mark still gets another one; a lone CR becomes a line
  // feed, and markup and ampersands stay literal text.
  const Case cases[] = {
    {QStringLiteral("Restart"), QStringLiteral("Restart?")},
    {QStringLiteral("Really?"), QStringLiteral("Really??")},
    {QStringLiteral("Send <b>R&D</b> data\rto port 1"), QStringLiteral("Send <b>R&D</b> data\nto port 1?")},
  };
  for (const Case& c : cases) {
    TQuestionDialog dialog(c.Question, true, false);
    EXPECT_EQ(dialog.QuestionLabel()->text(), c.Shown);
    EXPECT_EQ(dialog.QuestionLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(dialog.QuestionLabel()->wordWrap());
    // With no buddy the ampersand in the text gives the label no shortcut.
    EXPECT_EQ(dialog.QuestionLabel()->buddy(), nullptr);
  }
}

TEST(QuestionDialog, KeepsItsDesignedSizeAndGrowsForLongQuestions)
{
  TQuestionDialog shortOne(QStringLiteral("Restart"), true, false);
  // The designed size is 405 by 130 passed through ScaleByDpi, and equal minimum and maximum sizes
  // keep the user from resizing it.
  EXPECT_EQ(shortOne.size(), QSize(ScaleByDpi(405), ScaleByDpi(130)));
  EXPECT_EQ(shortOne.minimumSize(), shortOne.maximumSize());

  QString question;
  // Forty copies of the sentence make a text far taller than 130 scaled pixels at the fixed width.
  for (int i = 0; i < 40; ++i)
    question += QStringLiteral("The quick brown fox jumps over the lazy dog. ");
  TQuestionDialog longOne(question, true, false);
  QLabel* label = longOne.QuestionLabel();
  EXPECT_EQ(longOne.width(), ScaleByDpi(405));
  EXPECT_GT(longOne.height(), ScaleByDpi(130));
  // The label must be at least as tall as its wrapped text needs at its own width.
  EXPECT_GE(label->height(), label->heightForWidth(label->width()));
}

TEST(QuestionDialog, HelpReportsItsContextAndLeavesTheDialogOpen)
{
  TQuestionDialog dialog(QStringLiteral("Go on"), true, true, 42);
  // The spy records each OnHelp emission with its arguments; the first argument is the help
  // context.
  QSignalSpy help(&dialog, &TQuestionDialog::OnHelp);
  dialog.show();
  QTest::mouseClick(dialog.HelpButton(), Qt::LeftButton);
  ASSERT_EQ(help.count(), 1);
  EXPECT_EQ(help.at(0).at(0).toInt(), 42);
  // Help does not answer the question, so the dialog stays visible.
  EXPECT_TRUE(dialog.isVisible());
}

TEST(QuestionDialog, OpensCentredOnTheScreen)
{
  QPoint centre;
  QSize frameExtra;
  WhenModal<TQuestionDialog>(
    [] {
      TQuestionDialog dialog(QStringLiteral("Go on"), true, false);
      dialog.Ask();
    },
    [&](TQuestionDialog* ADialog) {
      centre = ADialog->frameGeometry().center();
      // frameGeometry includes the window frame and size() does not, so the difference is the
      // frame's extra width and height.
      frameExtra = ADialog->frameGeometry().size() - ADialog->size();
      ADialog->reject();
    });
  // Placed before the window frame is known: off by at most half of it.
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // For example, with a frame 10 pixels wider than the client area the centre may be off by at
  // most 10 / 2 + 1 = 6 pixels horizontally.
  EXPECT_LE(std::abs(centre.x() - area.center().x()), frameExtra.width() / 2 + 1);
  EXPECT_LE(std::abs(centre.y() - area.center().y()), frameExtra.height() / 2 + 1);
}
