/*
 * Shows the program's messages and questions on a terminal: carriage returns become line breaks,
 * information goes to the output stream, errors and warnings to the error stream, and a question
 * prompts on the output stream and reads lines until it gets an answer it accepts.
 */
#include "tool/terminal_user_dialogs.h"

namespace kelvaro {

namespace {
// Texts of the program separate paragraphs with carriage returns.
QString ForTerminal(const QString& AStr)
{
  QString text = AStr;
  // The pair is replaced first, so "a\r\nb" gets one line break and not two.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}
} // namespace

TTerminalUserDialogs::TTerminalUserDialogs(QTextStream& AIn, QTextStream& AOut, QTextStream& AErr, bool AAssumeYes)
  : FIn(AIn), FOut(AOut), FErr(AErr), FAssumeYes(AAssumeYes)
{
}

void TTerminalUserDialogs::ShowError(const QString& AStr)
{
  FErr << ForTerminal(AStr) << Qt::endl;
}

void TTerminalUserDialogs::ShowInfo(const QString& AStr)
{
  FOut << ForTerminal(AStr) << Qt::endl;
}

void TTerminalUserDialogs::ShowWarning(const QString& AStr)
{
  FErr << QStringLiteral("Warning: ") << ForTerminal(AStr) << Qt::endl;
}

TQuestionAnswer TTerminalUserDialogs::AskQuestion(const QString& AQuestion, bool ADefaultYes, bool AWithCancel,
                                                  int /*AHelpContext*/)
{
  if (FAssumeYes)
    return TQuestionAnswer::Yes;
  // For example, a default of No with Cancel gives "y/N/c"; the capital letter marks what an empty
  // answer picks.
  const QString choices = QString(ADefaultYes ? QStringLiteral("Y/n") : QStringLiteral("y/N")) +
                          (AWithCancel ? QStringLiteral("/c") : QString());
  for (;;) {
    FOut << ForTerminal(AQuestion) << QStringLiteral("? [") << choices << QStringLiteral("] ") << Qt::flush;
    QString answer;
    if (!FIn.readLineInto(&answer)) {
      FOut << Qt::endl;
      return AWithCancel ? TQuestionAnswer::Cancel : TQuestionAnswer::No;
    }
    // Answers are trimmed and lowered, so " YES " counts as yes; anything else, including "c" when
    // Cancel is not offered, asks again.
    answer = answer.trimmed().toLower();
    if (answer.isEmpty())
      return ADefaultYes ? TQuestionAnswer::Yes : TQuestionAnswer::No;
    if (answer == QLatin1String("y") || answer == QLatin1String("yes"))
      return TQuestionAnswer::Yes;
    if (answer == QLatin1String("n") || answer == QLatin1String("no"))
      return TQuestionAnswer::No;
    if (AWithCancel && (answer == QLatin1String("c") || answer == QLatin1String("cancel")))
      return TQuestionAnswer::Cancel;
  }
}

} // namespace kelvaro
