#pragma once

// Recently used files of one kind, shown in the menus of the windows that open them. Every
// menu keeps one entry per slot, so entries never move: only captions and visibility change.
// Main thread only.

#include "shell/lists.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

class QAction;
class QIcon;
class QWidget;

namespace kelvaro {

class TReopenFileList;
class TStandardMainWindow;

// A handler of the file entries: the entry chosen and the name at its slot.
using TOpenFileMethod = std::function<void(QObject* ASender, const QString& AFileName)>;
// A handler of "&New", "&Open", "&Save" and "Save &As ..."; empty: no such entry.
using TMenuCommand = std::function<void()>;

// The file menus' images: 0 new, 1 open, 2 save, 3 save as, 4 remove absent, 5 clear list.
QIcon FileListImage(int AIndex);

// One menu's view of a list. The list owns it; the menu owns the entries, and may go first.
class TReopenFileListInMenu : public QObject {
  Q_OBJECT
public:
  // Inserts into AParent from AFirstMenuIndex on: one entry per slot, a separator, "&Keep
  // numbers" and a separator when the list keeps numbers, "&Remove absent files from list" and
  // "&Clear list".
  TReopenFileListInMenu(TReopenFileList* AReopenFiles, QMenu* AParent, int AFirstMenuIndex);
  // The same block after a separator that follows AMenuItem of AParent.
  static std::unique_ptr<TReopenFileListInMenu> CreateBelow(TReopenFileList* AReopenFiles, QMenu* AParent,
                                                            QAction* AMenuItem);
  // Fills AMenu from its top with "&New", "&Open", "&Save" and "Save &As ..." for the handlers
  // given, then the block below the last of them.
  static std::unique_ptr<TReopenFileListInMenu> CreateOn(TReopenFileList* AReopenFiles, QMenu* AMenu,
                                                         const TMenuCommand& ANew, const TMenuCommand& AOpen,
                                                         const TMenuCommand& ASave, const TMenuCommand& ASaveAs,
                                                         int AShortCuts);
  ~TReopenFileListInMenu() override;

  void UpdateMenuItems();
  void SetEnabled(bool AValue);

  QAction* NewMenuItem() const { return FNewMenuItem; }
  QAction* OpenMenuItem() const { return FOpenMenuItem; }
  QAction* SaveMenuItem() const { return FSaveMenuItem; }
  QAction* SaveAsMenuItem() const { return FSaveAsMenuItem; }
  QAction* SeparatorBelowFileNames() const { return FSeparatorBelowFileNames; }
  QAction* KeepIndexesMenuItem() const { return FKeepIndexesMenuItem; }
  QAction* RemoveAbsentFileNamesMenuItem() const { return FRemoveAbsentFileNamesMenuItem; }
  QAction* ClearListMenuItem() const { return FClearListMenuItem; }
  const std::vector<QAction*>& ReopenMenuItems() const { return FReopenMenuItems; }
  QMenu* Menu() const { return FMenu; }

private:
  TReopenFileList* FReopenFiles;
  QPointer<QMenu> FMenu;
  QAction* FNewMenuItem = nullptr;
  QAction* FOpenMenuItem = nullptr;
  QAction* FSaveMenuItem = nullptr;
  QAction* FSaveAsMenuItem = nullptr;
  QAction* FSeparatorBelowFileNames = nullptr;
  QAction* FKeepIndexesMenuItem = nullptr;
  QAction* FRemoveAbsentFileNamesMenuItem = nullptr;
  QAction* FClearListMenuItem = nullptr;
  std::vector<QAction*> FReopenMenuItems; // slot i has data i
};

// The recently used files of one kind and every menu that shows them.
class TReopenFileList : public TObjectList<TReopenFileListInMenu> {
public:
  // AFileNames is owned by the setup. AGlobalKeepIndexesPtr: the persisted "keep numbers"
  // Boolean, or null for a list without that menu entry.
  TReopenFileList(int ACapacity, int AGrowDelta, TUsedStringList* AFileNames, TStandardMainWindow* AMainForm,
                  TOpenFileMethod AOpenFile, bool* AGlobalKeepIndexesPtr);

  TReopenFileListInMenu* AddBelow(QMenu* AParent, QAction* AMenuItem);
  TReopenFileListInMenu* AddOn(QMenu* AMenu, const TMenuCommand& ANew, const TMenuCommand& AOpen,
                               const TMenuCommand& ASave, const TMenuCommand& ASaveAs, int AShortCuts);

  void AddFileName(const QString& AFileName);
  void RemoveFileName(const QString& AFileName);
  void SetEnabled(bool AValue);
  void UpdateMenus();
  void RemoveAbsentFiles();
  void ClearList();

  TUsedStringList* FileNames() const { return FFileNames; }
  bool KeepIndexes() const { return FKeepIndexes; }
  bool HasKeepIndexes() const { return FGlobalKeepIndexesPtr != nullptr; }
  void SetKeepIndexes(bool AValue);
  TStandardMainWindow* MainForm() const { return FMainForm; }
  void OpenFile(QObject* ASender, int AIndex);

private:
  TUsedStringList* FFileNames;
  TStandardMainWindow* FMainForm;
  TOpenFileMethod FOpenFile;
  bool* FGlobalKeepIndexesPtr;
  bool FKeepIndexes;
};

// The reopen list of setup files, whose menus also carry "&Auto-save setup on exit".
class TReopenSetupFileList : public TReopenFileList {
public:
  using TReopenFileList::TReopenFileList;
};

} // namespace kelvaro
