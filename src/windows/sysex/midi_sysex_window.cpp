/*
 * Keeps a list of System Exclusive messages in a model shown by a byte grid; records long messages
 * from one input device, plays selected ones to one output device, and edits them through dialogs,
 * a message clipboard and Roland checksum correction. Recorded messages first wait in FRecorded,
 * and a single-shot timer moves each batch into the model, which never grows past
 * MaxSysExWindowMessages. Every change of the list's size runs UpdateCommands, which sets the
 * enabled state of every command from the count, the recording state and the output device. A
 * probe line parses typed hex text into messages, sends them and can keep each sent line in its
 * drop-down list, which is loaded, saved or exchanged through the system clipboard. The
 * constructor reads the chosen devices and the stored delay before it connects the handlers that
 * react to their changes.
 */
#include "windows/sysex/midi_sysex_window.h"

#include "controls/device_boxes.h"
#include "controls/integer_up_down_edit.h"
#include "midi/midi_in_devices.h"
#include "midi/midi_out_devices.h"
#include "shell/busy_cursor.h"
#include "shell/file_types.h"
#include "shell/reopen_files.h"
#include "shell/setup.h"
#include "shell/standard_setup.h"
#include "shell/text_files.h"
#include "shell/user_dialogs.h"
#include "sysex/midi_byte_processors.h"
#include "sysex/midi_song.h"
#include "sysex/roland_messages.h"
#include "sysex/sysex_message_clipboard.h"
#include "windows/sysex/sysex_dialogs.h"
#include "windows/sysex/sysex_grid.h"
#include "windows/sysex/sysex_options.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvaro {

namespace {

// How long the status notice stays; NoticeTimerExpired also clears the probe box's cyan background
// after this time.
constexpr int NoticeMilliseconds = 1500;
// Shown both by the recording path (through QueueLimitWarning) and by InsertLimited when messages
// are cut off at the list's limit.
const QString tooManyMessagesWarning = QStringLiteral("Warning: not all messages can be inserted");

// Passed as AKind to FileTypes; fkProbe and any other value take the default branch.
enum TFileKind { fkSysEx, fkText, fkMidi, fkProbe };

const TFileTypeRec sysExFileTypes[] = {FileTypeRecord(ftSysEx)};
const TFileTypeRec exportFileTypes[] = {FileTypeRecord(ftText), FileTypeRecord(ftAny)};
const TFileTypeRec midiFileTypes[] = {FileTypeRecord(ftMidi)};
const TFileTypeRec probeFileTypes[] = {FileTypeRecord(ftText)};

// Gives the file type list for a dialog and sets ALastIndex to the index of its last entry: 1 for
// text export, which has two entries, and 0 for every other kind, which has one.
std::span<const TFileTypeRec> FileTypes(int AKind, int& ALastIndex)
{
  switch (AKind) {
  case fkSysEx:
    ALastIndex = 0;
    return sysExFileTypes;
  case fkText:
    ALastIndex = 1;
    return exportFileTypes;
  case fkMidi:
    ALastIndex = 0;
    return midiFileTypes;
  default:
    ALastIndex = 0;
    return probeFileTypes;
  }
}

// The small round lamp right of the probe box: red while sent lines are added to the list.
class TProbeIndicator : public QWidget {
public:
  explicit TProbeIndicator(QWidget* AParent) : QWidget(AParent) {}

  // update() schedules a repaint, so the lamp shows the new colour at once; an invalid QColor
  // turns the lamp off.
  void SetColor(const QColor& AColor)
  {
    FColor = AColor;
    update();
  }
  QColor Color() const { return FColor; }

protected:
  // Draws a circle centred in the widget with a diameter two pixels under its smaller side; the 14
  // by 14 lamp gets a 12 pixel circle at offset 1,1. With no valid colour it is filled with the
  // window colour, so only the outline shows.
  void paintEvent(QPaintEvent*) override
  {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(palette().color(QPalette::Mid));
    painter.setBrush(FColor.isValid() ? FColor : palette().color(QPalette::Window));
    const int side = std::min(width(), height()) - 2;
    painter.drawEllipse(QRect((width() - side) / 2, (height() - side) / 2, side, side));
  }

private:
  // Invalid by default, so a new lamp is off until SetColor gives it a colour.
  QColor FColor;
};

// Tool button images drawn from a few letters, for the commands the style has no image for.
QIcon LetterIcon(const QString& ALetters, const QColor& AColor)
{
  // Draws on a 32 pixel square transparent pixmap; the font shrinks as letters are added: 22
  // pixels for one letter such as "B", 15 for two such as "R+", 12 for three or more such as
  // "Cut".
  const int side = 32;
  QPixmap pixmap(side, side);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  QFont font = QApplication::font();
  font.setBold(true);
  font.setPixelSize(ALetters.size() > 2 ? 12 : ALetters.size() > 1 ? 15 : 22);
  painter.setFont(font);
  painter.setPen(QPen(AColor.darker(140), 1.5));
  painter.setBrush(AColor.lighter(185));
  // Inset by 2.5 pixels so the 1.5 pixel pen of the frame stays inside the pixmap.
  painter.drawRoundedRect(QRectF(2.5, 2.5, side - 5, side - 5), 5, 5);
  painter.setPen(AColor.darker(170));
  painter.drawText(QRect(0, 0, side, side), Qt::AlignCenter, ALetters);
  return QIcon(pixmap);
}

// Unpacks a stored colour with red in the lowest byte, green in the next and blue in the third;
// the top byte is ignored. For example 0x0000FF gives pure red and 0xFF0000 pure blue.
QColor ColorOfValue(uint32_t AValue)
{
  return QColor(int(AValue & 0xFF), int((AValue >> 8) & 0xFF), int((AValue >> 16) & 0xFF));
}

// The inverse of ColorOfValue; alpha is dropped, so the stored value only ever uses the low three
// bytes.
uint32_t ValueOfColor(const QColor& AColor)
{
  return uint32_t(AColor.red()) | uint32_t(AColor.green()) << 8 | uint32_t(AColor.blue()) << 16;
}

// Joins the hex text of each message with one space, so several messages fit on one probe line.
QString MessagesToHexText(const TDynamicByteArrayArray& AMessages)
{
  QStringList texts;
  for (const TDynamicByteArray& message : AMessages)
    texts << MessageToHexText(message);
  return texts.join(QLatin1Char(' '));
}

// Where a probe line's comment starts ("/" or ";"), or -1.
qsizetype ProbeCommentStart(const QString& ALine)
{
  // Whichever of the two comment marks comes first wins; for "F0 01 ; a / b" the position of ";"
  // is returned.
  qsizetype start = ALine.indexOf(QLatin1Char('/'));
  const qsizetype semicolon = ALine.indexOf(QLatin1Char(';'));
  if (semicolon >= 0 && (start < 0 || semicolon < start))
    start = semicolon;
  return start;
}

} // namespace

// ---------------------------------------------------------------- creation

TMidiSysExWindow::TMidiSysExWindow(TMidiInDeviceList& AMidiInDevices, TMidiOutDeviceList& AMidiOutDevices,
                                   TUsedStringList& ASysExFileNames, TUsedStringList& AProbeFileNames,
                                   QWidget* AParent)
  : TBasicWindow(AParent, Qt::Window), FMidiInDevices(AMidiInDevices), FMidiOutDevices(AMidiOutDevices)
{
  setWindowTitle(QStringLiteral("MIDI System Exclusive messages"));
  // Read once here to give the model its first display settings; later changes go through the View
  // menu handlers.
  const TMidiSysExOptions& options = MidiSysExOptions();

  // The model comes before the grid, which is built on it.
  FModel = new TMidiSysExMessageModel(this);
  FModel->SetHexLength(options.HexLength);
  FModel->SetRepresentations(options.ShowDecimal, options.ShowHexadecimal, options.ShowBinary, options.ShowChar);
  FModel->SetHighlightColor(options.HighlightColor);
  FGrid = new TMidiSysExGrid(FModel, this);

  FMenuBar = new QMenuBar(this);
  FMidiPanel = new QWidget(this);
  FProbePanel = new QWidget(this);
  FToolBar = new QToolBar(this);
  // Icons scale with the font so the toolbar keeps its proportion on large fonts.
  FToolBar->setIconSize(QSize(ScaleByFont(20), ScaleByFont(20)));
  CreateMidiPanel();
  CreateProbePanel();

  // The dialogs are made once and reused by the editing, playing and probe commands.
  FMessageDialog = new TMidiSysExDialog(this);
  FByteDialog = new TByteDialog(this);
  FRolandDialog = new TRolandSysExDialog(this);
  FSendDialog = new TMidiSysExSendDialog(this);

  auto* statusBar = new QStatusBar(this);
  // Shows the message count, rewritten by UpdateCommands after each change.
  FCountPanel = new QLabel(QStringLiteral("0"), statusBar);
  FCountPanel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  FCountPanel->setMinimumWidth(ScaleByDpi(50));
  FNoticePanel = new QLabel(statusBar);
  statusBar->addWidget(FCountPanel);
  statusBar->addWidget(FNoticePanel, 1);
  // Single-shot: the first recorded message of a batch starts it, and FlushRecorded moves
  // everything received in the meantime into the model at once.
  FRecordTimer = new QTimer(this);
  FRecordTimer->setSingleShot(true);
  FRecordTimer->setInterval(RecordFlushMilliseconds);
  connect(FRecordTimer, &QTimer::timeout, this, &TMidiSysExWindow::FlushRecorded);
  // Clears the correction notice NoticeMilliseconds after the last ShowCorrectionNotice, which
  // restarts it.
  FNoticeTimer = new QTimer(this);
  FNoticeTimer->setSingleShot(true);
  FNoticeTimer->setInterval(NoticeMilliseconds);
  connect(FNoticeTimer, &QTimer::timeout, this, [this] { NoticeTimerExpired(); });

  // CreateMenus must come before CreateToolBar, which reuses its actions, and before the reopen
  // lists below, which hook into FFileMenu, FExportAction and FProbeFileMenu.
  CreateMenus();
  CreateToolBar();

  // Recently used syx files: choosing one inserts it as InsertFromFile would; its entries go below
  // the Export item of the File menu.
  FReopenFiles = std::make_unique<TReopenFileList>(
    1, 0, &ASysExFileNames, nullptr, [this](QObject*, const QString& AFileName) { InsertFile(AFileName); }, nullptr);
  FReopenFiles->AddBelow(FFileMenu, FExportAction);
  // Recently used probe list files: choosing one replaces the probe list with that file's lines.
  FReopenProbeFiles = std::make_unique<TReopenFileList>(
    1, 0, &AProbeFileNames, nullptr, [this](QObject*, const QString& AFileName) { LoadProbeList(AFileName); },
    nullptr);
  // Builds the probe File submenu with the open and save handlers next to the reopen entries.
  TReopenFileListInMenu* probeMenu = FReopenProbeFiles->AddOn(FProbeFileMenu, TMenuCommand(), [this] { OpenProbeList(); },
                                                              TMenuCommand(), [this] { SaveProbeList(); }, 0);
  FSaveProbeListMenuItem = probeMenu->SaveAsMenuItem();
  // Stays disabled until the probe list holds a line; UpdateProbeListCommands keeps it in step.
  FSaveProbeListMenuItem->setEnabled(false);

  // Top to bottom: menu bar, MIDI panel, probe panel, toolbar, the grid taking all spare height,
  // and the status bar.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setMenuBar(FMenuBar);
  layout->addWidget(FMidiPanel);
  layout->addWidget(FProbePanel);
  layout->addWidget(FToolBar);
  layout->addWidget(FGrid, 1);
  layout->addWidget(statusBar);

  // Sets panel and toolbar visibility and the grid's lines and row selection from the stored
  // options.
  ApplyViewOptions();
  resize(ScaleByFont(720), ScaleByFont(420));

  // The devices and the delay as set up, before the handlers that store changes are connected.
  FMidiInDevice = FInDeviceComboBox->Device();
  FCanRecord = FInDeviceComboBox->DeviceOpen();
  FMidiOutDevice = FOutDeviceComboBox->Device();
  FDelayEdit->SetValue(options.Delay);
  // DelayEditChange stores the delay in the options only while this is true.
  FUserChange = true;
  connect(FInDeviceComboBox, &QComboBox::currentIndexChanged, this, [this] { InDeviceComboBoxChange(); });
  connect(FOutDeviceComboBox, &QComboBox::currentIndexChanged, this, [this] { OutDeviceComboBoxChange(); });
  connect(FDelayEdit, &TIntegerUpDownEdit::OnChange, this, [this] { DelayEditChange(); });

  // Every change of the list's size re-evaluates the commands and the count.
  connect(FModel, &TMidiSysExMessageModel::CountChanged, this, [this] { UpdateCommands(); });
  // Keeps the checked state of "Highlight selected column" in step with the current cell's column.
  connect(FGrid->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { CurrentCellChanged(); });
  // A right click on a byte column toggles its highlight.
  connect(FGrid, &TMidiSysExGrid::ColumnRightClicked, this, [this](int APosition) { ToggleHighlight(APosition); });
  // The empty list's blank row has no bytes to edit, so a double click there does nothing.
  connect(FGrid, &QAbstractItemView::doubleClicked, this, [this] {
    if (!FModel->Empty())
      EditBytes();
  });

  // Replaceable colour chooser: the stored value is turned into a QColor for the dialog and back
  // again; a cancelled dialog gives an invalid colour, and then AColor stays as it was and false
  // is returned.
  RunColorDialog = [this](uint32_t& AColor) {
    const QColor color = QColorDialog::getColor(ColorOfValue(AColor), this);
    if (!color.isValid())
      return false;
    AColor = ValueOfColor(color);
    return true;
  };

  // The handler captures this, so the destructor takes it away again.
  MidiSysExMessageClipboard().SetOnChanged([this] { MidiSysExMessageClipboardChanged(); });
  // Sets the first enabled states of every command group and the paste hint.
  UpdateRecordingControls();
  UpdateCommands();
  UpdateProbeCommands();
  UpdateProbeListCommands();
  MidiSysExMessageClipboardChanged();
}

TMidiSysExWindow::~TMidiSysExWindow()
{
  // Removes the clipboard handler before the window goes; StopRecording takes away the
  // received-message handler and moves messages still waiting into the model.
  MidiSysExMessageClipboard().SetOnChanged(nullptr);
  StopRecording();
}

void TMidiSysExWindow::CreateMidiPanel()
{
  // Both boxes list the devices of the lists passed to the constructor; the chosen devices are
  // read back by InDeviceComboBoxChange and OutDeviceComboBoxChange.
  FInDeviceComboBox = new TMidiInDeviceComboBox(FMidiInDevices, FMidiPanel);
  FOutDeviceComboBox = new TMidiOutDeviceComboBox(FMidiOutDevices, FMidiPanel);
  FInDeviceComboBox->setMinimumWidth(ScaleByFont(170));
  FOutDeviceComboBox->setMinimumWidth(ScaleByFont(170));
  FRecordButton = new QPushButton(QStringLiteral("&Record"), FMidiPanel);
  FRecordButton->setToolTip(QStringLiteral("Record messages from the selected input device"));
  FStopButton = new QPushButton(QStringLiteral("&Stop"), FMidiPanel);
  FStopButton->setToolTip(QStringLiteral("Stop recording messages"));
  FPlayButton = new QPushButton(QStringLiteral("Pla&y"), FMidiPanel);
  FPlayButton->setToolTip(QStringLiteral("Send the selected message(s) to the selected output device"));
  FDelayEdit = new TIntegerUpDownEdit(FMidiPanel);
  FDelayEdit->ChangeAll(0, TMidiSysExOptions::DelayMax, 0, nullptr, 0);
  FDelayEdit->setFixedSize(ScaleByFont(60), ScaleByFont(22));
  FDelayEdit->setToolTip(QStringLiteral("The waiting time after each sent message"));
  connect(FRecordButton, &QPushButton::clicked, this, [this] { Record(); });
  connect(FStopButton, &QPushButton::clicked, this, [this] { StopRecording(); });
  connect(FPlayButton, &QPushButton::clicked, this, [this] { Play(); });

  auto* inLabel = new QLabel(QStringLiteral("Input device"), FMidiPanel);
  inLabel->setBuddy(FInDeviceComboBox);
  auto* outLabel = new QLabel(QStringLiteral("Output device"), FMidiPanel);
  outLabel->setBuddy(FOutDeviceComboBox);
  auto* delayLabel = new QLabel(QStringLiteral("&Delay/message (ms) "), FMidiPanel);
  // The buddy is the inner text edit, so Alt+D puts the focus where the delay is typed.
  delayLabel->setBuddy(FDelayEdit->Edit());

  auto* grid = new QGridLayout(FMidiPanel);
  grid->setContentsMargins(ScaleByFont(6), ScaleByFont(4), ScaleByFont(6), ScaleByFont(2));
  grid->setVerticalSpacing(ScaleByFont(3));
  grid->addWidget(inLabel, 0, 0);
  grid->addWidget(FInDeviceComboBox, 0, 1);
  grid->addWidget(FRecordButton, 0, 2);
  grid->addWidget(FStopButton, 0, 3);
  grid->addWidget(outLabel, 1, 0);
  grid->addWidget(FOutDeviceComboBox, 1, 1);
  grid->addWidget(FPlayButton, 1, 2);
  auto* delay = new QHBoxLayout;
  delay->addWidget(delayLabel);
  delay->addWidget(FDelayEdit);
  delay->addStretch();
  // The delay row spans two columns; the stretch on the last column keeps everything pushed to the
  // left.
  grid->addLayout(delay, 1, 3, 1, 2);
  grid->setColumnStretch(4, 1);
}

void TMidiSysExWindow::CreateProbePanel()
{
  FProbeComboBox = new QComboBox(FProbePanel);
  // NoInsert: pressing Enter does not add the typed text to the drop-down list; only SendProbe and
  // SetProbeList fill it.
  FProbeComboBox->setEditable(true);
  FProbeComboBox->setInsertPolicy(QComboBox::NoInsert);
  FProbeComboBox->setMaxVisibleItems(40);
  FProbeComboBox->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  FProbeComboBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Needed for the cyan Base colour that CorrectProbe sets to show behind the text.
  FProbeComboBox->lineEdit()->setAutoFillBackground(true);
  auto* label = new QLabel(QStringLiteral("Pr&obe"), FProbePanel);
  label->setBuddy(FProbeComboBox);
  auto* indicator = new TProbeIndicator(FProbePanel);
  indicator->setFixedSize(ScaleByFont(14), ScaleByFont(14));
  FProbeIndicator = indicator;
  FProbeSendButton = new QPushButton(QStringLiteral("Se&nd"), FProbePanel);
  FProbeSendButton->setToolTip(QStringLiteral("Send the probe message(s) to the selected output device"));
  // Stays off until the text parses to at least one message and the output device is open;
  // UpdateProbeCommands decides.
  FProbeSendButton->setEnabled(false);
  connect(FProbeSendButton, &QPushButton::clicked, this, [this] { SendProbe(); });
  // Each edit reparses the text into FProbe.
  connect(FProbeComboBox, &QComboBox::editTextChanged, this, [this](const QString& AText) { ProbeTextChanged(AText); });

  auto* row = new QHBoxLayout(FProbePanel);
  row->setContentsMargins(ScaleByFont(6), ScaleByFont(2), ScaleByFont(6), ScaleByFont(2));
  row->addWidget(label);
  row->addWidget(FProbeComboBox, 1);
  row->addWidget(FProbeIndicator);
  row->addWidget(FProbeSendButton);
}

void TMidiSysExWindow::CreateMenus()
{
  QStyle* style = QApplication::style();
  // AGridKey: the key works only while the grid has the focus, so that the probe box and the
  // delay edit keep Insert, Delete, Enter and Ctrl+A for their text.
  auto add = [this](QMenu* AMenu, const QString& ACaption, const std::function<void()>& AHandler,
                    const QList<QKeySequence>& AShortcuts = {}, bool AGridKey = false) {
    // Adds a menu action with its shortcuts and connects its handler, which the lambda copies into
    // the connection.
    QAction* action = AMenu->addAction(ACaption);
    action->setShortcuts(AShortcuts);
    if (AGridKey) {
      action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
      FGrid->addAction(action);
    } else {
      action->setShortcutContext(Qt::WindowShortcut);
    }
    connect(action, &QAction::triggered, this, [AHandler] { AHandler(); });
    return action;
  };
  // Adds a checkable option action: its initial state is set before the handler is connected, so
  // building the menu writes nothing back to the options.
  auto check = [this](QMenu* AMenu, const QString& ACaption, bool AChecked, const std::function<void(bool)>& AHandler) {
    QAction* action = AMenu->addAction(ACaption);
    action->setCheckable(true);
    action->setChecked(AChecked);
    connect(action, &QAction::toggled, this, [AHandler](bool AValue) { AHandler(AValue); });
    return action;
  };
  TMidiSysExOptions& options = MidiSysExOptions();

  FFileMenu = FMenuBar->addMenu(QStringLiteral("&File"));
  // A window-wide shortcut, unlike the grid keys of the Edit menu.
  FInsertFileAction = add(FFileMenu, QStringLiteral("&Insert"), [this] { InsertFromFile(); },
                          {QKeySequence(Qt::CTRL | Qt::Key_I)});
  FInsertFileAction->setIcon(style->standardIcon(QStyle::SP_DialogOpenButton));
  FInsertFileAction->setToolTip(QStringLiteral("Insert messages from syx file"));
  FSaveAsAction = add(FFileMenu, QStringLiteral("&Save As ..."), [this] { SaveAs(); }, {QKeySequence(Qt::CTRL | Qt::Key_S)});
  FSaveAsAction->setIcon(style->standardIcon(QStyle::SP_DialogSaveButton));
  FSaveAsAction->setToolTip(QStringLiteral("Save selected message(s) to syx file"));
  FExportAction = add(FFileMenu, QStringLiteral("&Export to text"), [this] { ExportToText(); });
  FFileMenu->addSeparator();
  add(FFileMenu, QStringLiteral("Convert &mid to syx"), [this] { ConvertMidToSyx(); });

  const QColor editColor(40, 90, 170);
  QMenu* edit = FMenuBar->addMenu(QStringLiteral("&Edit"));
  // Shift+Del, Ctrl+Ins and Shift+Ins are grid keys, so in the probe box and the delay edit they
  // keep their text meaning.
  FCutAction = add(edit, QStringLiteral("Cu&t"), [this] { Cut(); }, {QKeySequence(Qt::SHIFT | Qt::Key_Delete)}, true);
  FCutAction->setIcon(LetterIcon(QStringLiteral("Cut"), editColor));
  FCutAction->setToolTip(QStringLiteral("Cut selected message(s) to clipboard"));
  FCopyAction = add(edit, QStringLiteral("&Copy"), [this] { Copy(); }, {QKeySequence(Qt::CTRL | Qt::Key_Insert)}, true);
  FCopyAction->setIcon(LetterIcon(QStringLiteral("Cpy"), editColor));
  FCopyAction->setToolTip(QStringLiteral("Copy selected message(s) to clipboard"));
  FPasteAction = add(edit, QStringLiteral("&Paste"), [this] { Paste(); }, {QKeySequence(Qt::SHIFT | Qt::Key_Insert)}, true);
  FPasteAction->setIcon(LetterIcon(QStringLiteral("Pst"), editColor));
  FInsertAction = add(edit, QStringLiteral("&Insert"), [this] { InsertMessage(); }, {QKeySequence(Qt::Key_Insert)}, true);
  FInsertAction->setIcon(LetterIcon(QStringLiteral("+"), QColor(30, 140, 60)));
  FInsertAction->setToolTip(QStringLiteral("Insert new message"));
  FInsertRolandAction = add(edit, QStringLiteral("Insert &Roland"), [this] { InsertRoland(); },
                            {QKeySequence(Qt::CTRL | Qt::Key_R)});
  FInsertRolandAction->setIcon(LetterIcon(QStringLiteral("R+"), QColor(30, 140, 60)));
  FInsertRolandAction->setToolTip(QStringLiteral("Insert new Roland message(s)"));
  FDeleteAction = add(edit, QStringLiteral("&Delete"), [this] { Delete(); }, {QKeySequence(Qt::CTRL | Qt::Key_Delete)}, true);
  FDeleteAction->setIcon(LetterIcon(QStringLiteral("\u2212"), QColor(180, 40, 40)));
  FDeleteAction->setToolTip(QStringLiteral("Delete selected message(s)"));
  edit->addSeparator();
  // The action group makes Before and After exclusive; InsertBefore reads the Before action's
  // state.
  QMenu* position = edit->addMenu(QStringLiteral("Paste/insert po&sition"));
  auto* positions = new QActionGroup(this);
  FBeforeAction = add(position, QStringLiteral("&Before current"), [this] { SetInsertBefore(true); },
                      {QKeySequence(Qt::ALT | Qt::Key_B)});
  FAfterAction = add(position, QStringLiteral("&After current"), [this] { SetInsertBefore(false); },
                     {QKeySequence(Qt::ALT | Qt::Key_A)});
  for (QAction* action : {FBeforeAction, FAfterAction}) {
    action->setCheckable(true);
    positions->addAction(action);
  }
  // Inserting and pasting go after the current message until the user picks Before.
  FAfterAction->setChecked(true);
  FBeforeAction->setIcon(LetterIcon(QStringLiteral("\u25B2"), QColor(110, 110, 110)));
  FBeforeAction->setToolTip(QStringLiteral("Paste/insert before current message"));
  FAfterAction->setIcon(LetterIcon(QStringLiteral("\u25BC"), QColor(110, 110, 110)));
  FAfterAction->setToolTip(QStringLiteral("Paste/insert after current message"));
  edit->addSeparator();
  // Return and the keypad Enter both edit bytes; with Shift they edit whole messages.
  FEditBytesAction = add(edit, QStringLiteral("&Edit byte(s)"), [this] { EditBytes(); },
                         {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}, true);
  FEditBytesAction->setIcon(LetterIcon(QStringLiteral("B"), QColor(150, 90, 20)));
  FEditBytesAction->setToolTip(QStringLiteral("Edit selected byte(s)"));
  FEditMessagesAction =
    add(edit, QStringLiteral("Edit &message(s)"), [this] { EditMessages(); },
        {QKeySequence(Qt::SHIFT | Qt::Key_Return), QKeySequence(Qt::SHIFT | Qt::Key_Enter)}, true);
  FEditMessagesAction->setIcon(LetterIcon(QStringLiteral("M"), QColor(150, 90, 20)));
  FEditMessagesAction->setToolTip(QStringLiteral("Edit selected message(s)"));
  edit->addSeparator();
  // Only stored in the options; EditBytes and EditMessages read it each time they run.
  FAutocorrectGridAction = check(edit, QStringLiteral("A&uto-correct Roland checksum(s)"),
                                 options.AutocorrectGridChecksum,
                                 [](bool AValue) { MidiSysExOptions().AutocorrectGridChecksum = AValue; });
  FCorrectAction = add(edit, QStringLiteral("Correct Roland checksum(s)"), [this] { CorrectChecksums(); },
                       {QKeySequence(Qt::Key_F8)});
  edit->addSeparator();
  FSelectAllAction = add(edit, QStringLiteral("Select &all"), [this] { SelectAll(); },
                         {QKeySequence(Qt::CTRL | Qt::Key_A)}, true);
  FSelectAllAction->setIcon(LetterIcon(QStringLiteral("All"), QColor(110, 60, 150)));
  FSelectAllAction->setToolTip(QStringLiteral("Select all messages"));

  QMenu* midi = FMenuBar->addMenu(QStringLiteral("&MIDI"));
  FRecordAction = add(midi, QStringLiteral("&Record"), [this] { Record(); }, {QKeySequence(Qt::CTRL | Qt::Key_F9)});
  FStopAction = add(midi, QStringLiteral("&Stop"), [this] { StopRecording(); }, {QKeySequence(Qt::CTRL | Qt::Key_F10)});
  FPlayAction = add(midi, QStringLiteral("Pla&y"), [this] { Play(); }, {QKeySequence(Qt::Key_F9)});

  QMenu* probe = FMenuBar->addMenu(QStringLiteral("&Probe"));
  FProbeSendAction = add(probe, QStringLiteral("Se&nd"), [this] { SendProbe(); }, {QKeySequence(Qt::Key_F5)});
  FAutocorrectProbeAction = check(probe, QStringLiteral("A&uto-correct Roland checksum(s)"),
                                  options.AutocorrectProbeChecksum,
                                  [](bool AValue) { MidiSysExOptions().AutocorrectProbeChecksum = AValue; });
  // The lamp beside the probe box follows this option.
  FAddToListAction = check(probe, QStringLiteral("&Add to list"), options.AddProbeToList, [this](bool AValue) {
    MidiSysExOptions().AddProbeToList = AValue;
    SetProbeIndicator();
  });
  FProbeCorrectAction = add(probe, QStringLiteral("Co&rrect Roland checksum(s)"), [this] { CorrectProbe(); },
                            {QKeySequence(Qt::Key_F4)});
  FPasteFromGridAction = add(probe, QStringLiteral("Paste from &grid"), [this] { PasteProbeFromGrid(); },
                             {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Insert)});
  probe->addSeparator();
  FProbeFileMenu = probe->addMenu(QStringLiteral("&File"));
  probe->addSeparator();
  FCutListAction = add(probe, QStringLiteral("Cu&t list"), [this] { CutProbeList(); });
  FCopyListAction = add(probe, QStringLiteral("&Copy list"), [this] { CopyProbeList(); });
  FPasteListAction = add(probe, QStringLiteral("&Paste list"), [this] { PasteProbeList(); });
  FDeleteListAction = add(probe, QStringLiteral("&Delete list"), [this] { DeleteProbeList(); });

  QMenu* view = FMenuBar->addMenu(QStringLiteral("&View"));
  FMidiPanelAction = check(view, QStringLiteral("&MIDI panel"), options.MidiPanel, [this](bool AValue) {
    MidiSysExOptions().MidiPanel = AValue;
    FMidiPanel->setVisible(AValue);
  });
  FProbePanelAction = check(view, QStringLiteral("&Probe panel"), options.ProbePanel, [this](bool AValue) {
    MidiSysExOptions().ProbePanel = AValue;
    FProbePanel->setVisible(AValue);
  });
  FToolbarAction = check(view, QStringLiteral("&Toolbar"), options.Toolbar, [this](bool AValue) {
    MidiSysExOptions().Toolbar = AValue;
    FToolBar->setVisible(AValue);
  });
  view->addSeparator();
  // Builds a handler for one of the four grid line options through a pointer to member: it stores
  // the value, then applies all four lines again from the options.
  auto gridLines = [this](bool TMidiSysExOptions::*AOption) {
    return [this, AOption](bool AValue) {
      TMidiSysExOptions& current = MidiSysExOptions();
      current.*AOption = AValue;
      FGrid->SetGridLines(current.FixedVertLine, current.FixedHorzLine, current.VertLine, current.HorzLine);
    };
  };
  FFixedHorzLineAction = check(view, QStringLiteral("Horizontal lines in &leader"), options.FixedHorzLine,
                               gridLines(&TMidiSysExOptions::FixedHorzLine));
  FHorzLineAction = check(view, QStringLiteral("Horizontal lines in &grid"), options.HorzLine,
                          gridLines(&TMidiSysExOptions::HorzLine));
  FFixedVertLineAction = check(view, QStringLiteral("Vertical lines in h&eader"), options.FixedVertLine,
                               gridLines(&TMidiSysExOptions::FixedVertLine));
  FVertLineAction = check(view, QStringLiteral("&Vertical lines in grid"), options.VertLine,
                          gridLines(&TMidiSysExOptions::VertLine));
  view->addSeparator();
  FHexLengthAction = check(view, QStringLiteral("He&xadecimal length"), options.HexLength, [this](bool AValue) {
    MidiSysExOptions().HexLength = AValue;
    FModel->SetHexLength(AValue);
  });
  view->addSeparator();
  // Same pattern for the byte representations: the model gets all four flags again and the grid
  // rebuilds its layout, since the columns change.
  auto representation = [this](bool TMidiSysExOptions::*AOption) {
    return [this, AOption](bool AValue) {
      TMidiSysExOptions& current = MidiSysExOptions();
      current.*AOption = AValue;
      FModel->SetRepresentations(current.ShowDecimal, current.ShowHexadecimal, current.ShowBinary, current.ShowChar);
      FGrid->UpdateLayout();
    };
  };
  FDecimalAction = check(view, QStringLiteral("&Decimal"), options.ShowDecimal, representation(&TMidiSysExOptions::ShowDecimal));
  FHexadecimalAction = check(view, QStringLiteral("&Hexadecimal"), options.ShowHexadecimal,
                             representation(&TMidiSysExOptions::ShowHexadecimal));
  FBinaryAction = check(view, QStringLiteral("&Binary"), options.ShowBinary, representation(&TMidiSysExOptions::ShowBinary));
  FCharAction = check(view, QStringLiteral("&Character"), options.ShowChar, representation(&TMidiSysExOptions::ShowChar));
  view->addSeparator();
  FRowSelectAction = check(view, QStringLiteral("Select &row"), options.RowSelect, [this](bool AValue) {
    MidiSysExOptions().RowSelect = AValue;
    FGrid->SetRowSelect(AValue);
  });
  FScrollToNewAction = check(view, QStringLiteral("Scroll to &new message"), options.ScrollToNewMessage,
                             [](bool AValue) { MidiSysExOptions().ScrollToNewMessage = AValue; });
  view->addSeparator();
  // Checkable, so triggering it flips its check mark; HighlightSelectedColumn then sets the mark
  // back to what the model holds for the current column.
  FHighlightColumnAction = add(view, QStringLiteral("Highlight &selected column"), [this] { HighlightSelectedColumn(); });
  FHighlightColumnAction->setCheckable(true);
  FUnhighlightAction = add(view, QStringLiteral("&Unhighlighted all columns"), [this] { UnhighlightAll(); });
  // Enabled by UpdateHighlightCommands once any column is highlighted.
  FUnhighlightAction->setEnabled(false);
  FHighlightColorAction = add(view, QStringLiteral("Highlight c&olor"), [this] { ChooseHighlightColor(); });
}

void TMidiSysExWindow::CreateToolBar()
{
  // The menu's own entries: one command, one enabled state, the hint as tool tip.
  FToolBar->addAction(FInsertFileAction);
  FToolBar->addAction(FSaveAsAction);
  FToolBar->addSeparator();
  FToolBar->addAction(FCutAction);
  FToolBar->addAction(FCopyAction);
  FToolBar->addAction(FPasteAction);
  FToolBar->addAction(FInsertAction);
  FToolBar->addAction(FInsertRolandAction);
  FToolBar->addAction(FDeleteAction);
  FToolBar->addSeparator();
  FToolBar->addAction(FBeforeAction);
  FToolBar->addAction(FAfterAction);
  FToolBar->addSeparator();
  FToolBar->addAction(FEditBytesAction);
  FToolBar->addAction(FEditMessagesAction);
  FToolBar->addSeparator();
  FToolBar->addAction(FSelectAllAction);
}

// Applies the stored view options to the panels, toolbar, grid and probe lamp.
void TMidiSysExWindow::ApplyViewOptions()
{
  const TMidiSysExOptions& options = MidiSysExOptions();
  FMidiPanel->setVisible(options.MidiPanel);
  FProbePanel->setVisible(options.ProbePanel);
  FToolBar->setVisible(options.Toolbar);
  FGrid->SetGridLines(options.FixedVertLine, options.FixedHorzLine, options.VertLine, options.HorzLine);
  FGrid->SetRowSelect(options.RowSelect);
  FGrid->UpdateLayout();
  SetProbeIndicator();
}

// Finds an action by the caption of its top-level menu and its own caption, searching submenus
// depth first and skipping items that open a submenu; captions are compared with their "&" marks.
// Returns nullptr when either is not found.
QAction* TMidiSysExWindow::FindAction(const QString& AMenu, const QString& ACaption) const
{
  std::function<QAction*(const QMenu*)> find = [&](const QMenu* AParent) -> QAction* {
    for (QAction* action : AParent->actions()) {
      if (action->text() == ACaption && !action->menu())
        return action;
      if (const QMenu* sub = action->menu())
        if (QAction* found = find(sub))
          return found;
    }
    return nullptr;
  };
  for (QAction* top : FMenuBar->actions())
    if (top->text() == AMenu && top->menu())
      return find(top->menu());
  return nullptr;
}

void TMidiSysExWindow::resizeEvent(QResizeEvent* AEvent)
{
  TBasicWindow::resizeEvent(AEvent);
  FGrid->viewport()->update();
}

// ---------------------------------------------------------------- devices and recording

void TMidiSysExWindow::InDeviceComboBoxChange()
{
  // Re-read on every change; a device that cannot record ends a running recording.
  FMidiInDevice = FInDeviceComboBox->Device();
  FCanRecord = FInDeviceComboBox->DeviceOpen();
  if (!FCanRecord && FRecording)
    StopRecording();
  UpdateRecordingControls();
}

void TMidiSysExWindow::OutDeviceComboBoxChange()
{
  // The play and probe send commands depend on the output device being open.
  FMidiOutDevice = FOutDeviceComboBox->Device();
  UpdateCommands();
  UpdateProbeCommands();
}

bool TMidiSysExWindow::OutDeviceOpen() const
{
  // False while no output device is chosen.
  return FMidiOutDevice && FMidiOutDevice->IsOpen();
}

void TMidiSysExWindow::HandleBroadcast(const TMyEvent& AEvent)
{
  TBasicWindow::HandleBroadcast(AEvent);
  // Only a change of the MIDI devices concerns this window.
  if (AEvent.Message != MidiDevicesChangedMessage)
    return;
  // Both boxes are refilled first, then the chosen devices are read back as after a user change.
  FInDeviceComboBox->UpdateDeviceComboBox();
  FOutDeviceComboBox->UpdateDeviceComboBox();
  InDeviceComboBoxChange();
  OutDeviceComboBoxChange();
}

void TMidiSysExWindow::DelayEditChange()
{
  // The delay is stored as uint16_t.
  if (FUserChange)
    MidiSysExOptions().Delay = uint16_t(FDelayEdit->Value());
}

void TMidiSysExWindow::Record()
{
  // Calling it again while recording, or without a device that can record, does nothing, so the
  // handler is never registered twice.
  if (FRecording || !FCanRecord)
    return;
  FRecording = true;
  // The handler receives messages of the whole input device list; MessageReceived keeps only those
  // of the chosen device.
  FMidiInDevices.AddMessageReceivedEvent(TMidiInMessageReceivedEvent(this, &TMidiSysExWindow::MessageReceived));
  UpdateRecordingControls();
}

void TMidiSysExWindow::StopRecording()
{
  if (!FRecording)
    return;
  FRecording = false;
  FMidiInDevices.RemoveMessageReceivedEvent(TMidiInMessageReceivedEvent(this, &TMidiSysExWindow::MessageReceived));
  // Messages still waiting for the timer go into the list now instead of being left in FRecorded.
  FlushRecorded();
  UpdateRecordingControls();
}

void TMidiSysExWindow::FlushRecorded()
{
  // Stopped so that a flush called by StopRecording is not followed by a second, empty one.
  FRecordTimer->stop();
  if (FRecorded.empty())
    return;
  TDynamicByteArrayArray recorded;
  // FRecorded is emptied before anything else, so the flush that StopRecording below runs again
  // finds nothing and returns.
  recorded.swap(FRecorded);
  // Insertions by the user while these waited may have left less room.
  const size_t room = size_t(MaxSysExWindowMessages - FModel->MessageCount());
  if (recorded.size() > room) {
    recorded.resize(room);
    StopRecording();
    QueueLimitWarning();
  }
  if (recorded.empty())
    return;
  // Recorded messages always go to the end of the list, whatever the insert position.
  FModel->InsertMessages(FModel->MessageCount(), recorded);
  if (MidiSysExOptions().ScrollToNewMessage)
    SetCurrentMessage(FModel->MessageCount() - 1);
  UpdateCommands();
}

void TMidiSysExWindow::QueueLimitWarning()
{
  // No modal box inside the drain: the warning follows once the drain is over.
  if (FLimitWarningQueued)
    return;
  FLimitWarningQueued = true;
  // Queued, so the warning box opens only once control is back in the event loop;
  // FLimitWarningQueued above makes several calls before that give one warning.
  QMetaObject::invokeMethod(
    this,
    [this] {
      FLimitWarningQueued = false;
      Setup().ShowWarning(tooManyMessagesWarning);
    },
    Qt::QueuedConnection);
}

void TMidiSysExWindow::MessageReceived(const TMidiInMessage& AMessage)
{
  // The drain may still hand over messages behind the one that stopped recording.
  if (!FRecording || AMessage.MidiInDevice() != FMidiInDevice)
    return;
  // Only long messages are kept; short channel or system messages from the same device are
  // dropped.
  const auto* message = dynamic_cast<const TLongMidiInMessage*>(&AMessage);
  if (!message)
    return;
  // Counts the messages still waiting as well; once list and waiting messages together reach
  // MaxSysExWindowMessages, this message is dropped and recording stops.
  if (size_t(FModel->MessageCount()) + FRecorded.size() >= size_t(MaxSysExWindowMessages)) {
    StopRecording();
    QueueLimitWarning();
    return;
  }
  FRecorded.push_back(message->Bytes());
  // Started by the first message of a batch and not restarted by later ones, so a batch waits at
  // most RecordFlushMilliseconds.
  if (!FRecordTimer->isActive())
    FRecordTimer->start();
}

void TMidiSysExWindow::UpdateRecordingControls()
{
  // The button and the menu action always share one enabled state.
  FRecordButton->setEnabled(FCanRecord && !FRecording);
  FRecordAction->setEnabled(FCanRecord && !FRecording);
  FStopButton->setEnabled(FCanRecord && FRecording);
  FStopAction->setEnabled(FCanRecord && FRecording);
  UpdateCommands();
}

// ---------------------------------------------------------------- enabling

void TMidiSysExWindow::UpdateCommands()
{
  // Runs after each change of the list's size, the recording state, the output device or the
  // clipboard.
  const bool some = !FModel->Empty();
  const bool room = FModel->MessageCount() < MaxSysExWindowMessages;
  for (QAction* action : {FCutAction, FCopyAction, FDeleteAction, FEditBytesAction, FEditMessagesAction,
                          FCorrectAction, FSelectAllAction, FHighlightColumnAction, FPasteFromGridAction})
    action->setEnabled(some);
  // Inserting needs room below MaxSysExWindowMessages; the recent-file entries follow the same
  // rule.
  for (QAction* action : {FInsertFileAction, FInsertAction, FInsertRolandAction})
    action->setEnabled(room);
  // The test covers calls made before the reopen list is built.
  if (FReopenFiles)
    FReopenFiles->SetEnabled(room);
  // Paste needs room in the list and messages on the message clipboard.
  FPasteAction->setEnabled(room && !MidiSysExMessageClipboard().Messages().empty());
  // Playing is refused while recording, and needs at least one message and an open output device.
  const bool play = some && !FRecording && OutDeviceOpen();
  FPlayAction->setEnabled(play);
  FPlayButton->setEnabled(play);
  FCountPanel->setText(QString::number(FModel->MessageCount()));
}

void TMidiSysExWindow::MidiSysExMessageClipboardChanged()
{
  // The paste tool tip shows how many messages the clipboard holds.
  const size_t count = MidiSysExMessageClipboard().Messages().size();
  // Qt breaks a tool tip at a line feed.
  FPasteAction->setToolTip(QStringLiteral("Paste clipboard.\nMessages available: ") + QString::number(count));
  UpdateCommands();
}

void TMidiSysExWindow::UpdateHighlightCommands()
{
  // The "Unhighlight" command is only offered while a column is highlighted.
  FUnhighlightAction->setEnabled(FModel->AnyHighlighted());
  const QModelIndex current = FGrid->currentIndex();
  // The check mark shows whether the current cell's column is highlighted; on an empty list it is
  // off.
  FHighlightColumnAction->setChecked(!FModel->Empty() && current.isValid() && FModel->Highlighted(current.column()));
}

void TMidiSysExWindow::CurrentCellChanged()
{
  // The empty list's blank row has no columns to highlight.
  if (!FModel->Empty())
    UpdateHighlightCommands();
}

// ---------------------------------------------------------------- positions and selection

int TMidiSysExWindow::CurrentMessage() const
{
  const QModelIndex current = FGrid->currentIndex();
  if (FModel->Empty() || !current.isValid())
    return 0;
  // The clamp keeps the result a message index even if the current row lies past the last message.
  return std::clamp(current.row(), 0, FModel->MessageCount() - 1);
}

void TMidiSysExWindow::SetCurrentMessage(int AIndex)
{
  if (FModel->Empty())
    return;
  // For example, an index of 10 on a five-message list selects row 4.
  const int row = std::clamp(AIndex, 0, FModel->MessageCount() - 1);
  FGrid->SelectRows(row, row, row);
  FGrid->scrollTo(FGrid->currentIndex());
}

bool TMidiSysExWindow::InsertBefore() const
{
  // Read from the exclusive action pair, so menu, shortcut and toolbar all share one setting.
  return FBeforeAction->isChecked();
}

void TMidiSysExWindow::SetInsertBefore(bool ABefore)
{
  (ABefore ? FBeforeAction : FAfterAction)->setChecked(true);
}

int TMidiSysExWindow::InsertIndex() const
{
  // On an empty list this is 0; with message 3 current it is 3 for "Before" and 4 for "After".
  if (FModel->Empty() || InsertBefore())
    return CurrentMessage();
  return CurrentMessage() + 1;
}

int TMidiSysExWindow::InsertLimited(int AIndex, TDynamicByteArrayArray AMessages, int ACount)
{
  // Never below zero; for example, with room for 2 and 5 messages offered, a warning is shown and
  // only the first 2 are inserted. AMessages is taken by value, so the caller's array, such as the
  // clipboard in Paste, keeps all its messages.
  const size_t room = size_t(std::max(0, MaxSysExWindowMessages - ACount));
  if (AMessages.size() > room) {
    Setup().ShowWarning(tooManyMessagesWarning);
    AMessages.resize(room);
  }
  if (!AMessages.empty())
    FModel->InsertMessages(AIndex, AMessages);
  return int(AMessages.size());
}

void TMidiSysExWindow::InsertAtPosition(TDynamicByteArrayArray AMessages)
{
  if (AMessages.empty())
    return;
  const int index = InsertIndex();
  // The first inserted message becomes current, but only when something was inserted.
  if (InsertLimited(index, std::move(AMessages), FModel->MessageCount()) > 0)
    SetCurrentMessage(index);
  UpdateCommands();
}

TDynamicByteArrayArray TMidiSysExWindow::SelectedMessages() const
{
  int top = 0;
  int bottom = -1;
  // The empty list's blank row is no message.
  if (FModel->Empty() || !FGrid->SelectedRows(top, bottom))
    return {};
  return FModel->MessagesCopy(top, bottom);
}

// ---------------------------------------------------------------- files

bool TMidiSysExWindow::AskOpenName(QString& AName, int& AFilter, const QString& ATitle, int AKind)
{
  // Works on copies, so a cancelled dialog leaves the remembered name and filter untouched.
  int lastIndex = 0;
  const std::span<const TFileTypeRec> types = FileTypes(AKind, lastIndex);
  QString name = AName;
  int filter = AFilter;
  if (!StandardSetup().AskOpenFileName(ATitle, types, lastIndex, name, filter))
    return false;
  AName = name;
  AFilter = filter;
  return true;
}

bool TMidiSysExWindow::AskSaveName(QString& AName, int& AFilter, const QString& ATitle, int AKind)
{
  int lastIndex = 0;
  const std::span<const TFileTypeRec> types = FileTypes(AKind, lastIndex);
  QString name = AName;
  int filter = AFilter;
  if (!StandardSetup().AskSaveFileName(ATitle, types, lastIndex, name, filter))
    return false;
  AName = name;
  AFilter = filter;
  return true;
}

void TMidiSysExWindow::InsertFromFile()
{
  // FInsertName and FInsertFilter are remembered, so the next dialog starts where the last one
  // ended.
  if (AskOpenName(FInsertName, FInsertFilter, QStringLiteral("Insert messages"), fkSysEx))
    InsertFile(FInsertName);
}

void TMidiSysExWindow::InsertFile(const QString& AFileName)
{
  // Also reached from the reopen list, so a full list is checked here and not only by the menu's
  // enabled state.
  if (FModel->MessageCount() >= MaxSysExWindowMessages)
    return;
  TBrokenSysExPieces broken;
  TDynamicByteArrayArray messages;
  {
    const TBusyCursor busy;
    // A recording may hold cut messages: the whole ones still come in. One more than the list
    // has room for tells that the file holds too many, without reading all of a huge one.
    const size_t room = size_t(MaxSysExWindowMessages - FModel->MessageCount());
    // For example, with room for 10 the reader stops after 11 messages, and InsertLimited then
    // warns and keeps 10.
    messages = ReadSyxFileSkippingBroken(AFileName, broken, room + 1);
  }
  // The file joins the reopen list only when something was inserted from it.
  if (!messages.empty()) {
    InsertAtPosition(std::move(messages));
    FReopenFiles->AddFileName(AFileName);
  }
  // Skipped broken pieces are reported even when no whole message was found; the warning puts the
  // file name and the report on separate lines.
  if (!broken.Empty())
    UserDialogs().ShowWarning(AFileName + QLatin1Char('\r') + SkippedBrokenMessagesText(broken));
}

void TMidiSysExWindow::SaveAs()
{
  // Taken before the dialog, so the selection cannot change while the dialog is open.
  const TDynamicByteArrayArray messages = SelectedMessages();
  if (!AskSaveName(FSaveName, FSaveFilter, QStringLiteral("Save selected message(s)"), fkSysEx))
    return;
  {
    const TBusyCursor busy;
    WriteSyxFile(FSaveName, messages);
  }
  FReopenFiles->AddFileName(FSaveName);
  // Recorded pieces are kept as they are; the user learns that reading the file skips them.
  const auto notWhole = std::count_if(messages.begin(), messages.end(),
                                      [](const TDynamicByteArray& AMessage) { return !IsWholeSysExMessage(AMessage); });
  // Counts the saved entries that are not whole System Exclusive messages, since a later
  // InsertFile skips them.
  if (notWhole > 0)
    UserDialogs().ShowInfo(QStringLiteral("%1 of the saved messages are not whole System Exclusive messages; "
                                          "inserting the file passes them over")
                             .arg(qlonglong(notWhole)));
}

void TMidiSysExWindow::ExportToText()
{
  int top = 0;
  int bottom = -1;
  // The selection is read before the dialogs open.
  const bool any = !FModel->Empty() && FGrid->SelectedRows(top, bottom);
  if (!AskSaveName(FExportName, FExportFilter, QStringLiteral("Export selected message(s) to text file"), fkText))
    return;
  const TQuestionAnswer answer = UserDialogs().AskQuestion(QStringLiteral("Include message indexes and lengths"), true, true);
  if (answer == TQuestionAnswer::Cancel)
    return;
  const TBusyCursor busy;
  TTextFileWriter writer(FExportName, false, eolDos);
  if (any) {
    const TDynamicByteArrayArray& messages = FModel->Messages();
    for (int i = top; i <= bottom; ++i) {
      // "Yes" writes each message's number and length, a colon and then each byte as two
      // upper-case hex digits; any other answer writes only the message's hex text.
      if (answer == TQuestionAnswer::Yes) {
        QString line = FModel->NumberText(i) + QLatin1Char(' ') + FModel->LengthText(i) + QLatin1Char(':');
        for (uint8_t byte : messages[size_t(i)])
          line += QLatin1Char(' ') + QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
        writer.WriteLine(line);
      } else {
        writer.WriteLine(MessageToHexText(messages[size_t(i)]));
      }
    }
  }
  writer.Close();
}

void TMidiSysExWindow::ConvertMidToSyx()
{
  // Writes the System Exclusive messages of a Standard MIDI file to syx files named from that
  // file's path without its extension.
  if (!AskOpenName(FConvertName, FConvertFilter, QStringLiteral("Standard MIDI file"), fkMidi))
    return;
  const TBusyCursor busy;
  TMidiSong song(96);
  song.LoadMidiFile(FConvertName, true);
  song.SaveSyxFiles(PathWithoutExt(FConvertName));
}

// ---------------------------------------------------------------- editing

void TMidiSysExWindow::Copy()
{
  if (FModel->Empty())
    return;
  // The message clipboard gets a copy of the selected messages; the paste command and its hint are
  // refreshed at once.
  MidiSysExMessageClipboard().SetMessages(SelectedMessages());
  MidiSysExMessageClipboardChanged();
}

void TMidiSysExWindow::Cut()
{
  // Copy runs first, so the same selection is copied and then deleted.
  Copy();
  Delete();
}

void TMidiSysExWindow::Paste()
{
  const TDynamicByteArrayArray& clipboard = MidiSysExMessageClipboard().Messages();
  // Full list or empty clipboard: nothing to do, matching the paste command's enabled state.
  if (clipboard.empty() || FModel->MessageCount() >= MaxSysExWindowMessages)
    return;
  const int current = CurrentMessage();
  // On an empty list there is no current message to paste after, so it pastes at index 0.
  const bool after = !FModel->Empty() && !InsertBefore();
  const int index = after ? current + 1 : current;
  const int inserted = InsertLimited(index, clipboard, FModel->MessageCount());
  // "Before" leaves the first pasted message current, "After" the last; for example, with message
  // 2 current, "After" and 3 messages pasted, they take indexes 3 to 5 and 5 becomes current.
  if (inserted > 0)
    SetCurrentMessage(InsertBefore() ? index : index + inserted - 1);
  UpdateCommands();
}

void TMidiSysExWindow::InsertMessage()
{
  if (FModel->MessageCount() >= MaxSysExWindowMessages)
    return;
  TDynamicByteArrayArray messages;
  // nullptr tells the dialog there is no message to start from; the dialog may give several
  // messages, all inserted at the insert position.
  if (FMessageDialog->Run(nullptr, messages))
    InsertAtPosition(std::move(messages));
}

void TMidiSysExWindow::InsertRoland()
{
  if (FModel->MessageCount() >= MaxSysExWindowMessages)
    return;
  TDynamicByteArrayArray messages;
  // The Roland dialog may give several messages, all inserted together.
  if (FRolandDialog->Run(messages))
    InsertAtPosition(std::move(messages));
}

void TMidiSysExWindow::Delete()
{
  int top = 0;
  int bottom = -1;
  if (FModel->Empty() || !FGrid->SelectedRows(top, bottom))
    return;
  // Removes the whole selected row range at once.
  FModel->RemoveMessages(top, bottom - top + 1);
  if (!FModel->Empty())
    SetCurrentMessage(std::min(FModel->MessageCount() - 1, top));
  UpdateCommands();
}

void TMidiSysExWindow::EditBytes()
{
  int top = 0;
  int bottom = -1;
  int left = 0;
  int right = -1;
  if (FModel->Empty() || !FGrid->SelectedRows(top, bottom) || !FGrid->SelectedColumns(left, right))
    return;
  // Byte positions in the caption get two hex digits while every message is shorter than 256
  // bytes, four otherwise.
  const int digits = FModel->MaxMessageLength() < 256 ? 2 : 4;
  const bool autocorrect = MidiSysExOptions().AutocorrectGridChecksum;
  bool cancelled = false;
  // Asks for each byte of the selected rectangle, row by row; positions past a row's message
  // length are skipped.
  for (int row = top; row <= bottom && !cancelled; ++row) {
    bool changed = false;
    const int length = int(FModel->Messages()[size_t(row)].size());
    for (int position = left; position <= std::min(right, length - 1); ++position) {
      uint8_t byte = FModel->Messages()[size_t(row)][size_t(position)];
      // Rows are numbered from 1 and positions from 0 in hex; the fourth row's byte at position 10
      // shows as "Byte 4 : 0A".
      const QString caption = QStringLiteral("Byte ") + QString::number(row + 1) + QStringLiteral(" : ") +
                              QStringLiteral("%1").arg(position, digits, 16, QLatin1Char('0')).toUpper();
      if (!FByteDialog->Run(caption, byte)) {
        // Cancel stops the whole walk; bytes already changed stay changed.
        cancelled = true;
        break;
      }
      if (byte != FModel->Messages()[size_t(row)][size_t(position)]) {
        FModel->SetByte(row, position, byte);
        changed = true;
      }
    }
    // Only rows where a byte really changed are checked, so untouched messages keep their
    // checksums as they were.
    if (autocorrect && changed) {
      TDynamicByteArray message = FModel->Messages()[size_t(row)];
      if (CorrectRolandChecksum(message)) {
        FModel->SetMessage(row, std::move(message));
        ShowCorrectionNotice();
      }
    }
  }
}

void TMidiSysExWindow::EditMessages()
{
  int top = 0;
  int bottom = -1;
  if (FModel->Empty() || !FGrid->SelectedRows(top, bottom))
    return;
  const bool autocorrect = MidiSysExOptions().AutocorrectGridChecksum;
  bool corrected = false;
  int row = top;
  while (row <= bottom && !FModel->Empty()) {
    // Copied before the row is removed, since the dialog gets a pointer to it.
    const TDynamicByteArray message = FModel->Messages()[size_t(row)];
    TDynamicByteArrayArray messages;
    // Cancel ends the walk, leaving the remaining rows as they were.
    if (!FMessageDialog->Run(&message, messages))
      break;
    if (autocorrect)
      for (TDynamicByteArray& edited : messages)
        corrected = CorrectRolandChecksum(edited) || corrected;
    FModel->RemoveMessages(row, 1);
    // The room counts without the edited message, so the edit itself always fits.
    const int inserted = InsertLimited(row, std::move(messages), FModel->MessageCount());
    // The dialog may return several messages or none: replacing one row with 3 moves the range's
    // end down by 2 and skips past all 3; returning none removes the row, pulls the end up by 1
    // and keeps row where it is.
    bottom += inserted - 1;
    row += inserted;
  }
  // The edited range is selected again, clipped to the list; when every selected row was removed,
  // the message now at the range's start, or the last one, becomes current.
  if (!FModel->Empty() && bottom >= top) {
    const int last = std::min(bottom, FModel->MessageCount() - 1);
    FGrid->SelectRows(std::min(top, last), last, std::min(top, last));
  } else if (!FModel->Empty()) {
    SetCurrentMessage(std::min(top, FModel->MessageCount() - 1));
  }
  UpdateCommands();
  if (corrected)
    ShowCorrectionNotice();
}

void TMidiSysExWindow::CorrectChecksums()
{
  int top = 0;
  int bottom = -1;
  if (FModel->Empty() || !FGrid->SelectedRows(top, bottom))
    return;
  bool corrected = false;
  // Only messages whose checksum was corrected are written back to the model.
  for (int row = top; row <= bottom; ++row) {
    TDynamicByteArray message = FModel->Messages()[size_t(row)];
    if (CorrectRolandChecksum(message)) {
      FModel->SetMessage(row, std::move(message));
      corrected = true;
    }
  }
  if (corrected)
    ShowCorrectionNotice();
}

void TMidiSysExWindow::SelectAll()
{
  if (!FModel->Empty())
    FGrid->SelectAllMessages();
}

void TMidiSysExWindow::Play()
{
  // Same conditions as the play command's enabled state, checked again for shortcut calls.
  if (FModel->Empty() || FRecording || !OutDeviceOpen())
    return;
  const TDynamicByteArrayArray messages = SelectedMessages();
  if (messages.empty())
    return;
  // The send dialog sends the selected messages to the chosen output, waiting the delay edit's
  // value after each.
  FSendDialog->SendMessages(messages, FMidiOutDevice, uint32_t(FDelayEdit->Value()),
                            QStringLiteral("Sending selected message(s)"));
}

void TMidiSysExWindow::ShowCorrectionNotice()
{
  FNoticePanel->setText(QStringLiteral("Roland checksum(s) corrected"));
  // Restarting the timer gives each new notice its full time.
  FNoticeTimer->start();
}

void TMidiSysExWindow::NoticeTimerExpired()
{
  FNoticePanel->clear();
  // Also takes away the cyan background CorrectProbe gave the probe text.
  FProbeComboBox->lineEdit()->setPalette(QPalette());
}

// ---------------------------------------------------------------- highlighting

void TMidiSysExWindow::ToggleHighlight(int APosition)
{
  // Positions outside the SysExBytePositions byte columns are ignored.
  if (FModel->Empty() || APosition < 0 || APosition >= SysExBytePositions)
    return;
  FModel->ToggleHighlight(APosition);
  // The grid and its header are both repainted, since both show highlighted columns.
  FGrid->viewport()->update();
  FGrid->horizontalHeader()->viewport()->update();
  UpdateHighlightCommands();
}

void TMidiSysExWindow::HighlightSelectedColumn()
{
  const QModelIndex current = FGrid->currentIndex();
  if (FModel->Empty() || !current.isValid()) {
    // Nothing to toggle: the check mark that triggering the action flipped is set back from the
    // model.
    UpdateHighlightCommands();
    return;
  }
  ToggleHighlight(current.column());
}

void TMidiSysExWindow::UnhighlightAll()
{
  FModel->ClearHighlights();
  FGrid->viewport()->update();
  FGrid->horizontalHeader()->viewport()->update();
  FHighlightColumnAction->setChecked(false);
  FUnhighlightAction->setEnabled(false);
}

void TMidiSysExWindow::ChooseHighlightColor()
{
  uint32_t color = FModel->HighlightColor();
  // Returns without change when no chooser is set or the user cancels.
  if (!RunColorDialog || !RunColorDialog(color))
    return;
  // Stored in the options as well as the model, so the colour applies the next time the window is
  // built.
  MidiSysExOptions().HighlightColor = color;
  FModel->SetHighlightColor(color);
  FGrid->viewport()->update();
  FGrid->horizontalHeader()->viewport()->update();
}

// ---------------------------------------------------------------- probe

void TMidiSysExWindow::ProbeTextChanged(const QString& AText)
{
  const qsizetype comment = ProbeCommentStart(AText);
  // The comment part is left out; "F0 01 02 F7 ; note" parses only the bytes before ";".
  FProbe = HexTextToMessages(comment >= 0 ? AText.left(comment) : AText);
  UpdateProbeCommands();
}

void TMidiSysExWindow::UpdateProbeCommands()
{
  // Sending needs parsed messages and an open output device; correcting needs only the messages.
  const bool send = !FProbe.empty() && OutDeviceOpen();
  FProbeSendAction->setEnabled(send);
  FProbeSendButton->setEnabled(send);
  FProbeCorrectAction->setEnabled(!FProbe.empty());
}

void TMidiSysExWindow::UpdateProbeListCommands()
{
  const bool any = FProbeComboBox->count() > 0;
  // The save item, cut, copy and delete need at least one line in the list.
  for (QAction* action : {FSaveProbeListMenuItem, FCutListAction, FCopyListAction, FDeleteListAction})
    if (action)
      action->setEnabled(any);
}

void TMidiSysExWindow::SetProbeIndicator()
{
  // Red while sent lines are added to the list, off otherwise.
  static_cast<TProbeIndicator*>(FProbeIndicator)->SetColor(FAddToListAction->isChecked() ? QColor(Qt::red) : QColor());
}

void TMidiSysExWindow::CorrectProbe()
{
  bool corrected = false;
  // Each probe message is corrected in place; the "|| corrected" order makes every message get
  // checked, even after a first correction.
  for (TDynamicByteArray& message : FProbe)
    corrected = CorrectRolandChecksum(message) || corrected;
  if (!corrected)
    return;
  const QString text = FProbeComboBox->currentText();
  const qsizetype comment = ProbeCommentStart(text);
  // The line is rebuilt from the corrected messages and the comment kept after one space, so the
  // hex spacing the user typed is replaced by MessagesToHexText's.
  QString line = MessagesToHexText(FProbe);
  if (comment >= 0)
    line += QLatin1Char(' ') + text.mid(comment);
  // Setting the text fires editTextChanged, which reparses FProbe from the new line.
  FProbeComboBox->setEditText(line);
  QPalette palette = FProbeComboBox->lineEdit()->palette();
  palette.setColor(QPalette::Base, QColor(0, 255, 255));
  // Cyan marks the corrected text until the notice timer clears it.
  FProbeComboBox->lineEdit()->setPalette(palette);
  ShowCorrectionNotice();
}

void TMidiSysExWindow::SendProbe()
{
  if (FProbe.empty() || !OutDeviceOpen())
    return;
  // Corrected before sending, so the line added to the list below already holds the corrected
  // bytes.
  if (MidiSysExOptions().AutocorrectProbeChecksum)
    CorrectProbe();
  const TMidiSysExSendDialog::TSendResult result = FSendDialog->SendMessages(
    FProbe, FMidiOutDevice, uint32_t(FDelayEdit->Value()), QStringLiteral("Sending probe message(s)"));
  // Only a fully sent probe is added to the list, and only while "Add to list" is checked.
  if (result != TMidiSysExSendDialog::srSent || !FAddToListAction->isChecked())
    return;
  const QString line = FProbeComboBox->currentText();
  // An exact, case-sensitive duplicate is not added again.
  if (FProbeComboBox->findText(line, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0)
    return;
  // Blocked so adding the item and restoring the text do not reparse FProbe.
  const QSignalBlocker blocker(FProbeComboBox);
  FProbeComboBox->addItem(line);
  FProbeComboBox->setEditText(line);
  UpdateProbeListCommands();
}

void TMidiSysExWindow::PasteProbeFromGrid()
{
  const TDynamicByteArrayArray messages = SelectedMessages();
  if (messages.empty())
    return;
  // The text change reparses, then FProbe is set straight to the grid's messages, so it holds
  // exactly the selected bytes.
  FProbeComboBox->setEditText(MessagesToHexText(messages));
  FProbe = messages;
  UpdateProbeCommands();
}

QStringList TMidiSysExWindow::ProbeList() const
{
  QStringList lines;
  for (int i = 0; i < FProbeComboBox->count(); ++i)
    lines << FProbeComboBox->itemText(i);
  return lines;
}

void TMidiSysExWindow::SetProbeList(const QStringList& ALines)
{
  // The line being typed stays; only the list under it changes.
  const QString line = FProbeComboBox->currentText();
  {
    // Blocked so that clearing and refilling do not reparse the probe text or change FProbe.
    const QSignalBlocker blocker(FProbeComboBox);
    FProbeComboBox->clear();
    FProbeComboBox->addItems(ALines);
    // No list item is selected, so the restored line is what the box shows.
    FProbeComboBox->setCurrentIndex(-1);
    FProbeComboBox->setEditText(line);
  }
  UpdateProbeListCommands();
}

void TMidiSysExWindow::OpenProbeList()
{
  if (AskOpenName(FProbeOpenName, FProbeOpenFilter, QStringLiteral("Open probe list"), fkProbe))
    LoadProbeList(FProbeOpenName);
}

void TMidiSysExWindow::LoadProbeList(const QString& AFileName)
{
  QStringList lines;
  {
    const TBusyCursor busy;
    TTextFileReader reader(AFileName);
    reader.ReadStrings(lines);
  }
  // Replaces the whole list with the file's lines; the line being typed stays.
  SetProbeList(lines);
  FReopenProbeFiles->AddFileName(AFileName);
}

void TMidiSysExWindow::SaveProbeList()
{
  // An empty list is not saved, matching the disabled save item.
  if (FProbeComboBox->count() == 0)
    return;
  if (!AskSaveName(FProbeSaveName, FProbeSaveFilter, QStringLiteral("Save probe list"), fkProbe))
    return;
  {
    const TBusyCursor busy;
    TTextFileWriter writer(FProbeSaveName, true, eolDos);
    writer.WriteStrings(ProbeList());
    writer.Close();
  }
  // Only saved names are added to the reopen list, not cancelled dialogs.
  FReopenProbeFiles->AddFileName(FProbeSaveName);
}

void TMidiSysExWindow::CopyProbeList()
{
  if (FProbeComboBox->count() > 0)
    QGuiApplication::clipboard()->setText(ProbeList().join(QStringLiteral("\r\n")));
}

void TMidiSysExWindow::CutProbeList()
{
  CopyProbeList();
  DeleteProbeList();
}

void TMidiSysExWindow::PasteProbeList()
{
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  // Clipboard content without text cannot become a probe list.
  if (!mime || !mime->hasText()) {
    Setup().ShowError(QStringLiteral("Cannot paste probe list from current Windows clipboard"));
    return;
  }
  QString text = mime->text();
  // A line break at the end closes the last line; it starts no empty one.
  if (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
    text.chop(text.endsWith(QStringLiteral("\r\n")) ? 2 : 1);
  // CR LF, a lone CR and a lone LF all split lines; empty clipboard text clears the list.
  SetProbeList(text.isEmpty() ? QStringList() : text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n"))));
}

void TMidiSysExWindow::DeleteProbeList()
{
  // Clears the drop-down list only; the line being typed and FProbe stay.
  SetProbeList({});
}

} // namespace kelvaro
