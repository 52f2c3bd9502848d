#pragma once

#include <QString>

namespace kelvaro {

enum class TQuestionAnswer { Yes, No, Cancel };

// Every message box and question of the core goes through this, so the core never opens a
// window itself: the GUI answers with dialogs, the command-line tool on the terminal, tests
// from a script.
class TUserDialogs {
public:
  virtual ~TUserDialogs() = default;

  virtual void ShowError(const QString& AStr) = 0;
  virtual void ShowInfo(const QString& AStr) = 0;
  virtual void ShowWarning(const QString& AStr) = 0;
  // The question is shown with "?" appended.
  virtual TQuestionAnswer AskQuestion(const QString& AQuestion, bool ADefaultYes, bool AWithCancel,
                                      int AHelpContext = 0) = 0;
};

// The installed dialogs. Raises EBug when none are installed.
TUserDialogs& UserDialogs();

// Not owned; nullptr uninstalls. Returns the previous one.
TUserDialogs* SetUserDialogs(TUserDialogs* ADialogs);

} // namespace kelvaro
