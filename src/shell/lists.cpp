/*
 * Implements the most-recently-used string list, with lookups that ignore case. Each change either
 * keeps entries at their slots and blanks the freed ones, or shifts entries so that the newest
 * comes first.
 */
#include "shell/lists.h"

#include <QFileInfo>

namespace kelvaro {

namespace {

bool FileExists(const QString& AFileName)
{
  const QFileInfo info(AFileName);
  // A folder counts as absent, so a name that now names a directory is dropped from the list.
  return info.exists() && !info.isDir();
}

} // namespace

int TUsedStringList::IndexOfStr(const QString& AStr) const
{
  for (int i = 0; i < size(); ++i)
    if (at(i).compare(AStr, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

bool TUsedStringList::UseStr(const QString& AStr, bool AKeepIndexes)
{
  const int present = IndexOfStr(AStr);
  if (present >= 0) {
    if (AKeepIndexes || present == 0)
      return false;
    move(present, 0);
    return true;
  }
  // An empty slot left by an earlier keep-indexes removal is reused before the list grows.
  const int emptySlot = static_cast<int>(indexOf(QString()));
  if (AKeepIndexes) {
    if (emptySlot >= 0)
      replace(emptySlot, AStr);
    else if (size() < FMaxCount)
      append(AStr);
    else
      return false;
    return true;
  }
  // Without keeping indexes, the new name goes first. A blank slot, or on a full list the last
  // entry, makes room. With a maximum of 3, ["a","b","c"] plus "d" gives ["d","a","b"].
  if (emptySlot >= 0)
    removeAt(emptySlot);
  else if (size() >= FMaxCount && !isEmpty())
    removeLast();
  prepend(AStr);
  return true;
}

bool TUsedStringList::UnuseStr(const QString& AStr, bool AKeepIndexes)
{
  const int present = IndexOfStr(AStr);
  if (present < 0)
    return false;
  if (AKeepIndexes)
    replace(present, QString());
  else
    removeAt(present);
  return true;
}

bool TUsedStringList::RemoveAbsentFileNames(bool AKeepIndexes)
{
  bool done = false;
  if (AKeepIndexes) {
    for (int i = 0; i < size(); ++i)
      if (!FileExists(at(i))) {
        replace(i, QString());
        done = true;
      }
  } else {
    // Runs backwards, so that removing an entry does not shift the entries still to be checked.
    for (int i = LastIndex(); i >= 0; --i)
      if (!FileExists(at(i))) {
        removeAt(i);
        done = true;
      }
  }
  return done;
}

} // namespace kelvaro
