/*
 * Implements the window records, the file dialogs and the standard setup declared in the header.
 * Each record item holds a value and a guarded pointer to a window. SetupFormRecToFormAndLink
 * first places the window from the stored values, or centres it, and then links the items. After
 * that, reading a value moves the window, and formatting one first reads the window back.
 * TakeWindowStates copies every linked window into its record and unlinks it. The Ask* dialogs all
 * go through RunFileDialog: it builds a request, hands it to the installed runner or the Qt
 * dialog, and remembers the chosen folder separately for opening and for saving.
 */
#include "shell/standard_setup.h"

#include "shell/errors.h"
#include "shell/small_dialogs.h"
#include "shell/update_check.h"
#include "shell/user_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QVariant>
#include <algorithm>

namespace kelvaro {

namespace {

// Dynamic Qt property that keeps the centring flag on the window itself, so no separate list of
// centred windows is needed; a window that never set it reads false, because an invalid QVariant
// converts to false.
const char* const designedScreenCenterProperty = "kelvaroDesignedScreenCenter";

// Function-local static holding the runner set by SetFileDialogRunner; it starts empty, which
// RunFileDialog takes as a request for the Qt dialog.
TFileDialogRunner& InstalledFileDialogRunner()
{
  static TFileDialogRunner runner;
  return runner;
}

// Shows a modal QFileDialog and loops until the user cancels or makes an acceptable choice; on
// cancel the result stays not accepted with FilterIndex 1.
TFileDialogResult RunQtFileDialog(const TFileDialogRequest& ARequest)
{
  QFileDialog dialog(QApplication::activeWindow(), ARequest.Title, ARequest.Directory);
  dialog.setNameFilters(ARequest.Filters);
  // FilterIndex is 1-based: with three filters, 3 selects Filters[2], while 0 or 4 keep the
  // dialog's default filter.
  if (ARequest.FilterIndex >= 1 && ARequest.FilterIndex <= ARequest.Filters.size())
    dialog.selectNameFilter(ARequest.Filters[ARequest.FilterIndex - 1]);
  dialog.setDefaultSuffix(ARequest.DefaultSuffix);
  // Overwrite confirmation stays on and read-only mode off, whatever the dialog's defaults are.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  dialog.setOption(QFileDialog::ReadOnly, false);
  if (ARequest.Kind == TFileDialogRequest::fdSave) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
  } else {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(ARequest.Kind == TFileDialogRequest::fdOpenMany ? QFileDialog::ExistingFiles
                                                                        : QFileDialog::ExistingFile);
  }
  if (!ARequest.FileName.isEmpty())
    dialog.selectFile(ARequest.FileName);
  TFileDialogResult result;
  // A read-only file cannot be saved over: ask again rather than fail later.
  while (dialog.exec() == QDialog::Accepted) {
    const QStringList files = dialog.selectedFiles();
    // An accepted dialog with nothing selected ends the loop like a cancel.
    if (files.isEmpty())
      break;
    if (ARequest.Kind == TFileDialogRequest::fdSave) {
      const QFileInfo info(files.first());
      // Only an existing file that cannot be written is refused; a new name is accepted here.
      if (info.exists() && !info.isWritable()) {
        UserDialogs().ShowError(files.first() + QStringLiteral("\rThe file is read-only."));
        // The dialog is shown again in its current state, so the user can pick another name.
        continue;
      }
    }
    result.Accepted = true;
    result.Files = files;
    // indexOf gives -1 for an unknown filter, so the index becomes 0 and falls back to the
    // requested one; choosing the second filter gives 1 + 1 = 2.
    result.FilterIndex = static_cast<int>(ARequest.Filters.indexOf(dialog.selectedNameFilter())) + 1;
    if (result.FilterIndex < 1)
      result.FilterIndex = ARequest.FilterIndex;
    break;
  }
  return result;
}

} // namespace

// --- Window records ------------------------------------------------------------------------

TSetupFormPosition::TSetupFormPosition(const QString& AName, uint8_t AGroup)
  : TSetupPoint(AName, AGroup, &FPosition)
{
}

// When the base item rejects the text, returns false and leaves the window alone. Marking the
// position defined is what later makes SetupFormRecToFormAndLink use the stored place instead of
// centring.
bool TSetupFormPosition::SetValueStr(const QString& AStr)
{
  if (!TSetupPoint::SetValueStr(AStr))
    return false;
  FPositionDefined = true;
  if (FForm)
    FForm->move(FPosition);
  return true;
}

// Formatting goes through FormToRec, so while linked the window's current place is written, not
// the last value read.
QString TSetupFormPosition::GetValueStr()
{
  FormToRec();
  return TSetupPoint::GetValueStr();
}

// FForm is a QPointer, so a destroyed window reads as null and the last stored value is kept.
void TSetupFormPosition::FormToRec()
{
  if (FForm)
    FPosition = FForm->pos();
}

TSetupFormSize::TSetupFormSize(const QString& AName, uint8_t AGroup) : TSetupPoint(AName, AGroup, &FSize) {}

bool TSetupFormSize::SetValueStr(const QString& AStr)
{
  if (!TSetupPoint::SetValueStr(AStr))
    return false;
  // A stored 0 by 0 means no size was recorded and never shrinks the window to nothing.
  if (FForm && FSize != QPoint(0, 0))
    FForm->resize(FSize.x(), FSize.y());
  return true;
}

QString TSetupFormSize::GetValueStr()
{
  FormToRec();
  return TSetupPoint::GetValueStr();
}

// Takes width and height without the frame, whereas the position item takes the frame's top-left
// corner.
void TSetupFormSize::FormToRec()
{
  if (FForm)
    FSize = QPoint(FForm->width(), FForm->height());
}

TSetupFormVisible::TSetupFormVisible(const QString& AName, uint8_t AGroup)
  : TSetupBoolean(AName, AGroup, &FVisible)
{
}

bool TSetupFormVisible::SetValueStr(const QString& AStr)
{
  if (!TSetupBoolean::SetValueStr(AStr))
    return false;
  if (FForm)
    FForm->setVisible(FVisible);
  return true;
}

QString TSetupFormVisible::GetValueStr()
{
  FormToRec();
  return TSetupBoolean::GetValueStr();
}

void TSetupFormVisible::FormToRec()
{
  if (FForm)
    FVisible = FForm->isVisible();
}

// The range 0 to 2 given to the byte item covers exactly the three TSetupWindowState values.
TSetupFormWindowState::TSetupFormWindowState(const QString& AName, uint8_t AGroup)
  : TSetupByte(AName, AGroup, &FWindowState, wsNormal, wsMaximized)
{
}

bool TSetupFormWindowState::SetValueStr(const QString& AStr)
{
  if (!TSetupByte::SetValueStr(AStr))
    return false;
  if (FForm)
    ApplyState(FForm, FWindowState);
  return true;
}

QString TSetupFormWindowState::GetValueStr()
{
  FormToRec();
  return TSetupByte::GetValueStr();
}

void TSetupFormWindowState::FormToRec()
{
  if (FForm)
    FWindowState = StateOf(FForm);
}

// Minimised is checked first: a maximised window that is also minimised is recorded as
// wsMinimized.
uint8_t TSetupFormWindowState::StateOf(const QWidget* AForm)
{
  if (AForm->isMinimized())
    return wsMinimized;
  if (AForm->isMaximized())
    return wsMaximized;
  return wsNormal;
}

void TSetupFormWindowState::ApplyState(QWidget* AForm, uint8_t AState)
{
  // Only the minimised and maximised flags are cleared, so other state bits such as full screen
  // are kept; wsNormal therefore just restores the window.
  Qt::WindowStates states = AForm->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
  if (AState == wsMinimized)
    states |= Qt::WindowMinimized;
  else if (AState == wsMaximized)
    states |= Qt::WindowMaximized;
  AForm->setWindowState(states);
}

void TSetupFormRec::UpdateForm(QWidget* AForm) const
{
  const QPoint position = SetupFormPosition->Position();
  if (SetupFormSize) {
    const QPoint size = SetupFormSize->Size();
    // With a size item, position and size are applied together: a stored 0 by 0 skips the move as
    // well.
    if (size != QPoint(0, 0)) {
      AForm->move(position);
      AForm->resize(size.x(), size.y());
    }
  } else {
    AForm->move(position);
  }
  // The state comes after the geometry, so the normal bounds are set before maximising or
  // minimising; wsNormal leaves the current state untouched.
  if (SetupFormWindowState && SetupFormWindowState->WindowState() != wsNormal)
    TSetupFormWindowState::ApplyState(AForm, SetupFormWindowState->WindowState());
  if (SetupFormVisible && SetupFormVisible->Visible())
    AForm->show();
}

// Passing nullptr unlinks every item, as TakeWindowStates does.
void TSetupFormRec::LinkForm(QWidget* AForm) const
{
  SetupFormPosition->SetForm(AForm);
  if (SetupFormSize)
    SetupFormSize->SetForm(AForm);
  if (SetupFormVisible)
    SetupFormVisible->SetForm(AForm);
  if (SetupFormWindowState)
    SetupFormWindowState->SetForm(AForm);
}

void TSetupFormRec::FormToRec() const
{
  SetupFormPosition->FormToRec();
  if (SetupFormSize)
    SetupFormSize->FormToRec();
  if (SetupFormVisible)
    SetupFormVisible->FormToRec();
  if (SetupFormWindowState)
    SetupFormWindowState->FormToRec();
}

void SetDesignedScreenCenter(QWidget* AForm, bool AValue)
{
  AForm->setProperty(designedScreenCenterProperty, AValue);
}

bool DesignedScreenCenter(const QWidget* AForm)
{
  return AForm->property(designedScreenCenterProperty).toBool();
}

void CenterOnScreen(QWidget* AForm)
{
  // Falls back to the primary screen for a window not yet on a screen; with no screen at all the
  // window stays where it is.
  const QScreen* screen = AForm->screen() ? AForm->screen() : QGuiApplication::primaryScreen();
  if (!screen)
    return;
  const QRect area = screen->geometry();
  const QSize frame = AForm->frameGeometry().size();
  // Uses the frame size so the whole decorated window is centred, offset by the screen's own left
  // and top for multi-screen desktops. Example: a 1920-wide screen and an 800-wide frame give left
  // = 560; a frame wider than the screen is pinned to its left edge.
  AForm->move(area.left() + std::max(0, (area.width() - frame.width()) / 2),
              area.top() + std::max(0, (area.height() - frame.height()) / 2));
}

// std::exchange returns the old runner, so a test can put it back afterwards.
TFileDialogRunner SetFileDialogRunner(TFileDialogRunner ARunner)
{
  return std::exchange(InstalledFileDialogRunner(), std::move(ARunner));
}

// --- The standard setup ----------------------------------------------------------------------

TStandardSetup::TStandardSetup(const TSetupIdentity& AIdentity) : TSetup(AIdentity)
{
  InitHintSettingsFromApplication();
}

TStandardSetup::~TStandardSetup()
{
  // The items serve this object's fields: save while they exist.
  try {
    SaveOnDestroy();
  } catch (const std::exception& e) {
    // An exception must not escape a destructor, so a failed save goes to the common handler
    // instead.
    ApplicationHandleException(e);
  }
}

void TStandardSetup::AddItems()
{
  // The base items come first; each integer item then gets its allowed minimum and maximum, such
  // as HintMaxWidth 100 to 1000.
  TSetup::AddItems();
  AddNew<TSetupString>(QStringLiteral("OpenDir"), SetupGroupOptions, &FOpenDirectory);
  AddNew<TSetupString>(QStringLiteral("SaveDir"), SetupGroupOptions, &FSaveDirectory);
  // The main window records only its position: no size, visibility or state items.
  CreateSetupFormRec(QStringLiteral("MainWindow"), false, false, FSetupMainForm);
  AddNew<TSetupBoolean>(QStringLiteral("StayOnTop"), SetupGroupOptions, &FStayOnTop);
  AddNew<TSetupBoolean>(QStringLiteral("StartupOpen"), SetupGroupOptions, &FOpenDialogBoxOnStartup);
  // The hint items point straight into the shared hint settings, so reading a setup file changes
  // those settings directly.
  THintSettings& hints = HintSettings();
  AddNew<TSetupBoolean>(QStringLiteral("ShowHint"), SetupGroupOptions, &hints.ShowHint);
  AddNew<TSetupInteger>(QStringLiteral("HintPause"), SetupGroupOptions, &hints.HintPause, 0, 10000);
  AddNew<TSetupInteger>(QStringLiteral("HintHidePause"), SetupGroupOptions, &hints.HintHidePause, 0, 100000);
  AddNew<TSetupInteger>(QStringLiteral("HintShortPause"), SetupGroupOptions, &hints.HintShortPause, 0, 1000);
  AddNew<TSetupInteger>(QStringLiteral("HintMaxWidth"), SetupGroupOptions, &hints.HintMaxWidth, 100, 1000);
}

void TStandardSetup::CreateSetupFormRec(const QString& AName, bool ASize, bool AVisibleAndWindowState,
                                        TSetupFormRec& ASetupFormRec, uint8_t AGroup)
{
  // The record is reset first, so items not created by this call are null rather than left over
  // from an earlier call.
  ASetupFormRec = TSetupFormRec();
  ASetupFormRec.SetupFormPosition = AddNew<TSetupFormPosition>(AName + QStringLiteral("Position"), AGroup);
  if (ASize)
    ASetupFormRec.SetupFormSize = AddNew<TSetupFormSize>(AName + QStringLiteral("Size"), AGroup);
  if (AVisibleAndWindowState) {
    ASetupFormRec.SetupFormVisible = AddNew<TSetupFormVisible>(AName + QStringLiteral("Visible"), AGroup);
    ASetupFormRec.SetupFormWindowState =
      AddNew<TSetupFormWindowState>(AName + QStringLiteral("WindowState"), AGroup);
  }
}

void TStandardSetup::SetupFormRecToFormAndLink(const TSetupFormRec& ASetupFormRec, QWidget* AForm)
{
  // A stored position wins; without one, a window marked for centring is centred and any other
  // keeps its designed place.
  if (ASetupFormRec.SetupFormPosition->PositionDefined())
    ASetupFormRec.UpdateForm(AForm);
  else if (DesignedScreenCenter(AForm))
    CenterOnScreen(AForm);
  ASetupFormRec.LinkForm(AForm);
  // The record is copied, and its pointers still reach the setup-owned items; a window linked
  // twice is recorded twice.
  FLinkedFormRecs.push_back(ASetupFormRec);
}

void TStandardSetup::TakeWindowStates()
{
  // Each window is read before it is unlinked; afterwards, reading values no longer moves windows
  // and formatting returns the captured values.
  for (const TSetupFormRec& record : FLinkedFormRecs) {
    record.FormToRec();
    record.LinkForm(nullptr);
  }
  FLinkedFormRecs.clear();
}

bool TStandardSetup::RunFileDialog(TFileDialogRequest::TKind AKind, const QString& ATitle,
                                   std::span<const TFileTypeRec> AFileTypeRecs, int ALastIndex, QString& AFileName,
                                   int& AFilterIndex, QStringList* AFiles)
{
  TFileDialogRequest request;
  request.Kind = AKind;
  request.Title = ATitle;
  // The file types yield one ';;'-separated Qt filter string, which is split here into one entry
  // per type.
  request.Filters = QtFileDialogFilters(AFileTypeRecs, ALastIndex).split(QStringLiteral(";;"));
  request.FilterIndex = AFilterIndex;
  // The default suffix always comes from the first file type, whichever filter is selected, so
  // AFileTypeRecs must not be empty.
  request.DefaultSuffix = DefaultExtension(AFileTypeRecs[0]);
  const QFileInfo given(AFileName);
  // A name containing '/' carries its own folder, which becomes the start folder; a bare name
  // starts in the remembered open or save folder.
  const bool hasFolder = AFileName.contains(QLatin1Char('/'));
  request.Directory = hasFolder ? given.absolutePath()
                                : (AKind == TFileDialogRequest::fdSave ? FSaveDirectory : FOpenDirectory);
  request.FileName = given.fileName();

  const TFileDialogRunner& runner = InstalledFileDialogRunner();
  // An installed runner replaces the real dialog completely.
  const TFileDialogResult result = runner ? runner(request) : RunQtFileDialog(request);
  // On cancel, AFileName and AFilterIndex are left unchanged.
  if (!result.Accepted || result.Files.isEmpty())
    return false;
  AFilterIndex = result.FilterIndex;
  AFileName = result.Files.first();
  // Only the first file's folder is remembered, even for a multi-selection; the open and save
  // folders are kept apart.
  const QString folder = QFileInfo(AFileName).absolutePath();
  if (AKind == TFileDialogRequest::fdSave)
    FSaveDirectory = folder;
  else
    FOpenDirectory = folder;
  if (AFiles)
    *AFiles = result.Files;
  return true;
}

bool TStandardSetup::AskOpenFileName(const QString& ATitle, std::span<const TFileTypeRec> AFileTypeRecs,
                                     int ALastIndex, QString& AFileName, int& AFilterIndex)
{
  return RunFileDialog(TFileDialogRequest::fdOpen, ATitle, AFileTypeRecs, ALastIndex, AFileName, AFilterIndex,
                       nullptr);
}

bool TStandardSetup::AskOpenFileNames(const QString& ATitle, std::span<const TFileTypeRec> AFileTypeRecs,
                                      int ALastIndex, QString& AFileName, int& AFilterIndex, QStringList& AFiles)
{
  return RunFileDialog(TFileDialogRequest::fdOpenMany, ATitle, AFileTypeRecs, ALastIndex, AFileName, AFilterIndex,
                       &AFiles);
}

bool TStandardSetup::AskSaveFileName(const QString& ATitle, std::span<const TFileTypeRec> AFileTypeRecs,
                                     int ALastIndex, QString& AFileName, int& AFilterIndex)
{
  return RunFileDialog(TFileDialogRequest::fdSave, ATitle, AFileTypeRecs, ALastIndex, AFileName, AFilterIndex,
                       nullptr);
}

void TStandardSetup::ShowUpdateDialog()
{
  TCheckUpdateDialog dialog;
  dialog.Run();
}

void TStandardSetup::RunSilentUpdateCheck()
{
  CheckForUpdate(false);
}

TStandardSetup& StandardSetup()
{
  // dynamic_cast yields null when the installed setup is another kind of TSetup; that case throws
  // EBug instead of returning a bad reference.
  auto* setup = dynamic_cast<TStandardSetup*>(&Setup());
  if (!setup)
    throw EBug(QStringLiteral("No standard setup"));
  return *setup;
}

} // namespace kelvaro
