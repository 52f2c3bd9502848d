#pragma once

#include "shell/user_dialogs.h"

class QWidget;

namespace kelvaro {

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
