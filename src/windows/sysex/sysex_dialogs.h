#pragma once

// The SysEx workbench's four modal dialogs: the message dialog (hexadecimal text), the byte
// dialog, the Roland dialog (DT1 / RQ1 from parameters) and the send dialog (a list of messages
// with a pause after each and a progress bar). The SysEx window owns one of each for the whole
// run; each keeps its controls' contents from one use to the next.
//
// Threads: main thread only.

#include "midi/midi_messages.h"
#include "sysex/roland_messages.h"

#include <QDialog>
#include <QString>
#include <cstdint>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QShowEvent;
class QTimer;

namespace kelvaro {

class TIntegerUpDownEdit;
class TMidiOutDevice;

// "MIDI System Exclusive message(s)": messages typed or edited as hexadecimal text.
class TMidiSysExDialog : public QDialog {
  Q_OBJECT
public:
  explicit TMidiSysExDialog(QWidget* AParent = nullptr);

  // AMessage given: the memo shows its text; null: the memo keeps the text of the last use.
  // True when the user confirmed valid text; AMessages then holds its messages (none for an
  // empty text). A text with an error is reported and the dialog shown again.
  bool Run(const TDynamicByteArray* AMessage, TDynamicByteArrayArray& AMessages);

  QPlainTextEdit* Memo() const { return FMemo; }
  QPushButton* OKButton() const { return FOKButton; }
  QPushButton* CancelButton() const { return FCancelButton; }

private:
  QPlainTextEdit* FMemo = nullptr;
  QPushButton* FOKButton = nullptr;
  QPushButton* FCancelButton = nullptr;
};

// One byte in decimal, hexadecimal and binary, with its character.
class TByteDialog : public QDialog {
  Q_OBJECT
public:
  explicit TByteDialog(QWidget* AParent = nullptr);

  // True when confirmed; AByte then holds the new value.
  bool Run(const QString& ACaption, uint8_t& AByte);

  TIntegerUpDownEdit* DecimalEdit() const { return FDecimalEdit; }
  TIntegerUpDownEdit* HexadecimalEdit() const { return FHexadecimalEdit; }
  TIntegerUpDownEdit* BinaryEdit() const { return FBinaryEdit; }
  // The character, or "(none)" outside 32..126.
  QLabel* CharLabel() const { return FCharLabel; }
  QPushButton* OKButton() const { return FOKButton; }
  QPushButton* CancelButton() const { return FCancelButton; }

private:
  // The user changed ASender: the other two edits and the character follow.
  void EditChanged(QObject* ASender);
  void ShowValue(int64_t AValue, const TIntegerUpDownEdit* AExcept);

  bool FUserChange = false;
  TIntegerUpDownEdit* FDecimalEdit = nullptr;
  TIntegerUpDownEdit* FHexadecimalEdit = nullptr;
  TIntegerUpDownEdit* FBinaryEdit = nullptr;
  QLabel* FCharLabel = nullptr;
  QPushButton* FOKButton = nullptr;
  QPushButton* FCancelButton = nullptr;
};

// "Roland System Exclusive message(s)": DT1 or RQ1 messages built from their parameters, shown
// as text while the user types. Invalid input shows "Invalid" and disables OK.
class TRolandSysExDialog : public QDialog {
  Q_OBJECT
public:
  explicit TRolandSysExDialog(QWidget* AParent = nullptr);

  // True on OK, with the built messages.
  bool Run(TDynamicByteArrayArray& AMessages);

  // Rebuilds the messages from the inputs; every input's change runs it.
  void UpdateMessages();
  const TDynamicByteArrayArray& Messages() const { return FMessages; }

  TIntegerUpDownEdit* DeviceEdit() const { return FDeviceEdit; }
  QLineEdit* ModelEdit() const { return FModelEdit; }
  TIntegerUpDownEdit* LengthEdit() const { return FLengthEdit; }
  QRadioButton* DT1Button() const { return FDT1Button; }
  QRadioButton* RQ1Button() const { return FRQ1Button; }
  QLineEdit* AddressEdit() const { return FAddressEdit; }
  QLineEdit* SizeEdit() const { return FSizeEdit; }
  TIntegerUpDownEdit* MaxDataSizeEdit() const { return FMaxDataSizeEdit; }
  QPlainTextEdit* DataMemo() const { return FDataMemo; }
  QPlainTextEdit* MessagesMemo() const { return FMessagesMemo; }
  QPushButton* OKButton() const { return FOKButton; }
  QPushButton* CancelButton() const { return FCancelButton; }

private:
  // DT1 offers the data and its split, RQ1 the size.
  void CommandChanged();
  // The messages of the inputs; raises or returns false when an input is invalid.
  bool BuildMessages(QString& AText, TDynamicByteArrayArray& AMessages);
  TMidiDataPtr DataAt(TQuadMidiData ABlockAddress) const;

  TRolandModel FModel;
  TQuadMidiData FMidiAddress = 0;
  TPackedQuadMidiData FPackedMidiAddress = 0;
  TDynamicMidiDataArray FMidiDataArray;
  TQuadMidiData FMidiSize = 0;
  TDynamicByteArrayArray FMessages;

  TIntegerUpDownEdit* FDeviceEdit = nullptr;
  QLineEdit* FModelEdit = nullptr;
  TIntegerUpDownEdit* FLengthEdit = nullptr;
  QRadioButton* FDT1Button = nullptr;
  QRadioButton* FRQ1Button = nullptr;
  QLineEdit* FAddressEdit = nullptr;
  QLineEdit* FSizeEdit = nullptr;
  TIntegerUpDownEdit* FMaxDataSizeEdit = nullptr;
  QPlainTextEdit* FDataMemo = nullptr;
  QPlainTextEdit* FMessagesMemo = nullptr;
  QPushButton* FOKButton = nullptr;
  QPushButton* FCancelButton = nullptr;
  QLabel* FSizeLabel = nullptr;
  QLabel* FMaxDataSizeLabel = nullptr;
  QLabel* FDataLabel = nullptr;
};

// Sends a list of messages one by one with a pause after each, showing the progress. The loop
// runs on timers, so Cancel acts at once and nothing of a cancelled run is sent later.
class TMidiSysExSendDialog : public QDialog {
  Q_OBJECT
public:
  enum TSendResult { srSent, srCancelled, srFailed };

  explicit TMidiSysExSendDialog(QWidget* AParent = nullptr);

  // One message without delay goes out at once without the dialog. A send that fails stops the
  // run and is reported naming the message; that message is not counted as sent.
  TSendResult SendMessages(const TDynamicByteArrayArray& AMessages, TMidiOutDevice* AMidiOutDevice,
                           uint32_t ADelay, const QString& ACaption);

  int32_t MessagesSent() const { return FMessagesSent; }
  QLabel* InfoLabel() const { return FInfoLabel; }
  QProgressBar* ProgressBar() const { return FProgressBar; }
  QPushButton* CancelButton() const { return FCancelButton; }

  // Every way the dialog closes ends the run: no timer of it sends afterwards.
  void done(int AResult) override;

protected:
  void showEvent(QShowEvent* AEvent) override;

private:
  // Sends the next message, then waits the delay before the following one.
  void SendNext();
  void ShowProgress();

  bool FStart = false;
  bool FRunning = false;
  TSendResult FResult = srCancelled;
  TDynamicByteArrayArray FMessages;
  int32_t FMessagesSent = 0;
  TMidiOutDevice* FMidiOutDevice = nullptr;
  uint32_t FDelay = 0;

  QLabel* FInfoLabel = nullptr;
  QProgressBar* FProgressBar = nullptr;
  QPushButton* FCancelButton = nullptr;
  QTimer* FSendTimer = nullptr;
};

} // namespace kelvaro
