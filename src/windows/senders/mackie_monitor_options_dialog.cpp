/*
 * Builds the options dialog of one Mackie monitor and the colour combo box it uses for the
 * foreground and background colours. TMackieColorBox keeps each stored colour value as item data,
 * and its item 0 is a custom entry that holds any value the list lacks; picking that entry runs
 * ColorChooser through Activated. The dialog copies a TMackieMonitorSetupRec into its controls in
 * Load and writes them back in Store, and Execute runs the two around a modal exec, storing only
 * on OK. Font name, style and size live in fields rather than in a control and change only through
 * ChooseFont.
 */
#include "windows/senders/mackie_monitor_options_dialog.h"

#include "controls/integer_up_down_edit.h"
#include "midi/midi_in_devices.h"
#include "windows/senders/mackie_display.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QFontInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace kelvaro {

// --- TMackieColorBox -------------------------------------------------------------------------

namespace {

// One entry of the colour list: the label shown and the value stored for it.
struct TNamedColor {
  const char* Name;
  uint32_t Color;
};

// The stored form: 00BBGGRR; system colours FF0000nn.
const TNamedColor namedColors[] = {
  {"Black", 0x000000},          {"Maroon", 0x000080},
  {"Green", 0x008000},          {"Olive", 0x008080},
  {"Navy", 0x800000},           {"Purple", 0x800080},
  {"Teal", 0x808000},           {"Grey", 0x808080},
  {"Silver", 0xC0C0C0},         {"Red", 0x0000FF},
  {"Lime", 0x00FF00},           {"Yellow", 0x00FFFF},
  {"Blue", 0xFF0000},           {"Fuchsia", 0xFF00FF},
  {"Aqua", 0xFFFF00},           {"White", 0xFFFFFF},
  {"Money green", 0xC0DCC0},    {"Sky blue", 0xF0CAA6},
  {"Cream", 0xF0FBFF},          {"Medium grey", 0xA4A0A0},
  {"Scroll bar", 0xFF000000},   {"Desktop", 0xFF000001},
  {"Active caption", 0xFF000002}, {"Inactive caption", 0xFF000003},
  {"Menu", 0xFF000004},         {"Window", 0xFF000005},
  {"Window frame", 0xFF000006}, {"Menu text", 0xFF000007},
  {"Window text", 0xFF000008},  {"Caption text", 0xFF000009},
  {"Active border", 0xFF00000A}, {"Inactive border", 0xFF00000B},
  {"Application workspace", 0xFF00000C}, {"Highlight", 0xFF00000D},
  {"Highlight text", 0xFF00000E}, {"Button face", 0xFF00000F},
  {"Button shadow", 0xFF000010}, {"Grey text", 0xFF000011},
  {"Button text", 0xFF000012},  {"Inactive caption text", 0xFF000013},
  {"Button highlight", 0xFF000014}, {"3D dark shadow", 0xFF000015},
  {"3D light", 0xFF000016},     {"Info text", 0xFF000017},
  {"Info background", 0xFF000018},
};

// A square icon of ASize pixels filled with the colour as it is drawn now, so system entries
// follow the application palette. The outline ends at ASize - 1 because a rectangle drawn with a
// one-pixel pen covers one pixel more than its width.
QIcon Swatch(uint32_t AColor, int ASize)
{
  QPixmap pixmap(ASize, ASize);
  pixmap.fill(MackieColorToQColor(AColor, QGuiApplication::palette()));
  QPainter painter(&pixmap);
  painter.setPen(Qt::black);
  painter.drawRect(0, 0, ASize - 1, ASize - 1);
  return QIcon(pixmap);
}

} // namespace

TMackieColorBox::TMackieColorBox(QWidget* AParent) : QComboBox(AParent)
{
  setMaxVisibleItems(16);
  // Item 0 is the custom entry; its data 0 is only a placeholder until SetSelected stores a value
  // the list lacks.
  AddColor(QStringLiteral("Custom..."), 0);
  for (const TNamedColor& color : namedColors)
    AddColor(QString::fromLatin1(color.Name), color.Color);
  // The default chooser opens the colour dialog at AColor. A cancelled dialog gives an invalid
  // colour, which is reported as false.
  ColorChooser = [this](QColor& AColor) {
    const QColor chosen = QColorDialog::getColor(AColor, this);
    if (!chosen.isValid())
      return false;
    AColor = chosen;
    return true;
  };
  // activated fires only on a user's choice, not on setCurrentIndex, so SetSelected and the
  // restores below never reach Activated.
  connect(this, &QComboBox::activated, this, &TMackieColorBox::Activated);
}

void TMackieColorBox::AddColor(const QString& AName, uint32_t AColor)
{
  // Icons are two pixels shorter than a line of the box's font.
  addItem(Swatch(AColor, fontMetrics().height() - 2), AName, QVariant::fromValue(AColor));
}

uint32_t TMackieColorBox::Selected() const
{
  // Works for the custom entry too: its data is the value SetSelected last put there.
  return currentData().value<uint32_t>();
}

void TMackieColorBox::SetSelected(uint32_t AColor)
{
  // Blocks signals so a programmatic selection emits no currentIndexChanged to listeners.
  const QSignalBlocker blocker(this);
  // The search starts at 1 so item 0 never matches. A value of 0 therefore selects the named Black
  // entry, not the custom one.
  for (int i = 1; i < count(); ++i)
    if (itemData(i).value<uint32_t>() == AColor) {
      setCurrentIndex(i);
      // FLastIndex is the item to return to when a custom choice is cancelled.
      FLastIndex = i;
      return;
    }
  // For an unlisted value, item 0 takes the value and its swatch, so Selected later returns it
  // unchanged.
  setItemData(0, QVariant::fromValue(AColor));
  setItemIcon(0, Swatch(AColor, fontMetrics().height() - 2));
  setCurrentIndex(0);
  FLastIndex = 0;
}

void TMackieColorBox::Activated(int AIndex)
{
  if (AIndex != 0) {
    FLastIndex = AIndex;
    return;
  }
  // The chooser starts from the colour last selected, and a system colour is resolved through the
  // palette. Example: with Window text selected, the dialog opens at the palette's current text
  // colour.
  QColor color = MackieColorToQColor(itemData(FLastIndex).value<uint32_t>(), QGuiApplication::palette());
  if (ColorChooser && ColorChooser(color)) {
    // SetSelected may land on a named entry. Choosing pure red in the dialog stores 0000FF, which
    // selects the listed Red item rather than the custom one.
    SetSelected(QColorToMackieColor(color));
    return;
  }
  // On a cancelled choice, or with no chooser, the box quietly goes back to the previous item, and
  // item 0 keeps its old value.
  const QSignalBlocker blocker(this);
  setCurrentIndex(FLastIndex);
}

// --- TMackieMonitorOptionsDialog -------------------------------------------------------------

TMackieMonitorOptionsDialog::TMackieMonitorOptionsDialog(QWidget* AParent) : QDialog(AParent)
{
  // A dialog with a title and a close button only.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout();
  layout->addLayout(grid);
  // row counts grid rows, and the last addWidget of each row moves it on. Column 1 stretches, and
  // column 2 holds the up-down edits.
  int row = 0;

  FDeviceComboBox = new QComboBox(this);
  FDeviceComboBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  auto* deviceLabel = new QLabel(QStringLiteral("MIDI &input device"), this);
  deviceLabel->setBuddy(FDeviceComboBox);
  grid->addWidget(deviceLabel, row, 0);
  grid->addWidget(FDeviceComboBox, row++, 1, 1, 2);

  FStayOnTopCheckBox = new QCheckBox(QStringLiteral("&Stay on top"), this);
  grid->addWidget(FStayOnTopCheckBox, row++, 0, 1, 3);

  auto* captionBox = new QGroupBox(QStringLiteral("&Caption (title bar)"), this);
  auto* captionLayout = new QHBoxLayout(captionBox);
  FCaptionGroup = new QButtonGroup(this);
  const char* const captions[] = {"None", "Small", "Normal"};
  for (int i = 0; i < 3; ++i) {
    auto* button = new QRadioButton(QString::fromLatin1(captions[i]), captionBox);
    // Button ids 0..2 equal csNone, csSmall and csNormal, so checkedId is stored as it is.
    FCaptionGroup->addButton(button, i);
    captionLayout->addWidget(button);
  }
  grid->addWidget(captionBox, row++, 0, 1, 3);

  FFontButton = new QPushButton(QStringLiteral("Fo&nt"), this);
  FFontLabel = new QLabel(this);
  grid->addWidget(FFontButton, row, 0);
  grid->addWidget(FFontLabel, row++, 1, 1, 2);
  connect(FFontButton, &QPushButton::clicked, this, [this] { ChooseFont(); });
  // The default chooser is the font dialog limited to monospaced fonts; AFont changes only on OK.
  FontChooser = [this](QFont& AFont) {
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, AFont, this, QStringLiteral("Font"), QFontDialog::MonospacedFonts);
    if (ok)
      AFont = chosen;
    return ok;
  };

  FForegroundBox = new TMackieColorBox(this);
  auto* foregroundLabel = new QLabel(QStringLiteral("&Foreground"), this);
  foregroundLabel->setBuddy(FForegroundBox);
  grid->addWidget(foregroundLabel, row, 0);
  grid->addWidget(FForegroundBox, row++, 1, 1, 2);
  FBackgroundBox = new TMackieColorBox(this);
  auto* backgroundLabel = new QLabel(QStringLiteral("&Background"), this);
  backgroundLabel->setBuddy(FBackgroundBox);
  grid->addWidget(backgroundLabel, row, 0);
  grid->addWidget(FBackgroundBox, row++, 1, 1, 2);

  FLegendCheckBox = new QCheckBox(QStringLiteral("&Legend"), this);
  grid->addWidget(FLegendCheckBox, row++, 0, 1, 3);

  FTransparentCheckBox = new QCheckBox(QStringLiteral("&Transparent"), this);
  FOpacityEdit = new TIntegerUpDownEdit(this);
  FOpacityEdit->SetMinValue(0);
  // The opacity spans the full byte that SetWindowSetup later divides by 255.
  FOpacityEdit->SetMaxValue(255);
  FOpacityLabel = new QLabel(QStringLiteral("&Opacity"), this);
  FOpacityLabel->setBuddy(FOpacityEdit);
  grid->addWidget(FTransparentCheckBox, row, 0);
  grid->addWidget(FOpacityLabel, row, 1, Qt::AlignRight);
  grid->addWidget(FOpacityEdit, row++, 2);

  FSnapCheckBox = new QCheckBox(QStringLiteral("Sna&p to screen edge"), this);
  FZoneEdit = new TIntegerUpDownEdit(this);
  FZoneEdit->SetMinValue(0);
  FZoneEdit->SetMaxValue(99);
  FZoneLabel = new QLabel(QStringLiteral("&Zone (pixels)"), this);
  FZoneLabel->setBuddy(FZoneEdit);
  grid->addWidget(FSnapCheckBox, row, 0);
  grid->addWidget(FZoneLabel, row, 1, Qt::AlignRight);
  grid->addWidget(FZoneEdit, row++, 2);
  grid->setColumnStretch(1, 1);

  // The opacity and zone edits are enabled only while their check boxes are on.
  connect(FTransparentCheckBox, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
  connect(FSnapCheckBox, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  // Sets the initial enabled state, since toggled is not emitted for the unchecked start.
  UpdateEnabled();
}

bool TMackieMonitorOptionsDialog::Execute(int AIndex, TMidiInDeviceList& AMidiInDevices,
                                          TMackieMonitorSetupRec& ASetup)
{
  // AIndex is 0-based, and the title counts from 1.
  setWindowTitle(QStringLiteral("Mackie monitor ") + QString::number(AIndex + 1) + QStringLiteral(": options"));
  Load(AMidiInDevices, ASetup);
  // Cancel leaves ASetup untouched.
  if (exec() != QDialog::Accepted)
    return false;
  Store(ASetup);
  return true;
}

void TMackieMonitorOptionsDialog::Load(TMidiInDeviceList& AMidiInDevices, const TMackieMonitorSetupRec& ASetup)
{
  // Kept so that Store can apply the device choice; before any Load, Store leaves the device
  // alone.
  FMidiInDevices = &AMidiInDevices;
  QStringList items;
  // Fills the names offered and sets FFilledDeviceIndex to the entry for the stored device, which
  // Store later compares against.
  AMidiInDevices.FillIndexedDeviceNameItems(ASetup.IndexedMidiInDeviceName, items, FFilledDeviceIndex);
  {
    // Blocked so that refilling the box emits no index changes.
    const QSignalBlocker blocker(FDeviceComboBox);
    FDeviceComboBox->clear();
    FDeviceComboBox->addItems(items);
    FDeviceComboBox->setCurrentIndex(FFilledDeviceIndex);
  }
  const TMackieMonitorWindowSetupRec& look = ASetup.WindowSetup;
  FStayOnTopCheckBox->setChecked(look.StayOnTop);
  // button() returns null for a CaptionSize outside 0..2, and then this call checks no button.
  if (QAbstractButton* button = FCaptionGroup->button(look.CaptionSize))
    button->setChecked(true);
  FFontName = look.FontName;
  FFontStyle = look.FontStyle;
  FFontSize = look.FontSize;
  // The label shows the font fields, since no control holds them.
  ShowFont();
  FForegroundBox->SetSelected(look.ForegroundColor);
  FBackgroundBox->SetSelected(look.BackgroundColor);
  FLegendCheckBox->setChecked(look.Legend);
  FTransparentCheckBox->setChecked(look.AlphaBlend);
  FOpacityEdit->SetValue(look.AlphaBlendValue);
  FSnapCheckBox->setChecked(look.ScreenSnap);
  FZoneEdit->SetValue(look.SnapBuffer);
  // setChecked emits toggled only on a change, so the enabled state is set here explicitly.
  UpdateEnabled();
}

void TMackieMonitorOptionsDialog::Store(TMackieMonitorSetupRec& ASetup) const
{
  // Maps the chosen entry back onto the stored device name, relative to the entry that Load
  // selected.
  if (FMidiInDevices)
    FMidiInDevices->ApplyIndexedDeviceNameItem(FFilledDeviceIndex, FDeviceComboBox->currentIndex(),
                                               ASetup.IndexedMidiInDeviceName);
  TMackieMonitorWindowSetupRec& look = ASetup.WindowSetup;
  look.StayOnTop = FStayOnTopCheckBox->isChecked();
  // checkedId is -1 when no button is checked, and the stored size is then kept.
  if (FCaptionGroup->checkedId() >= 0)
    look.CaptionSize = uint8_t(FCaptionGroup->checkedId());
  look.FontName = FFontName;
  look.FontStyle = FFontStyle;
  look.FontSize = FFontSize;
  look.ForegroundColor = FForegroundBox->Selected();
  look.BackgroundColor = FBackgroundBox->Selected();
  look.Legend = FLegendCheckBox->isChecked();
  look.AlphaBlend = FTransparentCheckBox->isChecked();
  // Clamped to the byte range before narrowing, so the cast cannot wrap; the zone is clamped to
  // 0..99 the same way below.
  look.AlphaBlendValue = uint8_t(std::clamp<int64_t>(FOpacityEdit->Value(), 0, 255));
  look.ScreenSnap = FSnapCheckBox->isChecked();
  look.SnapBuffer = uint8_t(std::clamp<int64_t>(FZoneEdit->Value(), 0, 99));
}

void TMackieMonitorOptionsDialog::ChooseFont()
{
  // A scratch record resolves the stored fields into the font actually drawn (the installed family
  // or the fixed-pitch fallback, with the clamped size), so the chooser opens at what the monitor
  // shows.
  TMackieMonitorWindowSetupRec look;
  look.FontName = FFontName;
  look.FontStyle = FFontStyle;
  look.FontSize = FFontSize;
  QFont font = MackieMonitorFont(look);
  if (!FontChooser || !FontChooser(font))
    return;
  FFontName = font.family();
  FFontStyle = MackieFontStyle(font);
  // pointSize is -1 for a font sized in pixels, and the old size is then kept.
  if (font.pointSize() > 0)
    FFontSize = font.pointSize();
  ShowFont();
}

void TMackieMonitorOptionsDialog::ShowFont()
{
  // The size shown is the stored one, not the clamped one that is drawn.
  QString text = FFontName + QStringLiteral(", ") + QString::number(FFontSize) + QStringLiteral(" pt");
  if (FFontStyle & fsBold)
    text += QStringLiteral(", bold");
  if (FFontStyle & fsItalic)
    text += QStringLiteral(", italic");
  if (FFontStyle & fsUnderline)
    text += QStringLiteral(", underline");
  if (FFontStyle & fsStrikeOut)
    text += QStringLiteral(", strike-out");
  // Only the family is resolved here, and QFontInfo reports the family the system actually
  // matched. Example: a stored Fixedsys that is not installed appends the name of the fixed-pitch
  // family used instead.
  TMackieMonitorWindowSetupRec look;
  look.FontName = FFontName;
  const QString shown = QFontInfo(MackieMonitorFont(look)).family();
  if (shown != FFontName)
    text += QStringLiteral(" (not installed: shown in ") + shown + QLatin1Char(')');
  FFontLabel->setText(text);
}

void TMackieMonitorOptionsDialog::UpdateEnabled()
{
  const bool transparent = FTransparentCheckBox->isChecked();
  FOpacityLabel->setEnabled(transparent);
  FOpacityEdit->setEnabled(transparent);
  const bool snap = FSnapCheckBox->isChecked();
  FZoneLabel->setEnabled(snap);
  FZoneEdit->setEnabled(snap);
}

} // namespace kelvaro
