/*
 * Implements TUserDialogs with modal Qt boxes. Information, warning and error each go through
 * ShowMessageBox with their own icon, and questions go through TQuestionDialog. All are parented
 * to the widget given at construction.
 */
#include "shell/qt_user_dialogs.h"

#include "shell/question_dialog.h"

#include <QApplication>
#include <QMessageBox>

namespace kelvaro {

QString MessageBoxText(const QString& AStr)
{
  QString text = AStr;
  // CR LF pairs are converted first, so each becomes one line break rather than two.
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
                                            int AHelpContext)
{
  TQuestionDialog dialog(AQuestion, ADefaultYes, AWithCancel, AHelpContext, FParent);
  // The dialog lives on the stack and is destroyed on return; only its answer is kept.
  return dialog.Ask();
}

} // namespace kelvaro
