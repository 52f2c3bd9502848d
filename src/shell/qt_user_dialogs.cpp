#include "shell/qt_user_dialogs.h"

#include <QApplication>
#include <QMessageBox>

namespace kelvaro {

QString MessageBoxText(const QString& AStr)
{
  QString text = AStr;
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

void ShowMessageBox(QWidget* AParent, QMessageBox::Icon AIcon, const QString& AStr)
{
  QMessageBox box(AIcon, QApplication::applicationName(), MessageBoxText(AStr), QMessageBox::Ok, AParent);
  // Messages carry file names and received bytes: never let them be read as markup.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void TQtUserDialogs::ShowError(const QString& AStr)
{
  ShowMessageBox(FParent, QMessageBox::Critical, AStr);
}

void TQtUserDialogs::ShowInfo(const QString& AStr)
{
  ShowMessageBox(FParent, QMessageBox::Information, AStr);
}

void TQtUserDialogs::ShowWarning(const QString& AStr)
{
  ShowMessageBox(FParent, QMessageBox::Warning, AStr);
}

TQuestionAnswer TQtUserDialogs::AskQuestion(const QString& AQuestion, bool ADefaultYes, bool AWithCancel,
                                            int /*AHelpContext*/)
{
  QMessageBox box(QMessageBox::Question, QStringLiteral("Question"), MessageBoxText(AQuestion) + QLatin1Char('?'),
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
