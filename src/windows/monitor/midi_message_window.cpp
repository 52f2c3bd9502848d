/*
 * Builds the window for watching MIDI input: a panel of buttons and kind check boxes, a menu bar,
 * a grid bound to a TMidiMessageModel and a status count. Record registers MidiMessageReceived
 * with the input device list. Each message that passes the kind filter in the shared
 * MidiMessageOptions() goes to the model, and the model's Add result can stop recording. The
 * model's CountChanged and MessagesAdded signals drive the count label, which commands are
 * enabled, and scrolling to new rows. Commands flush the model, reduce the selection to one row
 * range, copy those messages and hand them to the monitor_saves functions or the clipboard.
 */
#include "windows/monitor/midi_message_window.h"

#include "midi/midi_in_devices.h"
#include "shell/busy_cursor.h"
#include "shell/file_types.h"
#include "shell/setup.h"
#include "shell/standard_setup.h"
#include "shell/user_dialogs.h"
#include "sysex/sysex_message_clipboard.h"
#include "windows/monitor/midi_message_options_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

namespace kelvaro {

namespace {

// The kind filters in the order of their check boxes.
struct TFilterRec {
  const char* Caption;
  // A pointer to one bool member, so one loop can read or write any filter as options.*Option.
  bool TMidiMessageOptions::* Option;
};
// The order fixes both where each box sits in the grid and the index FilterCheckBoxClick gets. Its
// size is FilterCount, so it must keep one entry per check box.
const TFilterRec filters[TMidiMessageWindow::FilterCount] = {
  {"Note", &TMidiMessageOptions::Note},
  {"Note Aftertouch", &TMidiMessageOptions::NoteAftertouch},
  {"Control Change", &TMidiMessageOptions::ControlChange},
  {"Mode", &TMidiMessageOptions::Mode},
  {"Program Change", &TMidiMessageOptions::ProgramChange},
  {"Channel Aftertouch", &TMidiMessageOptions::ChannelAftertouch},
  {"Pitch Bend", &TMidiMessageOptions::PitchBend},
  {"System Exclusive", &TMidiMessageOptions::SysEx},
  {"System Common", &TMidiMessageOptions::Common},
  {"System Real-time", &TMidiMessageOptions::RealTime},
};

// These values index FSaveNames and FSaveFilters, so each save command keeps its own last name and
// filter.
enum TSaveKind { skMidiFile, skBinary, skText, skSysEx };

// In each call to AskSaveName, the ALastIndex argument equals the size of these arrays minus one:
// 0 here, 2 for binary, 1 for text, 0 for SysEx.
const TFileTypeRec midiFileTypes[] = {FileTypeRecord(ftMidi)};
const TFileTypeRec binaryFileTypes[] = {FileTypeRecord(ftBinary), FileTypeRecord(ftSysEx), FileTypeRecord(ftAny)};
const TFileTypeRec textFileTypes[] = {FileTypeRecord(ftText), FileTypeRecord(ftAny)};
const TFileTypeRec sysExFileTypes[] = {FileTypeRecord(ftSysEx)};

} // namespace

TMidiMessageWindow::TMidiMessageWindow(QWidget* AParent) : TBasicWindow(AParent, Qt::Window)
{
  setWindowTitle(QStringLiteral("MIDI input messages"));
  // The model gets the same process-wide options object that the filters and the options dialog
  // change.
  FModel = new TMidiMessageModel(MidiMessageOptions(), this);

  FMenuBar = new QMenuBar(this);
  auto* topPanel = new QWidget(this);
  // The buttons and boxes made here are used by the check-box loop and by SetRecordingControls
  // below, so this must run first.
  CreateTopPanel(topPanel);

  FGrid = new QTableView(this);
  FGrid->setModel(FModel);
  FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  FGrid->setSelectionMode(QAbstractItemView::ContiguousSelection);
  FGrid->setWordWrap(false);
  FGrid->setCornerButtonEnabled(false);
  FGrid->verticalHeader()->hide();
  // Fixed rows: the view computes positions instead of asking each row for its height.
  FGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Row height is the font height plus 4 scaled pixels.
  FGrid->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + ScaleByFont(4));
  FGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  FGrid->horizontalHeader()->setStretchLastSection(true);
  FGrid->horizontalHeader()->setHighlightSections(false);

  auto* statusBar = new QStatusBar(this);
  statusBar->setSizeGripEnabled(true);
  FCountLabel = new QLabel(QStringLiteral("0"), statusBar);
  statusBar->addWidget(FCountLabel, 1);

  // The actions made here are enabled or disabled by UpdateCount and SetRecordingControls, so the
  // menus must exist before those calls.
  CreateMenus();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setMenuBar(FMenuBar);
  layout->addWidget(topPanel);
  layout->addWidget(FGrid, 1);
  layout->addWidget(statusBar);

  resize(ScaleByFont(640), ScaleByFont(360));
  // Only the last column is left out; it stretches to fill the width.
  SetColumnWidths();

  // The boxes show the options; only the user's clicks write them back.
  FUserChange = false;
  for (int i = 0; i < FilterCount; ++i)
    FFilterCheckBoxes[i]->setChecked(MidiMessageOptions().*filters[i].Option);
  FUserChange = true;

  FOptionsDialog = new TMidiMessageOptionsDialog(this);

  // The count label and the edit commands follow every change in the model's count.
  connect(FModel, &TMidiMessageModel::CountChanged, this, [this](int ACount) { UpdateCount(ACount); });
  connect(FModel, &TMidiMessageModel::MessagesAdded, this, [this] { MessagesAdded(); });
  // Sets the empty-state label and disabled commands before the model sends any signal.
  UpdateCount(0);
  SetRecordingControls();
}

// StopRecording removes the handler from the device list. Without it, the list would keep a
// registration naming this window.
TMidiMessageWindow::~TMidiMessageWindow()
{
  if (FRecording)
    StopRecording();
}

void TMidiMessageWindow::CreateTopPanel(QWidget* APanel)
{
  FRecordButton = new QPushButton(QStringLiteral("&Record"), APanel);
  FStopButton = new QPushButton(QStringLiteral("&Stop"), APanel);
  FClearButton = new QPushButton(QStringLiteral("C&lear"), APanel);
  connect(FRecordButton, &QPushButton::clicked, this, [this] { Record(); });
  connect(FStopButton, &QPushButton::clicked, this, [this] { StopRecording(); });
  connect(FClearButton, &QPushButton::clicked, this, [this] { ClearMessages(); });

  auto* buttons = new QHBoxLayout;
  for (QPushButton* button : {FRecordButton, FStopButton, FClearButton}) {
    // Tab focus only: clicking a button does not take keyboard focus away from, for example, the
    // grid.
    button->setFocusPolicy(Qt::TabFocus);
    buttons->addWidget(button);
  }
  buttons->addStretch();

  auto* boxes = new QGridLayout;
  boxes->setHorizontalSpacing(ScaleByFont(12));
  boxes->setVerticalSpacing(ScaleByFont(2));
  for (int i = 0; i < FilterCount; ++i) {
    FFilterCheckBoxes[i] = new QCheckBox(QString::fromLatin1(filters[i].Caption), APanel);
    FFilterCheckBoxes[i]->setFocusPolicy(Qt::TabFocus);
    // Five boxes per row. For example, i = 7 lands in row 1, column 2.
    boxes->addWidget(FFilterCheckBoxes[i], i / 5, i % 5);
    // Capturing i lets one handler serve every box.
    connect(FFilterCheckBoxes[i], &QCheckBox::toggled, this, [this, i](bool AChecked) { FilterCheckBoxClick(i, AChecked); });
  }
  // The empty sixth column takes the extra width, so the boxes stay packed to the left.
  boxes->setColumnStretch(5, 1);

  auto* layout = new QVBoxLayout(APanel);
  layout->setContentsMargins(ScaleByFont(6), ScaleByFont(6), ScaleByFont(6), ScaleByFont(4));
  layout->addLayout(buttons);
  layout->addLayout(boxes);
}

void TMidiMessageWindow::CreateMenus()
{
  // Adds a menu entry and connects its handler. It returns the action so callers can keep the ones
  // they later enable or disable.
  auto add = [this](QMenu* AMenu, const QString& ACaption, const std::function<void()>& AHandler,
                    const QKeySequence& AShortcut = QKeySequence()) {
    QAction* action = AMenu->addAction(ACaption);
    action->setShortcut(AShortcut);
    // A window shortcut fires while any child of this window has focus, not only the menu bar.
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, [AHandler] { AHandler(); });
    return action;
  };

  QMenu* file = FMenuBar->addMenu(QStringLiteral("&File"));
  QMenu* midiFile = file->addMenu(QStringLiteral("&Save MIDI file"));
  add(midiFile, QStringLiteral("Times &relative to first-saved message"), [this] { SaveMidiFile(mftRelativeToFirst); });
  add(midiFile, QStringLiteral("All times &zero"), [this] { SaveMidiFile(mftAllZero); });
  add(file, QStringLiteral("Save &binary file"), [this] { SaveBinaryFile(); });
  add(file, QStringLiteral("Save &text"), [this] { SaveText(); });
  add(file, QStringLiteral("Save s&ystem exclusive messages"), [this] { SaveSysEx(); });
  file->addSeparator();
  add(file, QStringLiteral("&Convert text file(s) to binary file(s)"), [this] { ConvertTextFilesToBinaryFiles(); });

  QMenu* edit = FMenuBar->addMenu(QStringLiteral("&Edit"));
  // Not in the menu, only its shortcut: Qt fires no shortcut of an invisible action, so the
  // action belongs to the window itself.
  FCopyAction = new QAction(QStringLiteral("&Copy to MIDI message clipboard"), this);
  FCopyAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Insert));
  FCopyAction->setShortcutContext(Qt::WindowShortcut);
  connect(FCopyAction, &QAction::triggered, this, [this] { CopyToMidiMessageClipboard(); });
  addAction(FCopyAction);
  // Delete, Clear and Select all are kept because UpdateCount enables them only when messages
  // exist.
  FDeleteAction = add(edit, QStringLiteral("&Delete"), [this] { DeleteSelected(); }, QKeySequence(Qt::Key_Delete));
  FClearAction = add(edit, QStringLiteral("C&lear"), [this] { ClearMessages(); }, QKeySequence(Qt::CTRL | Qt::Key_Delete));
  FSelectAllAction = add(edit, QStringLiteral("Select &all"), [this] { SelectAll(); }, QKeySequence(Qt::CTRL | Qt::Key_A));
  add(edit, QStringLiteral("&Options"), [this] { EditOptions(); });

  QMenu* status = FMenuBar->addMenu(QStringLiteral("S&tatus"));
  // Record and Stop are kept so SetRecordingControls can switch them together with their buttons.
  FRecordAction = add(status, QStringLiteral("&Record"), [this] { Record(); });
  FStopAction = add(status, QStringLiteral("&Stop"), [this] { StopRecording(); });
}

// Each column gets the wider of its header text (in the header font) and its sample string (in the
// grid font), plus a 12-pixel scaled margin.
void TMidiMessageWindow::SetColumnWidths()
{
  const QFontMetrics metrics = FGrid->horizontalHeader()->fontMetrics();
  // One sample per column except the last. The strings of W give a width for text whose characters
  // vary.
  const QString samples[TMidiMessageModel::ColumnCount - 1] = {
    QStringLiteral("65536"), QString(10, QLatin1Char('W')), QStringLiteral("00000.000"), QString(9, QLatin1Char('W')),
    QStringLiteral("65536")};
  const int margin = ScaleByFont(12);
  for (int column = 0; column < TMidiMessageModel::ColumnCount - 1; ++column) {
    int width = std::max(metrics.horizontalAdvance(TMidiMessageModel::HeaderText(column)),
                         FGrid->fontMetrics().horizontalAdvance(samples[column]));
    // The longest kind name would be cut short by the sample's width in a proportional font.
    if (column == TMidiMessageModel::mcType)
      width = std::max(width, FGrid->fontMetrics().horizontalAdvance(SysExKindName(true)));
    FGrid->setColumnWidth(column, width + margin);
  }
}

// findChildren searches recursively, so it finds actions inside the menus as well as FCopyAction,
// which sits on the window itself. The first match in that search order wins.
QAction* TMidiMessageWindow::FindAction(const QString& ACaption) const
{
  for (QAction* action : findChildren<QAction*>())
    if (action->text() == ACaption)
      return action;
  return nullptr;
}

// Stopping first removes the handler from the old list before the pointer is replaced.
void TMidiMessageWindow::SetMidiInDevices(TMidiInDeviceList* AMidiInDevices)
{
  if (FRecording)
    StopRecording();
  FMidiInDevices = AMidiInDevices;
}

void TMidiMessageWindow::Record()
{
  if (FRecording)
    return;
  FRecording = true;
  // With no device list, the recording flag is still set, but no messages arrive.
  if (FMidiInDevices)
    FMidiInDevices->AddMessageReceivedEvent(TMidiInMessageReceivedEvent(this, &TMidiMessageWindow::MidiMessageReceived));
  SetRecordingControls();
}

void TMidiMessageWindow::StopRecording()
{
  // The early return lets the destructor, SetMidiInDevices and a full buffer all call this without
  // checking the state first.
  if (!FRecording)
    return;
  FRecording = false;
  if (FMidiInDevices)
    FMidiInDevices->RemoveMessageReceivedEvent(
      TMidiInMessageReceivedEvent(this, &TMidiMessageWindow::MidiMessageReceived));
  SetRecordingControls();
}

// Each button and its menu entry always share the same enabled state, and Record and Stop are
// always opposite.
void TMidiMessageWindow::SetRecordingControls()
{
  FRecordButton->setEnabled(!FRecording);
  FRecordAction->setEnabled(!FRecording);
  FStopButton->setEnabled(FRecording);
  FStopAction->setEnabled(FRecording);
}

void TMidiMessageWindow::MidiMessageReceived(const TMidiInMessage& AMessage)
{
  // A drain may still hand over the messages behind the one that stopped recording.
  if (!FRecording)
    return;
  const TMidiMessageOptions& options = MidiMessageOptions();
  // Short messages are filtered on their status and first data byte, then stored inline.
  if (const auto* shortMessage = dynamic_cast<const TShortMidiInMessage*>(&AMessage)) {
    const TMidiMessageRec& rec = shortMessage->ShortMidiMessageRec();
    if (!MidiMessageFilterPasses(options, false, rec.Status, rec.Data1))
      return;
    // The model's Add result can stop recording in the middle of a stream of messages.
    if (FModel->Add(TRecordedMidiMessage::CreateShort(AMessage.MidiInDevice(), AMessage.Tick(), rec)) ==
        barStopRecording)
      StopRecording();
    return;
  }
  // Any message that is not short is filtered as SysEx and converted by the general constructor.
  if (!MidiMessageFilterPasses(options, true, 0, 0))
    return;
  if (FModel->Add(TRecordedMidiMessage(AMessage)) == barStopRecording)
    StopRecording();
}

void TMidiMessageWindow::FilterCheckBoxClick(int AIndex, bool AChecked)
{
  // FUserChange is false while the constructor syncs the boxes, so those setChecked calls write
  // nothing back.
  if (FUserChange)
    MidiMessageOptions().*filters[AIndex].Option = AChecked;
}

void TMidiMessageWindow::UpdateCount(int ACount)
{
  FCountLabel->setText(QString::number(ACount));
  const bool some = ACount > 0;
  // Copy, Delete, Clear, Select all and the Clear button are enabled only when at least one
  // message exists.
  for (QAction* action : {FCopyAction, FDeleteAction, FClearAction, FSelectAllAction})
    action->setEnabled(some);
  FClearButton->setEnabled(some);
}

void TMidiMessageWindow::MessagesAdded()
{
  // The row-count check keeps index() from being asked for row -1.
  if (!MidiMessageOptions().ScrollToNewMessage || FModel->rowCount() == 0)
    return;
  const QModelIndex last = FModel->index(FModel->rowCount() - 1, 0);
  // The newest row becomes the only selection, so a command run right after acts on it.
  FGrid->selectionModel()->setCurrentIndex(last, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  FGrid->scrollTo(last);
}

// The grid allows only contiguous selection. Its ranges are merged into the lowest top and highest
// bottom; for example, rows 3..7 give 3 and 7.
bool TMidiMessageWindow::SelectedRange(int& AFirst, int& ALast) const
{
  const int count = FModel->rowCount();
  if (count == 0)
    return false;
  // The ranges, not selectedRows(): that one visits every selected row.
  const QItemSelection selection = FGrid->selectionModel()->selection();
  if (!selection.isEmpty()) {
    // The start values lie outside every row, so the first range always replaces them.
    AFirst = count;
    ALast = -1;
    for (const QItemSelectionRange& range : selection) {
      AFirst = std::min(AFirst, range.top());
      ALast = std::max(ALast, range.bottom());
    }
    return true;
  }
  const QModelIndex current = FGrid->currentIndex();
  // With no selection and no current index, row 0 is used.
  AFirst = ALast = current.isValid() ? current.row() : 0;
  return true;
}

std::vector<TRecordedMidiMessage> TMidiMessageWindow::SelectedMessages() const
{
  // What the view shows, also when input recorded since has not reached it yet.
  FModel->Flush();
  int first = 0;
  int last = -1;
  if (!SelectedRange(first, last))
    return {};
  // Copy clamps the range to the buffer, so rows past its end add nothing.
  return FModel->Buffer().Copy(first, last);
}

// The dialog edits local copies. Only an accepted dialog writes them back, so cancelling keeps the
// previous name and filter.
bool TMidiMessageWindow::AskSaveName(int AKind, const QString& ATitle, std::span<const TFileTypeRec> ATypes,
                                     int ALastIndex, QString& AFileName)
{
  QString name = FSaveNames[AKind];
  int filter = FSaveFilters[AKind];
  if (!StandardSetup().AskSaveFileName(ATitle, ATypes, ALastIndex, name, filter))
    return false;
  FSaveNames[AKind] = name;
  FSaveFilters[AKind] = filter;
  AFileName = name;
  return true;
}

void TMidiMessageWindow::SaveMidiFile(TMidiFileTimes ATimes)
{
  // The copy is taken before the dialog opens, so messages recorded while it is open are not
  // saved.
  const std::vector<TRecordedMidiMessage> messages = SelectedMessages();
  QString fileName;
  if (!AskSaveName(skMidiFile, QStringLiteral("Save selected MIDI messages to MIDI file"), midiFileTypes, 0, fileName))
    return;
  const TBusyCursor busy;
  // The application ID becomes the track name.
  SaveMidiMessagesToMidiFile(fileName, messages, ATimes, Setup().ApplicationID());
}

void TMidiMessageWindow::SaveBinaryFile()
{
  const std::vector<TRecordedMidiMessage> messages = SelectedMessages();
  QString fileName;
  if (!AskSaveName(skBinary, QStringLiteral("Save selected messages to binary file"), binaryFileTypes, 2, fileName))
    return;
  const TBusyCursor busy;
  SaveMidiMessagesToBinaryFile(fileName, messages);
}

void TMidiMessageWindow::SaveText()
{
  const std::vector<TRecordedMidiMessage> messages = SelectedMessages();
  // Copied by value, so the text uses the formats in force when the command started.
  const TMidiMessageOptions options = MidiMessageOptions();
  QString fileName;
  if (!AskSaveName(skText, QStringLiteral("Save selected MIDI messages to text file"), textFileTypes, 1, fileName))
    return;
  const TBusyCursor busy;
  SaveMidiMessagesToTextFile(fileName, messages, options);
}

void TMidiMessageWindow::SaveSysEx()
{
  const std::vector<TRecordedMidiMessage> messages = SelectedMessages();
  QString fileName;
  if (!AskSaveName(skSysEx, QStringLiteral("Save selected system exclusive messages"), sysExFileTypes, 0, fileName))
    return;
  size_t leftOut = 0;
  {
    const TBusyCursor busy;
    leftOut = SaveSysExMessagesToFile(fileName, messages);
  }
  // A .syx file holds whole messages only: what was cut is not in it, and the user hears so.
  if (leftOut > 0)
    UserDialogs().ShowInfo(QStringLiteral("%1 invalid System Exclusive message(s) left out of %2")
                             .arg(qulonglong(leftOut))
                             .arg(fileName));
}

// Asks for any number of text files, then a binary name for each. Cancelling any later dialog
// stops the rest, and files already converted stay.
void TMidiMessageWindow::ConvertTextFilesToBinaryFiles()
{
  QStringList files;
  QString name = FConvertName;
  int filter = FConvertFilter;
  if (!StandardSetup().AskOpenFileNames(QStringLiteral("Convert text file(s) to binary file(s)"), textFileTypes, 1,
                                        name, filter, files))
    return;
  FConvertName = name;
  FConvertFilter = filter;
  for (const QString& textFile : files) {
    // Each suggested name is the text file's path without its extension.
    QString binaryFile = PathWithoutExt(textFile);
    // Filter 1 is suggested every time; the choice is not remembered.
    int binaryFilter = 1;
    if (!StandardSetup().AskSaveFileName(QStringLiteral("Convert ") + QFileInfo(textFile).fileName() +
                                           QStringLiteral(" to binary file"),
                                         binaryFileTypes, 2, binaryFile, binaryFilter))
      return;
    {
      const TBusyCursor busy;
      HexTextFileToBinaryFile(textFile, binaryFile);
    }
    // Message boxes show plain text: an ampersand needs no doubling.
    UserDialogs().ShowInfo(binaryFile + QStringLiteral(" created"));
  }
}

void TMidiMessageWindow::CopyToMidiMessageClipboard()
{
  if (FModel->Count() == 0)
    return;
  // Only valid SysEx messages reach the clipboard. An empty selection never gets this far because
  // of the count check.
  MidiSysExMessageClipboard().SetMessages(SysExMessagesForClipboard(SelectedMessages()));
}

void TMidiMessageWindow::DeleteSelected()
{
  // Flushing first makes the grid's rows match indexes in the buffer before they are deleted.
  FModel->Flush();
  int first = 0;
  int last = -1;
  if (!SelectedRange(first, last))
    return;
  // For example, deleting rows 2..4 of 10 leaves 7 rows; because 3 < 7, row 2 becomes current.
  // Deleting 8..9 of 10 leaves 8 rows, and the current row is left alone.
  FModel->Delete(first, last);
  // The message that moved up to the first deleted row becomes current only when another one
  // follows it; otherwise the current row stays where the grid put it.
  if (first + 1 < FModel->rowCount()) {
    const QModelIndex current = FModel->index(first, 0);
    FGrid->selectionModel()->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
}

void TMidiMessageWindow::ClearMessages()
{
  FModel->Clear();
}

void TMidiMessageWindow::SelectAll()
{
  // Flushing first makes the selection also cover messages that had not reached the view.
  FModel->Flush();
  FGrid->selectAll();
}

void TMidiMessageWindow::EditOptions()
{
  // Run returning false means the dialog was cancelled, and the model is left unchanged.
  if (!FOptionsDialog->Run())
    return;
  FModel->ApplyCapacity();
  FModel->FormatsChanged();
}

} // namespace kelvaro
