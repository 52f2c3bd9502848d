#pragma once

// "MIDI System Exclusive messages", the SysEx workbench: a list of whole SysEx messages shown
// byte by byte, filled by recording, typing, the Roland dialog, pasting or .syx files, edited
// byte by byte or message by message, stored as .syx or text and sent with a pause after each
// message. Beside it the probe: one line of messages sent with one key, whose sent lines form a
// list that goes to and from text files and the system clipboard.
//
// Threads: main thread only; received messages come from the input list's drain.

#include "midi/midi_messages.h"
#include "shell/basic_window.h"

#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QComboBox;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QTimer;
class QToolBar;

namespace kelvaro {

class TByteDialog;
class TIntegerUpDownEdit;
class TMidiInDevice;
class TMidiInDeviceComboBox;
class TMidiInDeviceList;
class TMidiInMessage;
class TMidiOutDevice;
class TMidiOutDeviceComboBox;
class TMidiOutDeviceList;
class TMidiSysExDialog;
class TMidiSysExGrid;
class TMidiSysExMessageModel;
class TMidiSysExSendDialog;
class TReopenFileList;
class TReopenFileListInMenu;
class TRolandSysExDialog;
class TUsedStringList;

class TMidiSysExWindow : public TBasicWindow {
  Q_OBJECT
public:
  // The two name lists are the setup's reopen lists of .syx and probe-list files.
  TMidiSysExWindow(TMidiInDeviceList& AMidiInDevices, TMidiOutDeviceList& AMidiOutDevices,
                   TUsedStringList& ASysExFileNames, TUsedStringList& AProbeFileNames, QWidget* AParent = nullptr);
  ~TMidiSysExWindow() override; // stops recording

  void StopRecording();
  // Puts the messages recorded since the last time into the list (the timer does it too).
  void FlushRecorded();
  bool Recording() const { return FRecording; }
  // Re-evaluates Paste and its hint; the SysEx message clipboard calls it after every change.
  void MidiSysExMessageClipboardChanged();
  // MidiDevicesChangedMessage: the device boxes are refilled and the devices re-read.
  void HandleBroadcast(const TMyEvent& AEvent) override;

  // The registered handler while recording.
  void MessageReceived(const TMidiInMessage& AMessage);

  // The commands of the menus, tool bar and buttons.
  void InsertFromFile();
  void InsertFile(const QString& AFileName);
  void SaveAs();
  void ExportToText();
  void ConvertMidToSyx();
  void Cut();
  void Copy();
  void Paste();
  void InsertMessage();
  void InsertRoland();
  void Delete();
  void SetInsertBefore(bool ABefore);
  bool InsertBefore() const;
  void EditBytes();
  void EditMessages();
  void CorrectChecksums();
  void SelectAll();
  void Record();
  void Play();
  void HighlightSelectedColumn();
  void ToggleHighlight(int APosition);
  void UnhighlightAll();
  void ChooseHighlightColor();

  // The probe.
  void SendProbe();
  void CorrectProbe();
  void PasteProbeFromGrid();
  void OpenProbeList();
  void LoadProbeList(const QString& AFileName);
  void SaveProbeList();
  void CutProbeList();
  void CopyProbeList();
  void PasteProbeList();
  void DeleteProbeList();
  const TDynamicByteArrayArray& Probe() const { return FProbe; }
  QStringList ProbeList() const;

  // Runs the colour dialog on a colour value (red in the lowest byte); false when cancelled.
  // Tests replace it.
  std::function<bool(uint32_t& AColor)> RunColorDialog;

  TMidiSysExGrid* Grid() const { return FGrid; }
  TMidiSysExMessageModel* Model() const { return FModel; }
  QMenuBar* MenuBar() const { return FMenuBar; }
  QToolBar* ToolBar() const { return FToolBar; }
  QWidget* MidiPanel() const { return FMidiPanel; }
  QWidget* ProbePanel() const { return FProbePanel; }
  // The entry with this caption (ampersands included) in the top menu AMenu ("&File", "&Edit",
  // "&MIDI", "&Probe", "&View") or its submenus; null if none.
  QAction* FindAction(const QString& AMenu, const QString& ACaption) const;
  TMidiInDeviceComboBox* InDeviceComboBox() const { return FInDeviceComboBox; }
  TMidiOutDeviceComboBox* OutDeviceComboBox() const { return FOutDeviceComboBox; }
  QPushButton* RecordButton() const { return FRecordButton; }
  QPushButton* StopButton() const { return FStopButton; }
  QPushButton* PlayButton() const { return FPlayButton; }
  TIntegerUpDownEdit* DelayEdit() const { return FDelayEdit; }
  QComboBox* ProbeComboBox() const { return FProbeComboBox; }
  QPushButton* ProbeSendButton() const { return FProbeSendButton; }
  QWidget* ProbeIndicator() const { return FProbeIndicator; }
  QLabel* CountPanel() const { return FCountPanel; }
  QLabel* NoticePanel() const { return FNoticePanel; }
  // The 1,500 ms of the correction notice.
  QTimer* NoticeTimer() const { return FNoticeTimer; }
  QAction* PasteAction() const { return FPasteAction; }
  TReopenFileList* ReopenFiles() const { return FReopenFiles.get(); }
  TReopenFileList* ReopenProbeFiles() const { return FReopenProbeFiles.get(); }
  QAction* SaveProbeListMenuItem() const { return FSaveProbeListMenuItem; }
  TMidiSysExDialog* MessageDialog() const { return FMessageDialog; }
  TByteDialog* ByteDialog() const { return FByteDialog; }
  TRolandSysExDialog* RolandDialog() const { return FRolandDialog; }
  TMidiSysExSendDialog* SendDialog() const { return FSendDialog; }

protected:
  void resizeEvent(QResizeEvent* AEvent) override;

private:
  // The limit warning, once, after the drain that ran into the limit.
  void QueueLimitWarning();
  void CreateMidiPanel();
  void CreateProbePanel();
  void CreateMenus();
  void CreateToolBar();
  void ApplyViewOptions();

  void InDeviceComboBoxChange();
  void OutDeviceComboBoxChange();
  void DelayEditChange();
  void UpdateCommands();
  void UpdateRecordingControls();
  void UpdateProbeCommands();
  void UpdateProbeListCommands();
  void UpdateHighlightCommands();
  void CurrentCellChanged();
  bool OutDeviceOpen() const;

  // 0-based message index of the grid's current row; 0 in the empty list.
  int CurrentMessage() const;
  void SetCurrentMessage(int AIndex);
  // Where insert commands and Paste put their messages.
  int InsertIndex() const;
  // Inserts at most as many as the list has room for when it holds ACount messages; warns when
  // not all fit. Returns the number inserted.
  int InsertLimited(int AIndex, TDynamicByteArrayArray AMessages, int ACount);
  void InsertAtPosition(TDynamicByteArrayArray AMessages);
  TDynamicByteArrayArray SelectedMessages() const;
  void ShowCorrectionNotice();
  void NoticeTimerExpired();

  void ProbeTextChanged(const QString& AText);
  void SetProbeList(const QStringList& ALines);
  void SetProbeIndicator();

  bool AskOpenName(QString& AName, int& AFilter, const QString& ATitle, int AKind);
  bool AskSaveName(QString& AName, int& AFilter, const QString& ATitle, int AKind);

  TMidiInDeviceList& FMidiInDevices;
  TMidiOutDeviceList& FMidiOutDevices;
  TMidiInDevice* FMidiInDevice = nullptr;
  TMidiOutDevice* FMidiOutDevice = nullptr;
  bool FRecording = false;
  bool FCanRecord = false;
  bool FUserChange = false;
  // A recording that ran into the list's limit says so once, after the drain.
  bool FLimitWarningQueued = false;
  // Recorded messages wait here up to RecordFlushMilliseconds and reach the grid as one
  // insertion: at 1,000 messages a second the grid is redrawn 40 times, not 1,000.
  static constexpr int RecordFlushMilliseconds = 25;
  TDynamicByteArrayArray FRecorded;
  QTimer* FRecordTimer = nullptr;
  TDynamicByteArrayArray FProbe;

  std::unique_ptr<TReopenFileList> FReopenFiles;
  std::unique_ptr<TReopenFileList> FReopenProbeFiles;
  QAction* FSaveProbeListMenuItem = nullptr;

  TMidiSysExMessageModel* FModel = nullptr;
  TMidiSysExGrid* FGrid = nullptr;
  QMenuBar* FMenuBar = nullptr;
  QToolBar* FToolBar = nullptr;
  QWidget* FMidiPanel = nullptr;
  QWidget* FProbePanel = nullptr;
  TMidiInDeviceComboBox* FInDeviceComboBox = nullptr;
  TMidiOutDeviceComboBox* FOutDeviceComboBox = nullptr;
  QPushButton* FRecordButton = nullptr;
  QPushButton* FStopButton = nullptr;
  QPushButton* FPlayButton = nullptr;
  TIntegerUpDownEdit* FDelayEdit = nullptr;
  QComboBox* FProbeComboBox = nullptr;
  QWidget* FProbeIndicator = nullptr;
  QPushButton* FProbeSendButton = nullptr;
  QLabel* FCountPanel = nullptr;
  QLabel* FNoticePanel = nullptr;
  QTimer* FNoticeTimer = nullptr;

  TMidiSysExDialog* FMessageDialog = nullptr;
  TByteDialog* FByteDialog = nullptr;
  TRolandSysExDialog* FRolandDialog = nullptr;
  TMidiSysExSendDialog* FSendDialog = nullptr;

  QMenu* FFileMenu = nullptr;
  QMenu* FProbeFileMenu = nullptr;
  QAction* FInsertFileAction = nullptr;
  QAction* FSaveAsAction = nullptr;
  QAction* FExportAction = nullptr;
  QAction* FCutAction = nullptr;
  QAction* FCopyAction = nullptr;
  QAction* FPasteAction = nullptr;
  QAction* FInsertAction = nullptr;
  QAction* FInsertRolandAction = nullptr;
  QAction* FDeleteAction = nullptr;
  QAction* FBeforeAction = nullptr;
  QAction* FAfterAction = nullptr;
  QAction* FEditBytesAction = nullptr;
  QAction* FEditMessagesAction = nullptr;
  QAction* FAutocorrectGridAction = nullptr;
  QAction* FCorrectAction = nullptr;
  QAction* FSelectAllAction = nullptr;
  QAction* FRecordAction = nullptr;
  QAction* FStopAction = nullptr;
  QAction* FPlayAction = nullptr;
  QAction* FProbeSendAction = nullptr;
  QAction* FAutocorrectProbeAction = nullptr;
  QAction* FAddToListAction = nullptr;
  QAction* FProbeCorrectAction = nullptr;
  QAction* FPasteFromGridAction = nullptr;
  QAction* FCutListAction = nullptr;
  QAction* FCopyListAction = nullptr;
  QAction* FPasteListAction = nullptr;
  QAction* FDeleteListAction = nullptr;
  QAction* FMidiPanelAction = nullptr;
  QAction* FProbePanelAction = nullptr;
  QAction* FToolbarAction = nullptr;
  QAction* FFixedHorzLineAction = nullptr;
  QAction* FHorzLineAction = nullptr;
  QAction* FFixedVertLineAction = nullptr;
  QAction* FVertLineAction = nullptr;
  QAction* FHexLengthAction = nullptr;
  QAction* FDecimalAction = nullptr;
  QAction* FHexadecimalAction = nullptr;
  QAction* FBinaryAction = nullptr;
  QAction* FCharAction = nullptr;
  QAction* FRowSelectAction = nullptr;
  QAction* FScrollToNewAction = nullptr;
  QAction* FHighlightColumnAction = nullptr;
  QAction* FUnhighlightAction = nullptr;
  QAction* FHighlightColorAction = nullptr;

  // Last-used names of each file dialog, for this run.
  QString FInsertName;
  QString FSaveName;
  QString FExportName;
  QString FConvertName;
  QString FProbeOpenName;
  QString FProbeSaveName;
  int FInsertFilter = 1;
  int FSaveFilter = 1;
  int FExportFilter = 1;
  int FConvertFilter = 1;
  int FProbeOpenFilter = 1;
  int FProbeSaveFilter = 1;
};

} // namespace kelvaro
