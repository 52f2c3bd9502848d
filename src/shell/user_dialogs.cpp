/*
 * Keeps one TUserDialogs pointer for the program; UserDialogs() hands it out and SetUserDialogs
 * swaps it, returning the previous one so a caller can restore it.
 */
#include "shell/user_dialogs.h"

#include "shell/errors.h"

namespace kelvaro {

namespace {
TUserDialogs* installedDialogs = nullptr; // main thread only
}

TUserDialogs& UserDialogs()
{
  if (!installedDialogs)
    throw EBug(QStringLiteral("No user dialogs installed"));
  return *installedDialogs;
}

TUserDialogs* SetUserDialogs(TUserDialogs* ADialogs)
{
  TUserDialogs* previous = installedDialogs;
  installedDialogs = ADialogs;
  return previous;
}

} // namespace kelvaro
