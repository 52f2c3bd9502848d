#pragma once

#include "shell/user_dialogs.h"

#include <QTextStream>

namespace kelvaro {

// Messages go to the output stream, errors and warnings to the error stream; questions are
// answered on the input stream, or Yes at once when AAssumeYes is set.
class TTerminalUserDialogs : public TUserDialogs {
public:
  TTerminalUserDialogs(QTextStream& AIn, QTextStream& AOut, QTextStream& AErr, bool AAssumeYes);

  void ShowError(const QString& AStr) override;
  void ShowInfo(const QString& AStr) override;
  void ShowWarning(const QString& AStr) override;
  // An empty answer takes the default; the end of input means Cancel (or No without Cancel).
  TQuestionAnswer AskQuestion(const QString& AQuestion, bool ADefaultYes, bool AWithCancel,
                              int AHelpContext = 0) override;

private:
  QTextStream& FIn;
  QTextStream& FOut;
  QTextStream& FErr;
  bool FAssumeYes;
};

} // namespace kelvaro
