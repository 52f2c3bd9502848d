/*
 * Keeps a most-recently-used list of file names in step with one or more menus. TReopenFileList
 * owns one TReopenFileListInMenu per menu and edits the shared TUsedStringList. Each change that
 * alters the list calls UpdateMenus, which relabels every menu's fixed slots and shows or hides
 * them. Each menu gets one hidden action per possible name, created up front, followed by a
 * separator, an optional Keep numbers toggle, and the Remove absent and Clear list commands. A
 * triggered slot calls OpenFile with its index.
 */
#include "shell/reopen_files.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QStyle>

namespace kelvaro {

QIcon FileListImage(int AIndex)
{
  // The indexes follow the callers: 0 New, 1 Open and the reopen entries, 2 Save, 3 Save As, 4
  // Remove absent, 5 Clear list.
  static const QStyle::StandardPixmap pixmaps[] = {
    QStyle::SP_FileIcon,          QStyle::SP_DialogOpenButton, QStyle::SP_DialogSaveButton,
    QStyle::SP_DriveFDIcon,       QStyle::SP_BrowserReload,    QStyle::SP_DialogResetButton,
  };
  // Any other index gives an empty icon.
  if (AIndex < 0 || AIndex >= int(std::size(pixmaps)))
    return QIcon();
  return QApplication::style()->standardIcon(pixmaps[AIndex]);
}

namespace {

// "&1 name" .. "&9 name", "1&0 name", then "11 name" ...; the name's ampersands doubled so
// that they show as they are.
QString ReopenCaption(int AIndex, const QString& AName)
{
  QString name = AName;
  // For "R&B.mid" in slot 2, the caption is "&3 R&&B.mid", which shows "3 R&B.mid" with 3 as the
  // mnemonic.
  name.replace(QLatin1Char('&'), QLatin1String("&&"));
  if (AIndex < 9)
    return QLatin1Char('&') + QString::number(AIndex + 1) + QLatin1Char(' ') + name;
  if (AIndex == 9)
    return QStringLiteral("1&0 ") + name;
  return QString::number(AIndex + 1) + QLatin1Char(' ') + name;
}

QAction* ActionAt(QMenu* AMenu, int AIndex)
{
  const QList<QAction*> actions = AMenu->actions();
  // An index past the end gives null. Since insertAction appends when given null, a first index
  // beyond the menu puts the entries at its end.
  return AIndex >= 0 && AIndex < actions.size() ? actions[AIndex] : nullptr;
}

} // namespace

TReopenFileListInMenu::TReopenFileListInMenu(TReopenFileList* AReopenFiles, QMenu* AParent, int AFirstMenuIndex)
  : FReopenFiles(AReopenFiles), FMenu(AParent)
{
  // Every entry is placed before the same action, so each lands after the previous one, in
  // creation order.
  QAction* before = ActionAt(AParent, AFirstMenuIndex);
  auto insert = [&](QAction* AAction) {
    AParent->insertAction(before, AAction);
    return AAction;
  };
  // There is one action per possible name, so names change only by relabelling and hiding, never
  // by adding actions.
  const int count = AReopenFiles->FileNames()->MaxCount();
  for (int i = 0; i < count; ++i) {
    QAction* item = insert(new QAction(AParent));
    item->setData(i);
    item->setVisible(false);
    // The slot index is captured, not the name, so the name is read from the current list at click
    // time.
    connect(item, &QAction::triggered, this, [this, item, i] { FReopenFiles->OpenFile(item, i); });
    FReopenMenuItems.push_back(item);
  }
  FSeparatorBelowFileNames = insert(new QAction(AParent));
  FSeparatorBelowFileNames->setSeparator(true);
  if (AReopenFiles->HasKeepIndexes()) {
    FKeepIndexesMenuItem = insert(new QAction(QStringLiteral("&Keep numbers"), AParent));
    FKeepIndexesMenuItem->setCheckable(true);
    FKeepIndexesMenuItem->setChecked(AReopenFiles->KeepIndexes());
    connect(FKeepIndexesMenuItem, &QAction::toggled, this,
            [this](bool AChecked) { FReopenFiles->SetKeepIndexes(AChecked); });
    QAction* separator = insert(new QAction(AParent));
    separator->setSeparator(true);
  }
  FRemoveAbsentFileNamesMenuItem =
    insert(new QAction(FileListImage(4), QStringLiteral("&Remove absent files from list"), AParent));
  connect(FRemoveAbsentFileNamesMenuItem, &QAction::triggered, this, [this] { FReopenFiles->RemoveAbsentFiles(); });
  FClearListMenuItem = insert(new QAction(FileListImage(5), QStringLiteral("&Clear list"), AParent));
  connect(FClearListMenuItem, &QAction::triggered, this, [this] { FReopenFiles->ClearList(); });
  // Fills the new slots from the names already in the list.
  UpdateMenuItems();
}

TReopenFileListInMenu::~TReopenFileListInMenu() = default;

std::unique_ptr<TReopenFileListInMenu> TReopenFileListInMenu::CreateBelow(TReopenFileList* AReopenFiles,
                                                                          QMenu* AParent, QAction* AMenuItem)
{
  const QList<QAction*> actions = AParent->actions();
  // Without AMenuItem in the menu, indexOf gives -1. The separator then goes first and the entries
  // follow it. Otherwise, index + 2 is the position just past AMenuItem and the new separator.
  const int index = static_cast<int>(actions.indexOf(AMenuItem));
  auto* separator = new QAction(AParent);
  separator->setSeparator(true);
  AParent->insertAction(ActionAt(AParent, index + 1), separator);
  auto result = std::make_unique<TReopenFileListInMenu>(AReopenFiles, AParent, index + 2);
  for (QAction* item : result->FReopenMenuItems)
    item->setIcon(FileListImage(1));
  return result;
}

std::unique_ptr<TReopenFileListInMenu> TReopenFileListInMenu::CreateOn(TReopenFileList* AReopenFiles, QMenu* AMenu,
                                                                       const TMenuCommand& ANew,
                                                                       const TMenuCommand& AOpen,
                                                                       const TMenuCommand& ASave,
                                                                       const TMenuCommand& ASaveAs, int AShortCuts)
{
  QAction* before = ActionAt(AMenu, 0);
  QAction* last = nullptr;
  auto add = [&](int AImage, const QString& ACaption, const TMenuCommand& ACommand, const QKeySequence& AKey) {
    auto* item = new QAction(FileListImage(AImage), ACaption, AMenu);
    // Shortcuts are set only when AShortCuts is 1.
    if (AShortCuts == 1)
      item->setShortcut(AKey);
    // ACommand is copied into the lambda. Because the action is the connection's context, the
    // connection ends with the action.
    QObject::connect(item, &QAction::triggered, item, [ACommand] { ACommand(); });
    AMenu->insertAction(before, item);
    last = item;
    return item;
  };
  QAction* newItem = ANew ? add(0, QStringLiteral("&New"), ANew, QKeySequence(Qt::CTRL | Qt::Key_N)) : nullptr;
  QAction* openItem = AOpen ? add(1, QStringLiteral("&Open"), AOpen, QKeySequence(Qt::CTRL | Qt::Key_O)) : nullptr;
  QAction* saveItem = ASave ? add(2, QStringLiteral("&Save"), ASave, QKeySequence(Qt::CTRL | Qt::Key_S)) : nullptr;
  QAction* saveAsItem = nullptr;
  // Without a Save entry, Save As takes over the Save mnemonic and Ctrl+S.
  if (ASaveAs)
    saveAsItem = saveItem ? add(3, QStringLiteral("Save &As ..."), ASaveAs, QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_S))
                          : add(3, QStringLiteral("&Save As ..."), ASaveAs, QKeySequence(Qt::CTRL | Qt::Key_S));
  std::unique_ptr<TReopenFileListInMenu> result;
  // The reopen entries go below the last command added. With no commands at all, they start at the
  // top of the menu.
  if (last) {
    result = CreateBelow(AReopenFiles, AMenu, last);
  } else {
    result = std::make_unique<TReopenFileListInMenu>(AReopenFiles, AMenu, 0);
  }
  result->FNewMenuItem = newItem;
  result->FOpenMenuItem = openItem;
  result->FSaveMenuItem = saveItem;
  result->FSaveAsMenuItem = saveAsItem;
  return result;
}

void TReopenFileListInMenu::UpdateMenuItems()
{
  if (!FMenu) // its entries went with it
    return;
  const TUsedStringList& names = *FReopenFiles->FileNames();
  bool anyShown = false;
  for (int i = 0; i < int(FReopenMenuItems.size()); ++i) {
    QAction* item = FReopenMenuItems[i];
    // The list may hold fewer names than there are slots; both missing and empty names hide their
    // slot.
    const QString name = i < names.size() ? names[i] : QString();
    if (name.isEmpty()) {
      item->setVisible(false);
      item->setText(QString());
    } else {
      item->setText(ReopenCaption(i, name));
      item->setVisible(true);
      anyShown = true;
    }
  }
  // When no name is shown, the separator is hidden and the list commands are disabled, since they
  // have nothing to act on.
  FSeparatorBelowFileNames->setVisible(anyShown);
  FRemoveAbsentFileNamesMenuItem->setEnabled(anyShown);
  FClearListMenuItem->setEnabled(anyShown);
  if (FKeepIndexesMenuItem && FKeepIndexesMenuItem->isChecked() != FReopenFiles->KeepIndexes()) {
    // Blocking signals keeps setChecked from emitting toggled, which would call SetKeepIndexes and
    // update every menu again.
    const QSignalBlocker blocker(FKeepIndexesMenuItem);
    FKeepIndexesMenuItem->setChecked(FReopenFiles->KeepIndexes());
  }
}

void TReopenFileListInMenu::SetEnabled(bool AValue)
{
  if (!FMenu)
    return;
  for (QAction* item : FReopenMenuItems)
    item->setEnabled(AValue);
}

// The list's own keep-indexes setting starts from the global flag; a null pointer counts as false.
TReopenFileList::TReopenFileList(int ACapacity, int AGrowDelta, TUsedStringList* AFileNames,
                                 TStandardMainWindow* AMainForm, TOpenFileMethod AOpenFile,
                                 bool* AGlobalKeepIndexesPtr)
  : TObjectList<TReopenFileListInMenu>(ACapacity, AGrowDelta), FFileNames(AFileNames), FMainForm(AMainForm),
    FOpenFile(std::move(AOpenFile)), FGlobalKeepIndexesPtr(AGlobalKeepIndexesPtr),
    FKeepIndexes(AGlobalKeepIndexesPtr && *AGlobalKeepIndexesPtr)
{
}

TReopenFileListInMenu* TReopenFileList::AddBelow(QMenu* AParent, QAction* AMenuItem)
{
  // Add hands ownership to this list, and Items returns the pointer the list now holds.
  return Items(Add(TReopenFileListInMenu::CreateBelow(this, AParent, AMenuItem)));
}

TReopenFileListInMenu* TReopenFileList::AddOn(QMenu* AMenu, const TMenuCommand& ANew, const TMenuCommand& AOpen,
                                              const TMenuCommand& ASave, const TMenuCommand& ASaveAs,
                                              int AShortCuts)
{
  return Items(Add(TReopenFileListInMenu::CreateOn(this, AMenu, ANew, AOpen, ASave, ASaveAs, AShortCuts)));
}

void TReopenFileList::AddFileName(const QString& AFileName)
{
  if (FFileNames->UseStr(AFileName, FKeepIndexes))
    UpdateMenus();
}

void TReopenFileList::RemoveFileName(const QString& AFileName)
{
  if (FFileNames->UnuseStr(AFileName, FKeepIndexes))
    UpdateMenus();
}

void TReopenFileList::SetEnabled(bool AValue)
{
  for (const auto& menu : *this)
    menu->SetEnabled(AValue);
}

void TReopenFileList::UpdateMenus()
{
  for (const auto& menu : *this)
    menu->UpdateMenuItems();
}

void TReopenFileList::RemoveAbsentFiles()
{
  if (FFileNames->RemoveAbsentFileNames(FKeepIndexes))
    UpdateMenus();
}

void TReopenFileList::ClearList()
{
  if (FFileNames->isEmpty())
    return;
  // clear drops every name, blanks included, whatever the keep-indexes setting is.
  FFileNames->clear();
  UpdateMenus();
}

void TReopenFileList::SetKeepIndexes(bool AValue)
{
  FKeepIndexes = AValue;
  if (FGlobalKeepIndexesPtr)
    *FGlobalKeepIndexesPtr = AValue;
  // Every menu is updated, so the Keep numbers tick follows in menus other than the one clicked.
  UpdateMenus();
}

void TReopenFileList::OpenFile(QObject* ASender, int AIndex)
{
  // A blank kept-index slot, an index beyond the list or a missing FOpenFile opens nothing.
  if (AIndex >= 0 && AIndex < FFileNames->size() && !FFileNames->at(AIndex).isEmpty() && FOpenFile)
    FOpenFile(ASender, FFileNames->at(AIndex));
}

} // namespace kelvaro
