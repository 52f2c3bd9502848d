#pragma once

#include "shell/user_dialogs.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <deque>

namespace kelvaro::testing {

// Stands in for the dialogs: records what was shown and answers questions from a script.
// A question with no scripted answer fails the test and is answered Cancel.
class TScriptedUserDialogs : public TUserDialogs {
public:
  TScriptedUserDialogs() { FPrevious = SetUserDialogs(this); }
  ~TScriptedUserDialogs() override { SetUserDialogs(FPrevious); }

  void ShowError(const QString& AStr) override { Shown << QStringLiteral("Error: ") + AStr; }
  void ShowInfo(const QString& AStr) override { Shown << QStringLiteral("Info: ") + AStr; }
  void ShowWarning(const QString& AStr) override { Shown << QStringLiteral("Warning: ") + AStr; }

  TQuestionAnswer AskQuestion(const QString& AQuestion, bool ADefaultYes, bool AWithCancel,
                              int /*AHelpContext*/) override
  {
    Asked << AQuestion + QLatin1Char('?');
    DefaultYes.push_back(ADefaultYes);
    WithCancel.push_back(AWithCancel);
    if (Answers.empty()) {
      ADD_FAILURE() << "unexpected question: " << AQuestion.toStdString();
      return TQuestionAnswer::Cancel;
    }
    const TQuestionAnswer answer = Answers.front();
    Answers.pop_front();
    return answer;
  }

  std::deque<TQuestionAnswer> Answers; // next answers, in order
  QStringList Shown;                   // "Error: ...", "Info: ...", "Warning: ..."
  QStringList Asked;                   // questions as the user saw them
  std::vector<bool> DefaultYes;
  std::vector<bool> WithCancel;

private:
  TUserDialogs* FPrevious = nullptr;
};

} // namespace kelvaro::testing
