#pragma once

#include "shell/errors.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace kelvaro {

// A string list that knows its last index.
class TMyStringList : public QStringList {
public:
  using QStringList::QStringList;
  TMyStringList() = default;
  TMyStringList(const QStringList& AOther) : QStringList(AOther) {}

  int LastIndex() const { return static_cast<int>(size()) - 1; }
};

// Most-recently-used list of at most MaxCount strings, compared without regard to case.
// "Keeping indexes" leaves every entry at its slot, so menu numbers stay stable; an unused
// slot holds an empty string.
class TUsedStringList : public TMyStringList {
public:
  explicit TUsedStringList(int AMaxCount) : FMaxCount(AMaxCount) {}

  int MaxCount() const { return FMaxCount; }
  int IndexOfStr(const QString& AStr) const; // case-insensitive; -1 when absent

  bool UseStr(const QString& AStr, bool AKeepIndexes);   // whether the list changed
  bool UnuseStr(const QString& AStr, bool AKeepIndexes); // whether it was present
  bool RemoveAbsentFileNames(bool AKeepIndexes);         // whether anything was done

private:
  int FMaxCount;
};

// Owning list of objects. Removing an entry destroys its object; destroying all of them goes
// from the last to the first, and the list is consistent while each one is destroyed.
// Capacity is counted here, so that TObjectList can grow in fixed steps.
template <typename T>
class TBasicObjectList {
public:
  TBasicObjectList() = default;
  TBasicObjectList(const TBasicObjectList&) = delete;
  TBasicObjectList& operator=(const TBasicObjectList&) = delete;
  virtual ~TBasicObjectList() { FreeObjectsAndSetCount0(); }

  int Count() const { return static_cast<int>(FItems.size()); }
  int Capacity() const { return FCapacity; }
  int LastIndex() const { return Count() - 1; }
  bool ValidIndex(int AIndex) const { return AIndex >= 0 && AIndex < Count(); }

  // EListError outside 0..Count-1.
  T* Items(int AIndex) const
  {
    if (!ValidIndex(AIndex))
      throw EListError(QStringLiteral("Cannot get object: list index out of range"));
    return FItems[AIndex].get();
  }
  // Destroys the object it replaces. EListError outside 0..Count-1 (AItem is destroyed).
  void SetItems(int AIndex, std::unique_ptr<T> AItem)
  {
    if (!ValidIndex(AIndex))
      throw EListError(QStringLiteral("Cannot put object: list index out of range"));
    std::unique_ptr<T> old = std::exchange(FItems[AIndex], std::move(AItem));
  }

  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

  int IndexOf(const T* AItem) const
  {
    const auto found = std::find_if(FItems.begin(), FItems.end(), [AItem](const auto& p) { return p.get() == AItem; });
    return found == FItems.end() ? -1 : static_cast<int>(found - FItems.begin());
  }

  // When the list cannot take the item, the item is destroyed and the error passed on.
  int Add(std::unique_ptr<T> AItem)
  {
    Insert(Count(), std::move(AItem));
    return LastIndex();
  }
  void Insert(int AIndex, std::unique_ptr<T> AItem)
  {
    if (AIndex < 0 || AIndex > Count())
      throw EListError(QStringLiteral("List index out of bounds (%1)").arg(AIndex));
    if (Count() == FCapacity)
      Grow();
    FItems.insert(FItems.begin() + AIndex, std::move(AItem));
  }
  // The index of the added item, or -1 when AItem is empty.
  int AddIfNotNIL(std::unique_ptr<T> AItem) { return AItem ? Add(std::move(AItem)) : -1; }

  // Hands the object back without destroying it; empty when it is not in the list.
  std::unique_ptr<T> Extract(const T* AItem)
  {
    const int index = IndexOf(AItem);
    if (index < 0)
      return nullptr;
    std::unique_ptr<T> item = std::move(FItems[index]);
    FItems.erase(FItems.begin() + index);
    return item;
  }

  void DeleteLast()
  {
    if (FItems.empty())
      throw EListError(QStringLiteral("List index out of bounds (-1)"));
    FreeObject(LastIndex());
  }
  void FreeObject(int AIndex)
  {
    if (!ValidIndex(AIndex))
      throw EListError(QStringLiteral("List index out of bounds (%1)").arg(AIndex));
    std::unique_ptr<T> item = std::move(FItems[AIndex]);
    FItems.erase(FItems.begin() + AIndex);
  }
  // Returns the index the item had, or -1 when it is not in the list (nothing is destroyed).
  int RemoveAndFree(const T* AItem)
  {
    const int index = IndexOf(AItem);
    if (index >= 0)
      FreeObject(index);
    return index;
  }
  // Removes, and so destroys, every item of AOther (a range of pointers) found in this list.
  template <typename TPointers>
  void RemoveAll(const TPointers& AOther)
  {
    for (const T* item : AOther)
      RemoveAndFree(item);
  }

  void FreeObjectsAndClear() // capacity back to 0
  {
    FreeObjectsAndSetCount0();
    SetCapacity(0);
  }
  void FreeObjectsAndSetCount0() // capacity kept
  {
    while (!FItems.empty()) {
      std::unique_ptr<T> item = std::move(FItems.back());
      FItems.pop_back();
    }
  }

  void CountMustBeLimit() const
  {
    if (Count() != FCapacity)
      throw EBug(QStringLiteral("Number of items in list unequal to limit"));
  }

protected:
  // Called when a full list must take one more item.
  virtual void Grow()
  {
    SetCapacity(FCapacity > 64 ? FCapacity + FCapacity / 4 : FCapacity > 8 ? FCapacity + 16 : FCapacity + 4);
  }
  void SetCapacity(int ACapacity)
  {
    if (ACapacity < Count())
      throw EListError(QStringLiteral("List capacity out of bounds (%1)").arg(ACapacity));
    FItems.reserve(static_cast<size_t>(ACapacity));
    FCapacity = ACapacity;
  }

private:
  std::vector<std::unique_ptr<T>> FItems;
  int FCapacity = 0;
};

// Owning list that grows by exactly FGrowDelta items; with 0 it cannot grow at all.
template <typename T>
class TObjectList : public TBasicObjectList<T> {
public:
  TObjectList(int ACapacity, int AGrowDelta) : FGrowDelta(AGrowDelta) { this->SetCapacity(ACapacity); }

  int GrowDelta() const { return FGrowDelta; }

protected:
  void Grow() override
  {
    if (FGrowDelta == 0)
      throw EBug(QStringLiteral("List cannot grow"));
    this->SetCapacity(this->Capacity() + FGrowDelta);
  }

private:
  int FGrowDelta;
};

} // namespace kelvaro
