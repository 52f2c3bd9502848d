#include "shell/qt_user_dialogs.h"

#include <QApplication>
#include <QMessageBox>

namespace kelvaro {

void TQtUserDialogs::ShowError(const QString& AStr)
{
  QMessageBox::critical(FParent, QApplication::applicationName(), AStr);
}

void TQtUserDialogs::ShowInfo(const QString& AStr)
{
  QMessageBox::information(FParent, QApplication::applicationName(), AStr);
}

void TQtUserDialogs::ShowWarning(const QString& AStr)
{
  QMessageBox::warning(FParent, QApplication::applicationName(), AStr);
}

TQuestionAnswer TQtUserDialogs::AskQuestion(const QString& AQuestion, bool ADefaultYes, bool AWithCancel,
                                            int /*AHelpContext*/)
{
  QMessageBox box(QMessageBox::Question, QStringLiteral("Question"), AQuestion + QLatin1Char('?'),
                  QMessageBox::Yes | QMessageBox::No, FParent);
  if (AWithCancel)
    box.addButton(QMessageBox::Cancel);
  box.setDefaultButton(ADefaultYes ? QMessageBox::Yes : QMessageBox::No);
  box.setEscapeButton(AWithCancel ? QMessageBox::Cancel : QMessageBox::No);
  box.setTextFormat(Qt::PlainText);
  switch (box.exec()) {
  case QMessageBox::Yes:
    return TQuestionAnswer::Yes;
  case QMessageBox::No:
    return TQuestionAnswer::No;
  default:
    return AWithCancel ? TQuestionAnswer::Cancel : TQuestionAnswer::No;
  }
}

} // namespace kelvaro
