/*
 * Provides the options dialog of the controllers window. Run builds a modal dialog and Load copies
 * an options record into its widgets. Only when the user confirms does Store write the widgets
 * back into that same record, so Cancel leaves the record untouched. The visible-controllers list
 * holds one checkable item per controller in index order. Select, CheckedControllers, Load and
 * Store depend on that order, because each addresses items 0..127 directly.
 */
#include "controls/integer_up_down_edit.h"
#include "windows/senders/midi_control_window.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kelvaro {

TMidiControlOptionsDialog::TMidiControlOptionsDialog(QWidget* AParent) : QDialog(AParent)
{
  setWindowTitle(QStringLiteral("MIDI controllers: options"));
  const int unit = QFontMetrics(font()).height();
  // Sizes are laid out for a 13-pixel font and scale with the real font height. With a unit of 26,
  // scaled(60) gives 120. The integer division truncates.
  auto scaled = [unit](int AValue) { return AValue * unit / 13; };

  FModeMessageButtonsCheckBox = new QCheckBox(QStringLiteral("&Mode message buttons"), this);

  auto* sizeGroup = new QGroupBox(QStringLiteral("&Bar size"), this);
  FBarSizeRadioGroup = new QButtonGroup(this);
  auto* sizeLayout = new QHBoxLayout(sizeGroup);
  const QString sizes[3] = {QStringLiteral("Small"), QStringLiteral("Medium"), QStringLiteral("Large")};
  for (int i = 0; i < 3; ++i) {
    auto* button = new QRadioButton(sizes[i], sizeGroup);
    // Button ids 0..2 are the stored ControllerSize values, and Load and Store use them directly
    // as ids.
    FBarSizeRadioGroup->addButton(button, i);
    sizeLayout->addWidget(button);
  }

  FControllersPerRowEdit = new TIntegerUpDownEdit(this);
  FControllersPerRowEdit->ChangeAll(1, 128, 0, nullptr, 32);
  FControllersPerRowEdit->setFixedSize(scaled(60), scaled(22));
  auto* perRowLabel = new QLabel(QStringLiteral("Controllers per &row"), this);
  // The buddy is the edit inside the up-down control, so the label's mnemonic focuses the field
  // you type in.
  perRowLabel->setBuddy(FControllersPerRowEdit->Edit());

  auto* visibleLabel = new QLabel(QStringLiteral("&Visible controllers"), this);
  FVisibleControllersCheckList = new QListWidget(this);
  visibleLabel->setBuddy(FVisibleControllersCheckList);
  // Two columns of the widest name, rows across, about 24 rows in view.
  FVisibleControllersCheckList->setFlow(QListView::LeftToRight);
  FVisibleControllersCheckList->setWrapping(true);
  FVisibleControllersCheckList->setResizeMode(QListView::Adjust);
  int nameWidth = 0;
  for (int i = 0; i < 128; ++i) {
    const QString text = QString::number(i) + QStringLiteral(": ") + ControllerNames()[i];
    // Items are appended in controller order, which keeps item(i) equal to controller i.
    auto* item = new QListWidgetItem(text, FVisibleControllersCheckList);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    item->setCheckState(Qt::Unchecked);
    // The widest entry sets the cell width, so every name fits its grid cell.
    nameWidth = std::max(nameWidth, FVisibleControllersCheckList->fontMetrics().horizontalAdvance(text));
  }
  // A cell is the widest text plus a scaled margin, and one row of the list high.
  const QSize cell(nameWidth + scaled(34), FVisibleControllersCheckList->sizeHintForRow(0));
  FVisibleControllersCheckList->setGridSize(cell);
  // A fixed width of two cells plus a margin, together with left-to-right wrapping, makes the
  // items flow into exactly two columns.
  FVisibleControllersCheckList->setFixedWidth(2 * cell.width() + scaled(24));
  FVisibleControllersCheckList->setMinimumHeight(24 * cell.height() + scaled(4));

  const QString selections[7] = {QStringLiteral("&None"),         QStringLiteral("0-31"), QStringLiteral("0-63"),
                                 QStringLiteral("0-95"),          QStringLiteral("0-120"),
                                 QStringLiteral("&All (0-127)"), QStringLiteral("&Defined")};
  auto* selectionLayout = new QVBoxLayout;
  for (int i = 0; i < 7; ++i) {
    FSelectionButtons[i] = new QPushButton(selections[i], this);
    selectionLayout->addWidget(FSelectionButtons[i]);
    // The captured index is cast to TControllerSelection, so the captions must stay in the enum's
    // order. For example, button 6 is csDefined.
    connect(FSelectionButtons[i], &QPushButton::clicked, this,
            [this, i] { Select(TControllerSelection(i)); });
  }
  selectionLayout->addStretch();

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* perRow = new QHBoxLayout;
  perRow->addWidget(perRowLabel);
  perRow->addWidget(FControllersPerRowEdit);
  perRow->addStretch();
  auto* list = new QHBoxLayout;
  list->addWidget(FVisibleControllersCheckList, 1);
  list->addLayout(selectionLayout);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FModeMessageButtonsCheckBox);
  layout->addWidget(sizeGroup);
  layout->addLayout(perRow);
  layout->addWidget(visibleLabel);
  layout->addLayout(list, 1);
  layout->addWidget(buttons);
}

void TMidiControlOptionsDialog::Select(TControllerSelection ASelection)
{
  const std::array<bool, 128> selected = ControllerSelection(ASelection);
  for (int i = 0; i < 128; ++i)
    FVisibleControllersCheckList->item(i)->setCheckState(selected[i] ? Qt::Checked : Qt::Unchecked);
}

std::array<bool, 128> TMidiControlOptionsDialog::CheckedControllers() const
{
  std::array<bool, 128> checked{};
  for (int i = 0; i < 128; ++i)
    checked[i] = FVisibleControllersCheckList->item(i)->checkState() == Qt::Checked;
  return checked;
}

void TMidiControlOptionsDialog::Load(const TMidiControllerOptions& AOptions)
{
  FModeMessageButtonsCheckBox->setChecked(AOptions.ModeMessageButtons);
  // QButtonGroup::button returns null for an unknown id, so a stored size above 2 is mapped to
  // Small, as ControllerBarSize also does.
  FBarSizeRadioGroup->button(AOptions.ControllerSize <= 2 ? AOptions.ControllerSize : 0)->setChecked(true);
  FControllersPerRowEdit->SetValue(AOptions.ControllersPerRow);
  for (int i = 0; i < 128; ++i)
    FVisibleControllersCheckList->item(i)->setCheckState(AOptions.ControllersVisible[i] ? Qt::Checked
                                                                                       : Qt::Unchecked);
}

void TMidiControlOptionsDialog::Store(TMidiControllerOptions& AOptions) const
{
  AOptions.ModeMessageButtons = FModeMessageButtonsCheckBox->isChecked();
  // checkedId is -1 when no radio button is checked, and the max turns that into size 0.
  AOptions.ControllerSize = uint8_t(std::max(0, FBarSizeRadioGroup->checkedId()));
  AOptions.ControllersPerRow = uint8_t(FControllersPerRowEdit->Value());
  AOptions.ControllersVisible = CheckedControllers();
}

bool TMidiControlOptionsDialog::Run(TMidiControllerOptions& AOptions, QWidget* AParent)
{
  // The dialog lives on the stack and is destroyed when Run returns, whether it was accepted or
  // not.
  TMidiControlOptionsDialog dialog(AParent);
  dialog.Load(AOptions);
  if (dialog.exec() != QDialog::Accepted)
    return false;
  dialog.Store(AOptions);
  return true;
}

} // namespace kelvaro
