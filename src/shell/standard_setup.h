#pragma once

// The setup of a program with windows: folders of the file dialogs, the main window's place,
// stay on top, the hint settings, and window records that tie a window's place, size,
// visibility and state to setup items. Main thread only.

#include "shell/file_types.h"
#include "shell/setup.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <span>
#include <vector>

namespace kelvaro {

// --- Window records -------------------------------------------------------------------------

// Each item of a window record works in two phases. Before it is linked to its window,
// reading a file only stores the value. Once linked, reading applies the value to the window
// at once, and formatting first takes the window's current state.

// Left and top of the window's frame, in screen pixels.
class TSetupFormPosition : public TSetupPoint {
public:
  TSetupFormPosition(const QString& AName, uint8_t AGroup);

  bool SetValueStr(const QString& AStr) override;
  QString GetValueStr() override;

  bool PositionDefined() const { return FPositionDefined; }
  QPoint Position() const { return FPosition; }
  QWidget* Form() const { return FForm; }
  void SetForm(QWidget* AForm) { FForm = AForm; }
  void FormToRec();

private:
  bool FPositionDefined = false;
  QPoint FPosition;
  QPointer<QWidget> FForm;
};

// Width and height of the window's client area; 0 by 0 keeps the window's designed bounds.
class TSetupFormSize : public TSetupPoint {
public:
  TSetupFormSize(const QString& AName, uint8_t AGroup);

  bool SetValueStr(const QString& AStr) override;
  QString GetValueStr() override;

  QPoint Size() const { return FSize; }
  void SetForm(QWidget* AForm) { FForm = AForm; }
  void FormToRec();

private:
  QPoint FSize;
  QPointer<QWidget> FForm;
};

class TSetupFormVisible : public TSetupBoolean {
public:
  TSetupFormVisible(const QString& AName, uint8_t AGroup);

  bool SetValueStr(const QString& AStr) override;
  QString GetValueStr() override;

  bool Visible() const { return FVisible; }
  void SetForm(QWidget* AForm) { FForm = AForm; }
  void FormToRec();

private:
  bool FVisible = false;
  QPointer<QWidget> FForm;
};

enum TSetupWindowState : uint8_t { wsNormal = 0, wsMinimized = 1, wsMaximized = 2 };

class TSetupFormWindowState : public TSetupByte {
public:
  TSetupFormWindowState(const QString& AName, uint8_t AGroup);

  bool SetValueStr(const QString& AStr) override;
  QString GetValueStr() override;

  uint8_t WindowState() const { return FWindowState; }
  void SetForm(QWidget* AForm) { FForm = AForm; }
  void FormToRec();

  static uint8_t StateOf(const QWidget* AForm);
  static void ApplyState(QWidget* AForm, uint8_t AState);

private:
  uint8_t FWindowState = wsNormal;
  QPointer<QWidget> FForm;
};

// The items of one window; all but the position are optional. The setup owns the items.
struct TSetupFormRec {
  TSetupFormPosition* SetupFormPosition = nullptr;
  TSetupFormSize* SetupFormSize = nullptr;
  TSetupFormVisible* SetupFormVisible = nullptr;
  TSetupFormWindowState* SetupFormWindowState = nullptr;

  // Places the window from the stored values: position and size (a stored 0 by 0 keeps the
  // designed bounds; without a size item the designed size stays), then a minimised or
  // maximised state, then shows it when it was visible.
  void UpdateForm(QWidget* AForm) const;
  void LinkForm(QWidget* AForm) const;
  void FormToRec() const;
};

// A window designed to appear centred on the screen says so with this; without a stored
// position the setup centres it.
void SetDesignedScreenCenter(QWidget* AForm, bool AValue = true);
bool DesignedScreenCenter(const QWidget* AForm);
// left = max(0, (screen width - window width) / 2), top likewise.
void CenterOnScreen(QWidget* AForm);

// --- File dialogs ----------------------------------------------------------------------------

// What a file dialog is asked to show, and what the user chose. Tests replace the dialog.
struct TFileDialogRequest {
  enum TKind { fdOpen, fdOpenMany, fdSave };
  TKind Kind = fdOpen;
  QString Title;
  QStringList Filters;    // one per file type, Qt's form
  int FilterIndex = 1;    // 1-based, like the file types' tables
  QString DefaultSuffix;  // without dot
  QString Directory;      // start folder
  QString FileName;       // name part only
};
struct TFileDialogResult {
  bool Accepted = false;
  QStringList Files; // full names
  int FilterIndex = 1;
};
using TFileDialogRunner = std::function<TFileDialogResult(const TFileDialogRequest&)>;
// An empty runner restores the real dialog. Returns the previous one.
TFileDialogRunner SetFileDialogRunner(TFileDialogRunner ARunner);

// --- The standard setup ----------------------------------------------------------------------

class TStandardSetup : public TSetup {
public:
  explicit TStandardSetup(const TSetupIdentity& AIdentity = TSetupIdentity::FromBuild());
  ~TStandardSetup() override;

  void AddItems() override;

  // Adds AName + "Position", then "Size" when ASize, then "Visible" and "WindowState" when
  // AVisibleAndWindowState, all in AGroup.
  void CreateSetupFormRec(const QString& AName, bool ASize, bool AVisibleAndWindowState, TSetupFormRec& ASetupFormRec,
                          uint8_t AGroup = SetupGroupWindows);
  void SetupFormRecToFormAndLink(const TSetupFormRec& ASetupFormRec, QWidget* AForm);
  // At the end of a run, before any window closes: every linked record takes its window's
  // place, size, visibility and state and lets go of the window, so that the files written at
  // exit keep what the user saw, not windows that closing the program has hidden.
  void TakeWindowStates();
  // Creates the window with AFactory, places it from the record and links them.
  template <typename TForm>
  TForm* CreateSetupForm(const TSetupFormRec& ASetupFormRec, const std::function<TForm*()>& AFactory, TForm*& AForm)
  {
    AForm = AFactory();
    SetupFormRecToFormAndLink(ASetupFormRec, AForm);
    return AForm;
  }

  // The dialogs return true when the user confirmed; the chosen folder is remembered.
  bool AskOpenFileName(const QString& ATitle, std::span<const TFileTypeRec> AFileTypeRecs, int ALastIndex,
                       QString& AFileName, int& AFilterIndex);
  bool AskOpenFileNames(const QString& ATitle, std::span<const TFileTypeRec> AFileTypeRecs, int ALastIndex,
                        QString& AFileName, int& AFilterIndex, QStringList& AFiles);
  bool AskSaveFileName(const QString& ATitle, std::span<const TFileTypeRec> AFileTypeRecs, int ALastIndex,
                       QString& AFileName, int& AFilterIndex);

  TSetupFormRec& SetupMainForm() { return FSetupMainForm; }
  bool StayOnTop() const { return FStayOnTop; }
  void SetStayOnTop(bool AValue) { FStayOnTop = AValue; }
  const QString& OpenDirectory() const { return FOpenDirectory; }
  const QString& SaveDirectory() const { return FSaveDirectory; }

protected:
  void ShowUpdateDialog() override;
  void RunSilentUpdateCheck() override;

private:
  bool RunFileDialog(TFileDialogRequest::TKind AKind, const QString& ATitle,
                     std::span<const TFileTypeRec> AFileTypeRecs, int ALastIndex, QString& AFileName,
                     int& AFilterIndex, QStringList* AFiles);

  QString FOpenDirectory;
  QString FSaveDirectory;
  TSetupFormRec FSetupMainForm;
  std::vector<TSetupFormRec> FLinkedFormRecs;
  bool FStayOnTop = false;
  bool FOpenDialogBoxOnStartup = true; // stored, no effect
};

// The one setup as a standard setup. EBug when the installed setup is not one.
TStandardSetup& StandardSetup();

} // namespace kelvaro
