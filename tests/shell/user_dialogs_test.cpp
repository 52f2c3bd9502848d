#include "shell/errors.h"
#include "support/scripted_user_dialogs.h"

#include <gtest/gtest.h>

using namespace kelvaro;
using kelvaro::testing::TScriptedUserDialogs;

TEST(UserDialogs, NoneInstalledIsABug)
{
  EXPECT_THROW(UserDialogs(), EBug);
}

TEST(UserDialogs, ScriptedStandInRecordsAndAnswers)
{
  TScriptedUserDialogs dialogs;
  dialogs.Answers = {TQuestionAnswer::No, TQuestionAnswer::Cancel};
  UserDialogs().ShowInfo(QStringLiteral("Created: a.syx"));
  EXPECT_EQ(UserDialogs().AskQuestion(QStringLiteral("Overwrite a.syx"), true, true), TQuestionAnswer::No);
  EXPECT_EQ(UserDialogs().AskQuestion(QStringLiteral("Overwrite b.syx"), false, false), TQuestionAnswer::Cancel);
  EXPECT_EQ(dialogs.Shown, QStringList{QStringLiteral("Info: Created: a.syx")});
  EXPECT_EQ(dialogs.Asked, (QStringList{QStringLiteral("Overwrite a.syx?"), QStringLiteral("Overwrite b.syx?")}));
  EXPECT_EQ(dialogs.DefaultYes, (std::vector<bool>{true, false}));
}

TEST(UserDialogs, StandInUninstallsItself)
{
  {
    TScriptedUserDialogs dialogs;
    EXPECT_EQ(&UserDialogs(), &dialogs);
  }
  EXPECT_THROW(UserDialogs(), EBug);
}
