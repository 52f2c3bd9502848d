#pragma once

#include "shell/user_dialogs.h"

#include <QMessageBox>

class QWidget;

namespace kelvaro {

// The program's messages separate lines with carriage returns; Qt breaks lines at line feeds.
QString MessageBoxText(const QString& AStr);

// A modal box with the application title as caption, an OK button and the text as plain text.
void ShowMessageBox(QWidget* AParent, QMessageBox::Icon AIcon, const QString& AStr);

// Modal Qt message boxes with the application title as caption.
class TQtUserDialogs : public TUserDialogs {
public:
  explicit TQtUserDialogs(QWidget* AParent = nullptr) : FParent(AParent) {}

  void ShowError(const QString& AStr) override;
  void ShowInfo(const QString& AStr) override;
  void ShowWarning(const QString& AStr) override;
  TQuestionAnswer AskQuestion(const QString& AQuestion, bool ADefaultYes, bool AWithCancel,
                              int AHelpContext = 0) override;

private:
  QWidget* FParent;
};

} // namespace kelvaro
