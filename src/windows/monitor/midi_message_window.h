#pragma once

// "MIDI input messages", the input message monitor: while recording, every message of the open
// inputs that passes the kind filters goes into a bounded buffer shown as a grid. The user
// saves, copies, deletes and clears a selection of rows, and converts hexadecimal text files
// into binary files. Recording goes on while the window is hidden.
//
// Threads: main thread only; messages come from the input list's drain.

#include "shell/basic_window.h"
#include "shell/file_types.h"
#include "windows/monitor/midi_message_model.h"
#include "windows/monitor/monitor_saves.h"

#include <array>

class QAction;
class QCheckBox;
class QLabel;
class QMenuBar;
class QPushButton;
class QTableView;

namespace kelvaro {

class TMidiInDeviceList;
class TMidiMessageOptionsDialog;

class TMidiMessageWindow : public TBasicWindow {
  Q_OBJECT
public:
  static constexpr int FilterCount = 10;

  explicit TMidiMessageWindow(QWidget* AParent = nullptr);
  ~TMidiMessageWindow() override; // stops recording

  // The list whose messages are recorded (not owned); before the first Record.
  void SetMidiInDevices(TMidiInDeviceList* AMidiInDevices);

  void Record();
  void StopRecording();
  bool Recording() const { return FRecording; }

  // The registered handler.
  void MidiMessageReceived(const TMidiInMessage& AMessage);

  // The commands. Each acts on the selected rows (the current row when nothing else is
  // selected); the saves and Copy take their copies before any dialog opens.
  void SaveMidiFile(TMidiFileTimes ATimes);
  void SaveBinaryFile();
  void SaveText();
  void SaveSysEx();
  void ConvertTextFilesToBinaryFiles();
  void CopyToMidiMessageClipboard();
  void DeleteSelected();
  void ClearMessages();
  void SelectAll();
  void EditOptions();

  // First and last selected row, or false when there is none.
  bool SelectedRange(int& AFirst, int& ALast) const;
  std::vector<TRecordedMidiMessage> SelectedMessages() const;

  TMidiMessageModel* Model() const { return FModel; }
  QTableView* Grid() const { return FGrid; }
  QLabel* CountLabel() const { return FCountLabel; }
  QPushButton* RecordButton() const { return FRecordButton; }
  QPushButton* StopButton() const { return FStopButton; }
  QPushButton* ClearButton() const { return FClearButton; }
  // In the order of the filter options: Note .. System Real-time.
  const std::array<QCheckBox*, FilterCount>& FilterCheckBoxes() const { return FFilterCheckBoxes; }
  QMenuBar* MenuBar() const { return FMenuBar; }
  // The menu entry with this caption (ampersands included); null if none.
  QAction* FindAction(const QString& ACaption) const;
  TMidiMessageOptionsDialog* OptionsDialog() const { return FOptionsDialog; }

private:
  void CreateMenus();
  void CreateTopPanel(QWidget* APanel);
  void SetColumnWidths();
  void FilterCheckBoxClick(int AIndex, bool AChecked);
  void UpdateCount(int ACount);
  void MessagesAdded();
  void SetRecordingControls();
  // Asks for a save name of the kind AKind (0 MIDI file, 1 binary, 2 text, 3 SysEx) starting
  // from its last one; false when cancelled.
  bool AskSaveName(int AKind, const QString& ATitle, std::span<const TFileTypeRec> ATypes, int ALastIndex,
                   QString& AFileName);

  TMidiInDeviceList* FMidiInDevices = nullptr;
  bool FRecording = false;
  bool FUserChange = false;
  TMidiMessageModel* FModel = nullptr;
  TMidiMessageOptionsDialog* FOptionsDialog = nullptr;
  QMenuBar* FMenuBar = nullptr;
  QTableView* FGrid = nullptr;
  QLabel* FCountLabel = nullptr;
  QPushButton* FRecordButton = nullptr;
  QPushButton* FStopButton = nullptr;
  QPushButton* FClearButton = nullptr;
  std::array<QCheckBox*, FilterCount> FFilterCheckBoxes{};
  QAction* FRecordAction = nullptr;
  QAction* FStopAction = nullptr;
  QAction* FCopyAction = nullptr;
  QAction* FDeleteAction = nullptr;
  QAction* FClearAction = nullptr;
  QAction* FSelectAllAction = nullptr;
  // Last-used names of the four saves and of the conversion, for this run.
  std::array<QString, 4> FSaveNames;
  std::array<int, 4> FSaveFilters{1, 1, 1, 1};
  QString FConvertName;
  int FConvertFilter = 1;
};

} // namespace kelvaro
