/*
 * Tests the list helpers. TUsedStringList is a bounded most-recently-used list with
 * case-insensitive matching and empty slots. TMyStringList reports its LastIndex. TObjectList owns
 * its items through unique_ptr, grows by a fixed step, and destroys whatever it removes, replaces
 * or refuses. TTracked logs its Id into a shared vector when destroyed, so the tests can compare
 * the order in which a list frees its items.
 */
#include "shell/lists.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

using namespace kelvaro;

namespace {

// Builds a list with room for AMaxCount entries and appends AEntries directly, without UseStr's
// ordering.
TUsedStringList MakeUsed(int AMaxCount, const QStringList& AEntries)
{
  TUsedStringList list(AMaxCount);
  list.append(AEntries);
  return list;
}

// Gives f1 to fACount, used to fill a list to its limit of 10.
QStringList Numbered(int ACount)
{
  QStringList names;
  for (int i = 1; i <= ACount; ++i)
    names << QStringLiteral("f%1").arg(i);
  return names;
}

} // namespace

TEST(UsedStringList, UseStr)
{
  struct Case {
    const char* What;
    QStringList Before;
    const char* Str;
    bool KeepIndexes;
    bool Changed;
    QStringList After;
  };
  // With KeepIndexes false, the used string moves to the front and the others shift down. With
  // true, an existing entry never moves, and a new one takes the first empty slot or goes at the
  // end. Changed is false whenever the contents stay the same.
  const Case cases[] = {
    {"present moves to the front", {"a", "b", "c"}, "c", false, true, {"c", "a", "b"}},
    {"present and first", {"a", "b"}, "a", false, false, {"a", "b"}},
    {"present, keeping indexes", {"a", "b", "c"}, "c", true, false, {"a", "b", "c"}},
    {"found without regard to case", {"a", "File.TXT"}, "file.txt", false, true, {"File.TXT", "a"}},
    {"case only, keeping indexes", {"a", "File.TXT"}, "FILE.txt", true, false, {"a", "File.TXT"}},
    {"absent goes to the front", {"a", "b"}, "n", false, true, {"n", "a", "b"}},
    {"absent replaces the first empty slot", {"a", "", "b", ""}, "n", false, true, {"n", "a", "b", ""}},
    {"absent takes the first empty slot in place", {"a", "", "b", ""}, "n", true, true, {"a", "n", "b", ""}},
    {"absent is appended to a list not yet full", {"a", "b"}, "n", true, true, {"a", "b", "n"}},
    {"full list drops its last", Numbered(10), "n", false, true, QStringList{"n"} + Numbered(9)},
    {"full list without empty slot leaves it out", Numbered(10), "n", true, false, Numbered(10)},
  };
  for (const Case& c : cases) {
    // Each case starts from its own list with room for 10 and checks both the returned flag and
    // the whole contents.
    TUsedStringList list = MakeUsed(10, c.Before);
    EXPECT_EQ(list.UseStr(QString::fromLatin1(c.Str), c.KeepIndexes), c.Changed) << c.What;
    EXPECT_EQ(QStringList(list), c.After) << c.What;
  }
}

TEST(UsedStringList, UnuseStr)
{
  TUsedStringList list = MakeUsed(10, {"a", "B", "c"});
  // Matching ignores case, as "b" finds "B". With true, the entry is blanked in place; with false,
  // it is removed and the rest close up. An absent string changes nothing and returns false.
  EXPECT_TRUE(list.UnuseStr(QStringLiteral("b"), true));
  EXPECT_EQ(QStringList(list), (QStringList{"a", "", "c"}));
  EXPECT_TRUE(list.UnuseStr(QStringLiteral("A"), false));
  EXPECT_EQ(QStringList(list), (QStringList{"", "c"}));
  EXPECT_FALSE(list.UnuseStr(QStringLiteral("x"), false));
  EXPECT_EQ(QStringList(list), (QStringList{"", "c"}));
}

TEST(UsedStringList, RemoveAbsentFileNames)
{
  QTemporaryDir dir;
  const QString present = dir.filePath(QStringLiteral("present.stp"));
  QFile file(present);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  const QString absent = dir.filePath(QStringLiteral("absent.stp"));
  const QString folder = dir.path(); // a folder is no file

  TUsedStringList kept = MakeUsed(10, {absent, present, folder, ""});
  // When keeping blanks, the absent file and the folder become empty entries in their places.
  // Without it, every entry that is not an existing file goes, empty ones included.
  EXPECT_TRUE(kept.RemoveAbsentFileNames(true));
  EXPECT_EQ(QStringList(kept), (QStringList{"", present, "", ""}));
  // Only empty entries left besides the file: clearing them again still counts as done.
  EXPECT_TRUE(kept.RemoveAbsentFileNames(true));

  TUsedStringList removed = MakeUsed(10, {absent, present, folder, ""});
  EXPECT_TRUE(removed.RemoveAbsentFileNames(false));
  EXPECT_EQ(QStringList(removed), QStringList{present});
  // A list holding only existing files reports no change in either mode.
  EXPECT_FALSE(removed.RemoveAbsentFileNames(false));
  EXPECT_FALSE(removed.RemoveAbsentFileNames(true));
}

TEST(MyStringList, LastIndex)
{
  // An empty list gives -1, one less than its count.
  EXPECT_EQ(TMyStringList().LastIndex(), -1);
  EXPECT_EQ(TMyStringList({QStringLiteral("a"), QStringLiteral("b")}).LastIndex(), 1);
}

namespace {

// Records the order in which items are destroyed.
struct TTracked {
  // Holds the log by reference, so the log must outlive every TTracked.
  TTracked(std::vector<int>& ALog, int AId) : Log(ALog), Id(AId) {}
  ~TTracked() { Log.push_back(Id); }
  std::vector<int>& Log;
  int Id;
};

std::unique_ptr<TTracked> Make(std::vector<int>& ALog, int AId)
{
  return std::make_unique<TTracked>(ALog, AId);
}

std::vector<int> Ids(const TBasicObjectList<TTracked>& AList)
{
  std::vector<int> ids;
  for (const auto& item : AList)
    ids.push_back(item->Id);
  return ids;
}

} // namespace

TEST(ObjectList, GrowsByExactlyItsStep)
{
  std::vector<int> freed;
  // Starting capacity 2 with step 3: the list grows only when full, and by exactly 3, so over six
  // adds the capacity goes 2, 5, 8.
  TObjectList<TTracked> list(2, 3);
  std::vector<int> capacities;
  for (int i = 0; i < 6; ++i) {
    list.Add(Make(freed, i));
    capacities.push_back(list.Capacity());
  }
  EXPECT_EQ(capacities, (std::vector<int>{2, 2, 5, 5, 5, 8}));
  EXPECT_EQ(list.Count(), 6);
  EXPECT_EQ(list.LastIndex(), 5);
  EXPECT_TRUE(freed.empty());
}

TEST(ObjectList, WithoutGrowthTheSecondItemIsRefusedAndDestroyed)
{
  std::vector<int> freed;
  // Capacity 1 with step 0 means the list can never grow. Both refused items are destroyed at
  // once, and the one stored item stays.
  TObjectList<TTracked> list(1, 0);
  list.Add(Make(freed, 1));
  // Passes here because the count equals the starting capacity of 1.
  list.CountMustBeLimit();
  try {
    list.Add(Make(freed, 2));
    FAIL() << "no error";
  } catch (const EBug& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Bug: List cannot grow"));
  }
  EXPECT_THROW(list.Insert(0, Make(freed, 3)), EBug);
  EXPECT_EQ(freed, (std::vector<int>{2, 3}));
  EXPECT_EQ(Ids(list), std::vector<int>{1});
}

TEST(ObjectList, ItemsOutOfRangeAreListErrors)
{
  std::vector<int> freed;
  TObjectList<TTracked> list(4, 4);
  list.Add(Make(freed, 1));
  // -1 and 1 both lie outside a one-item list. Reading throws the "get" message and writing throws
  // the "put" one, and an item offered to SetItems is destroyed even when it is refused.
  for (const int index : {-1, 1}) {
    try {
      list.Items(index);
      FAIL() << index;
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message(), QStringLiteral("Cannot get object: list index out of range"));
    }
    try {
      list.SetItems(index, Make(freed, 9));
      FAIL() << index;
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message(), QStringLiteral("Cannot put object: list index out of range"));
    }
  }
  EXPECT_EQ(freed, (std::vector<int>{9, 9})) << "the refused items are destroyed";
  EXPECT_EQ(list.Items(0)->Id, 1);
  EXPECT_TRUE(list.ValidIndex(0));
  EXPECT_FALSE(list.ValidIndex(1));
  EXPECT_FALSE(list.ValidIndex(-1));

  // A valid SetItems destroys the old item it replaces.
  list.SetItems(0, Make(freed, 2));
  EXPECT_EQ(freed, (std::vector<int>{9, 9, 1})) << "the replaced item is destroyed";
  EXPECT_EQ(list.Items(0)->Id, 2);
}

TEST(ObjectList, RemovingDestroys)
{
  std::vector<int> freed;
  TObjectList<TTracked> list(8, 8);
  for (int i = 1; i <= 6; ++i)
    list.Add(Make(freed, i));
  // A null pointer is not added, and -1 marks the refusal.
  EXPECT_EQ(list.AddIfNotNIL(nullptr), -1);
  EXPECT_EQ(list.Count(), 6);

  // DeleteLast frees 6, and FreeObject(0) frees 1 and closes the gap. RemoveAndFree then finds
  // item 3 at index 1 and returns that index.
  list.DeleteLast();
  list.FreeObject(0);
  EXPECT_EQ(list.RemoveAndFree(list.Items(1)), 1);
  EXPECT_EQ(freed, (std::vector<int>{6, 1, 3}));
  EXPECT_EQ(Ids(list), (std::vector<int>{2, 4, 5}));

  TTracked stranger(freed, 99);
  // A pointer the list does not hold gives -1 and is left alone.
  EXPECT_EQ(list.RemoveAndFree(&stranger), -1);
  const std::vector<const TTracked*> others{list.Items(2), &stranger, list.Items(0)};
  // Frees each held item in the order given, 5 then 2, and skips the stranger.
  list.RemoveAll(others);
  EXPECT_EQ(Ids(list), std::vector<int>{4});
  EXPECT_EQ(freed, (std::vector<int>{6, 1, 3, 5, 2}));

  // Extract hands the item back without destroying it. The now empty list then refuses DeleteLast
  // with EListError.
  std::unique_ptr<TTracked> extracted = list.Extract(list.Items(0));
  EXPECT_EQ(extracted->Id, 4);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_THROW(list.DeleteLast(), EListError);
}

TEST(ObjectList, FreeingAllGoesFromLastToFirst)
{
  std::vector<int> freed;
  TObjectList<TTracked> list(4, 4);
  for (int i = 1; i <= 5; ++i)
    list.Add(Make(freed, i));
  // Five adds on capacity 4 with step 4 grew the list to 8. Freeing goes from the last item to the
  // first and keeps that capacity, while FreeObjectsAndClear also drops the capacity to 0.
  list.FreeObjectsAndSetCount0();
  EXPECT_EQ(freed, (std::vector<int>{5, 4, 3, 2, 1}));
  EXPECT_EQ(list.Capacity(), 8);

  list.Add(Make(freed, 6));
  list.Insert(0, Make(freed, 7));
  EXPECT_EQ(Ids(list), (std::vector<int>{7, 6}));
  // Index 3 lies beyond the end of a two-item list.
  EXPECT_THROW(list.Insert(3, Make(freed, 8)), EListError);
  freed.clear();
  list.FreeObjectsAndClear();
  EXPECT_EQ(freed, (std::vector<int>{6, 7}));
  EXPECT_EQ(list.Capacity(), 0);

  freed.clear();
  {
    // The list's destructor also frees its items from last to first.
    TObjectList<TTracked> owner(2, 2);
    owner.Add(Make(freed, 1));
    owner.Add(Make(freed, 2));
  }
  EXPECT_EQ(freed, (std::vector<int>{2, 1}));
}

TEST(ObjectList, CountMustBeLimit)
{
  std::vector<int> freed;
  TObjectList<TTracked> list(2, 0);
  list.Add(Make(freed, 1));
  try {
    list.CountMustBeLimit();
    FAIL() << "no error";
  } catch (const EBug& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Bug: Number of items in list unequal to limit"));
  }
  list.Add(Make(freed, 2));
  EXPECT_NO_THROW(list.CountMustBeLimit());
}

TEST(ObjectList, ItemSeesAConsistentListWhileItIsDestroyed)
{
  // An item that looks at its list from its destructor, as owners' children sometimes do.
  struct TWatcher {
    TBasicObjectList<TWatcher>* List;
    std::vector<int>* Counts;
    // Each watcher records its list's Count while it is destroyed. FreeObject(1) shows 2, so the
    // item is taken out before its destructor runs. At scope end the others show 1 and then 0.
    ~TWatcher() { Counts->push_back(List->Count()); }
  };
  std::vector<int> counts;
  {
    TObjectList<TWatcher> list(3, 0);
    for (int i = 0; i < 3; ++i)
      list.Add(std::make_unique<TWatcher>(&list, &counts));
    list.FreeObject(1);
  }
  EXPECT_EQ(counts, (std::vector<int>{2, 1, 0}));
}
