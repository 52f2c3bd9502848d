/*
 * Shows a list of SysEx messages as a byte table. The model holds the messages, one row each and
 * one column per byte position up to the longest message, and turns bytes, positions, numbers and
 * lengths into fixed-width text. The grid paints its cells itself on each paint, through the
 * delegate's per-byte cache of laid-out lines, while the two headers and the corner button draw
 * positions, numbers, lengths and the fixed lines with the grid's measures. Model changes that
 * alter widths or heights emit LayoutChanged, which the grid answers with UpdateLayout: it drops
 * the delegate's cache and sets one default section size per header. Right presses on cells or
 * positions are passed on as ColumnRightClicked and never move the selection.
 */
#include "windows/sysex/sysex_grid.h"

#include "shell/basic_window.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <climits>

namespace kelvaro {

namespace {

// Five characters, the width of the right-aligned number texts, so the corner title lines up with
// the numbers under it.
const QString NumberHeaderText = QStringLiteral("No.  ");

QString RightAligned(const QString& AText, int AWidth)
{
  // Pads on the left only and never cuts: a text longer than AWidth comes back whole, e.g. "10000"
  // in a width of 4 stays five characters.
  return AText.rightJustified(AWidth, QLatin1Char(' '));
}

QString Hex(unsigned AValue, int ADigits)
{
  // AValue in base 16, zero-padded to at least ADigits and upper-cased: Hex(10, 2) gives "0A",
  // Hex(300, 2) gives "12C", since the width is only a minimum.
  return QStringLiteral("%1").arg(AValue, ADigits, 16, QLatin1Char('0')).toUpper();
}

} // namespace

// ---------------------------------------------------------------- model

TMidiSysExMessageModel::TMidiSysExMessageModel(QObject* AParent) : QAbstractTableModel(AParent)
{
}

int TMidiSysExMessageModel::rowCount(const QModelIndex& AParent) const
{
  // Flat table: a valid parent has no children.
  if (AParent.isValid())
    return 0;
  // The empty list still reports one row so the view keeps a cell; ByteAt refuses that row because
  // MessageCount is 0.
  return FMessages.empty() ? 1 : MessageCount();
}

int TMidiSysExMessageModel::columnCount(const QModelIndex& AParent) const
{
  // ColumnsFor keeps at least one column, so a list of zero-length messages, or no messages at
  // all, still has one column.
  return AParent.isValid() ? 0 : ColumnsFor(FMaxMessageLength);
}

bool TMidiSysExMessageModel::ByteAt(int ARow, int APosition, uint8_t& AByte) const
{
  // A negative row or position, or a row past the list (the empty list's single row included),
  // gives false and leaves AByte as it was.
  if (ARow < 0 || ARow >= MessageCount() || APosition < 0)
    return false;
  const TDynamicByteArray& message = FMessages[size_t(ARow)];
  // Rows are ragged: columns reach to the longest message, so a shorter message has cells with no
  // byte.
  if (size_t(APosition) >= message.size())
    return false;
  AByte = message[size_t(APosition)];
  return true;
}

QVariant TMidiSysExMessageModel::data(const QModelIndex& AIndex, int ARole) const
{
  // Anything but DisplayRole, or an index that is invalid, out of range or of another model, gives
  // an invalid QVariant.
  if (ARole != Qt::DisplayRole || !checkIndex(AIndex, CheckIndexOption::IndexIsValid))
    return QVariant();
  uint8_t byte = 0;
  // A cell past its message's end shows an empty string rather than an invalid value.
  if (!ByteAt(AIndex.row(), AIndex.column(), byte))
    return QString();
  // One line per shown representation, e.g. byte 65 with decimal and hexadecimal shown gives "
  // 65\n 41".
  return ByteLines(byte).join(QLatin1Char('\n'));
}

QVariant TMidiSysExMessageModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
  if (AOrientation == Qt::Horizontal) {
    if (ARole != Qt::DisplayRole || ASection < 0 || ASection >= columnCount())
      return QVariant();
    // The empty list's single column has no position text.
    return Empty() ? QString() : PositionText(ASection);
  }
  // The empty list's single row gets empty number and length texts.
  if (ASection < 0 || ASection >= rowCount())
    return QVariant();
  if (ARole == Qt::DisplayRole)
    return Empty() ? QString() : NumberText(ASection);
  if (ARole == LengthTextRole)
    return Empty() ? QString() : LengthText(ASection);
  return QVariant();
}

int TMidiSysExMessageModel::DataCellLength() const
{
  // The widest shown line decides, so the order runs from binary (8) through decimal (3) and
  // hexadecimal (2) to the character (1).
  if (FShowBinary)
    return 8;
  if (FShowDecimal)
    return 3;
  if (FShowHexadecimal)
    return 2;
  return FShowChar ? 1 : 0;
}

int TMidiSysExMessageModel::LineCount() const
{
  // At least 1, so a row keeps one sub-row of height even with every representation switched off.
  return std::max(1, int(FShowDecimal) + int(FShowHexadecimal) + int(FShowBinary) + int(FShowChar));
}

QString TMidiSysExMessageModel::NumberText(int AIndex) const
{
  // One-based: message 0 shows "    1".
  return RightAligned(QString::number(AIndex + 1), 5);
}

QString TMidiSysExMessageModel::LengthText(int AIndex) const
{
  if (AIndex < 0 || AIndex >= MessageCount())
    return QString();
  // A 300-byte message with hexadecimal lengths gives " 012C"; in decimal it gives "  300".
  return RightAligned(LengthText(FMessages[size_t(AIndex)].size()), 5);
}

QString TMidiSysExMessageModel::LengthText(size_t ALength) const
{
  if (!FHexLength)
    return QString::number(ALength);
  // 65,536 does not fit 4 digits: it gets the 5 it needs, still within the 5 columns.
  return Hex(unsigned(ALength), ALength < 256 ? 2 : 4);
}

QString TMidiSysExMessageModel::NumberHeader()
{
  return NumberHeaderText;
}

QString TMidiSysExMessageModel::LengthHeader() const
{
  return FHexLength ? QStringLiteral("H len") : QStringLiteral("D len");
}

QString TMidiSysExMessageModel::PositionText(int APosition) const
{
  // The digit count follows the longest message, not APosition, so all positions have one width:
  // with a 300-byte message, position 5 shows "0005".
  return Hex(unsigned(APosition), DataColumnHeaderLength());
}

QStringList TMidiSysExMessageModel::ByteLines(uint8_t AByte) const
{
  const int width = DataCellLength();
  QStringList lines;
  if (FShowDecimal)
    lines << RightAligned(QString::number(AByte), width);
  if (FShowHexadecimal)
    lines << RightAligned(Hex(AByte, 2), width);
  // Binary is always 8 digits, which is DataCellLength whenever binary is shown, so it needs no
  // padding.
  if (FShowBinary)
    lines << QStringLiteral("%1").arg(AByte, 8, 2, QLatin1Char('0'));
  // Outside printable ASCII the character line stays in the list but empty, so the number of
  // lines, and the place of each, does not depend on the byte.
  if (FShowChar)
    lines << (AByte >= 0x20 && AByte <= 0x7E ? RightAligned(QString(QLatin1Char(char(AByte))), width) : QString());
  return lines;
}

void TMidiSysExMessageModel::InsertMessages(int AIndex, const TDynamicByteArrayArray& AMessages)
{
  if (AMessages.empty())
    return;
  // An out-of-range index inserts at the nearest end: -3 inserts first, any index past the list
  // appends.
  AIndex = std::clamp(AIndex, 0, MessageCount());
  int longest = 0;
  for (const TDynamicByteArray& message : AMessages)
    longest = std::max(longest, int(message.size()));
  if (Empty()) {
    // The placeholder row and column become real ones: nothing of the old shape remains.
    const int headerLength = DataColumnHeaderLength();
    beginResetModel();
    FMessages = AMessages;
    FMaxMessageLength = longest;
    endResetModel();
    // Column width depends on the number of position digits, and the grid sets its section sizes
    // in answer to LayoutChanged.
    if (headerLength != DataColumnHeaderLength())
      emit LayoutChanged();
  } else {
    const int count = int(AMessages.size());
    beginInsertRows(QModelIndex(), AIndex, AIndex + count - 1);
    FMessages.insert(FMessages.begin() + AIndex, AMessages.begin(), AMessages.end());
    endInsertRows();
    // Rows after the inserted ones move down and change their numbers, so their header texts are
    // refreshed; inserting at the end gives an empty range and nothing is sent.
    LengthsChanged(AIndex + count, MessageCount() - 1);
    // Columns only grow here: inserting cannot shorten the longest message.
    if (longest > FMaxMessageLength)
      SetMaxMessageLength(longest);
  }
  emit CountChanged(MessageCount());
}

void TMidiSysExMessageModel::AppendMessage(const uint8_t* ABytes, size_t ALength)
{
  if (Empty()) {
    // The first message replaces the empty row, a change of shape that needs the reset done in
    // InsertMessages rather than a row insertion.
    InsertMessages(0, {TDynamicByteArray(ABytes, ABytes + ALength)});
    return;
  }
  // Appending at the end moves no other row, so unlike InsertMessages no header range is
  // refreshed.
  const int row = MessageCount();
  beginInsertRows(QModelIndex(), row, row);
  FMessages.emplace_back(ABytes, ABytes + ALength);
  endInsertRows();
  if (int(ALength) > FMaxMessageLength)
    SetMaxMessageLength(int(ALength));
  emit CountChanged(MessageCount());
}

void TMidiSysExMessageModel::RemoveMessages(int AIndex, int ACount)
{
  const int first = std::max(AIndex, 0);
  // The sum is taken in 64 bits so a large ACount cannot overflow; e.g. AIndex -2 and ACount 5 on
  // 10 messages removes rows 0..2.
  const int last = int(std::min<int64_t>(int64_t(AIndex) + ACount, MessageCount())) - 1;
  if (first > last)
    return;
  // Removing everything returns to the single empty row, a change of shape that needs a reset.
  if (first == 0 && last == MessageCount() - 1) {
    const int headerLength = DataColumnHeaderLength();
    beginResetModel();
    FMessages.clear();
    FMaxMessageLength = 0;
    endResetModel();
    if (headerLength != DataColumnHeaderLength())
      emit LayoutChanged();
  } else {
    // Checked before erasing, since the removed sizes are gone afterwards; only if one of them was
    // as long as the longest is the whole list scanned again.
    bool longestGoes = false;
    for (int i = first; i <= last && !longestGoes; ++i)
      longestGoes = int(FMessages[size_t(i)].size()) == FMaxMessageLength;
    beginRemoveRows(QModelIndex(), first, last);
    FMessages.erase(FMessages.begin() + first, FMessages.begin() + last + 1);
    endRemoveRows();
    // Rows from first on are the ones that moved up, so their numbers changed.
    LengthsChanged(first, MessageCount() - 1);
    if (longestGoes)
      UpdateMaxMessageLength();
  }
  emit CountChanged(MessageCount());
}

void TMidiSysExMessageModel::SetMessage(int AIndex, TDynamicByteArray AMessage)
{
  if (AIndex < 0 || AIndex >= MessageCount())
    return;
  const int oldLength = int(FMessages[size_t(AIndex)].size());
  const int newLength = int(AMessage.size());
  FMessages[size_t(AIndex)] = std::move(AMessage);
  // A longer message grows the columns at once; the list is scanned only when the message that was
  // the longest shrinks, since another one may still be as long.
  if (newLength > FMaxMessageLength)
    SetMaxMessageLength(newLength);
  else if (oldLength == FMaxMessageLength && newLength < oldLength)
    UpdateMaxMessageLength();
  // Sent after any column change, so the range already uses the new column count.
  emit dataChanged(index(AIndex, 0), index(AIndex, columnCount() - 1));
  LengthsChanged(AIndex, AIndex);
}

void TMidiSysExMessageModel::SetByte(int AIndex, int APosition, uint8_t AByte)
{
  // Only bytes inside the message's current length can be replaced; the message never grows here,
  // so no column or length text changes.
  if (AIndex < 0 || AIndex >= MessageCount() || APosition < 0 || size_t(APosition) >= FMessages[size_t(AIndex)].size())
    return;
  FMessages[size_t(AIndex)][size_t(APosition)] = AByte;
  const QModelIndex cell = index(AIndex, APosition);
  emit dataChanged(cell, cell);
}

TDynamicByteArrayArray TMidiSysExMessageModel::MessagesCopy(int AFirst, int ALast) const
{
  AFirst = std::max(AFirst, 0);
  // On an empty list ALast becomes -1 and the result is empty.
  ALast = std::min(ALast, MessageCount() - 1);
  if (AFirst > ALast)
    return {};
  return TDynamicByteArrayArray(FMessages.begin() + AFirst, FMessages.begin() + ALast + 1);
}

void TMidiSysExMessageModel::SetHexLength(bool AValue)
{
  if (FHexLength == AValue)
    return;
  FHexLength = AValue;
  // rowCount includes the empty list's single row, so that case refreshes section 0.
  LengthsChanged(0, rowCount() - 1);
}

void TMidiSysExMessageModel::SetRepresentations(bool ADecimal, bool AHexadecimal, bool ABinary, bool AChar)
{
  if (FShowDecimal == ADecimal && FShowHexadecimal == AHexadecimal && FShowBinary == ABinary && FShowChar == AChar)
    return;
  FShowDecimal = ADecimal;
  FShowHexadecimal = AHexadecimal;
  FShowBinary = ABinary;
  FShowChar = AChar;
  // Emitted first: the grid's UpdateLayout, connected to it on the same thread, drops the
  // delegate's cached lines and sets the new row height and column width before the repaint asked
  // for below.
  emit LayoutChanged();
  // One range for the whole table: a view repaints only what it shows.
  emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

bool TMidiSysExMessageModel::Highlighted(int APosition) const
{
  // Positions outside 0..SysExBytePositions-1 are never highlighted.
  return APosition >= 0 && APosition < SysExBytePositions && FHighlightedBytes.test(size_t(APosition));
}

void TMidiSysExMessageModel::ToggleHighlight(int APosition)
{
  if (APosition < 0 || APosition >= SysExBytePositions)
    return;
  FHighlightedBytes.flip(size_t(APosition));
  // The flag is kept even for a position beyond the current columns; views hear of it only when
  // that column exists, and the header shows it once a message reaches that length.
  if (APosition < columnCount()) {
    emit headerDataChanged(Qt::Horizontal, APosition, APosition);
    emit dataChanged(index(0, APosition), index(rowCount() - 1, APosition));
  }
  // Sent for every toggle, whether the column exists or not.
  emit HighlightsChanged();
}

void TMidiSysExMessageModel::ClearHighlights()
{
  // Nothing set means no signals at all.
  if (FHighlightedBytes.none())
    return;
  FHighlightedBytes.reset();
  // Every position and cell is refreshed, since any of them may have been filled.
  emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
  emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
  emit HighlightsChanged();
}

void TMidiSysExMessageModel::SetHighlightColor(uint32_t AColor)
{
  if (FHighlightColor == AColor)
    return;
  FHighlightColor = AColor;
  emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
  emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
  emit HighlightsChanged();
}

void TMidiSysExMessageModel::UpdateMaxMessageLength()
{
  // A full scan over the list, which is why it runs only when the longest message may have gone.
  int longest = 0;
  for (const TDynamicByteArray& message : FMessages)
    longest = std::max(longest, int(message.size()));
  SetMaxMessageLength(longest);
}

void TMidiSysExMessageModel::SetMaxMessageLength(int ANewMax)
{
  if (ANewMax == FMaxMessageLength)
    return;
  // Read before the change, to learn afterwards whether the position digits went from 2 to 4 or
  // back.
  const int headerLength = DataColumnHeaderLength();
  const int oldColumns = columnCount();
  // ColumnsFor maps both 0 and 1 to one column, so going from 1 byte to 0 changes no column and
  // takes the last branch.
  const int newColumns = ColumnsFor(ANewMax);
  if (newColumns > oldColumns) {
    // The length is set between begin and end so columnCount gives the new count when views are
    // told; e.g. going from 255 to 256 inserts column 255 (0-based).
    beginInsertColumns(QModelIndex(), oldColumns, newColumns - 1);
    FMaxMessageLength = ANewMax;
    endInsertColumns();
  } else if (newColumns < oldColumns) {
    beginRemoveColumns(QModelIndex(), newColumns, oldColumns - 1);
    FMaxMessageLength = ANewMax;
    endRemoveColumns();
  } else {
    FMaxMessageLength = ANewMax;
  }
  // Reaching or leaving 256 bytes changes every position's text and the column width: from 255 to
  // 256, position "05" becomes "0005".
  if (headerLength != DataColumnHeaderLength()) {
    emit headerDataChanged(Qt::Horizontal, 0, newColumns - 1);
    emit LayoutChanged();
  }
}

void TMidiSysExMessageModel::LengthsChanged(int AFirst, int ALast)
{
  // An empty range, e.g. the rows after the last one, sends nothing.
  if (AFirst <= ALast)
    emit headerDataChanged(Qt::Vertical, AFirst, ALast);
}

// ---------------------------------------------------------------- delegate

TMidiSysExGridDelegate::TMidiSysExGridDelegate(TMidiSysExGrid* AGrid) : QStyledItemDelegate(AGrid), FGrid(AGrid)
{
}

void TMidiSysExGridDelegate::TextsChanged()
{
  // Every cached line is dropped; LinesOf builds each byte value's lines again on its next draw,
  // with the model's current representations.
  for (std::vector<QStaticText>& lines : FByteLines)
    lines.clear();
  FByteLinesMade.reset();
}

const std::vector<QStaticText>& TMidiSysExGridDelegate::LinesOf(uint8_t AByte) const
{
  // Indexed by the byte value itself, 0..255, so the cache never holds more than 256 entries.
  std::vector<QStaticText>& lines = FByteLines[AByte];
  // The bit, not an empty vector, marks a built entry: with no representation shown, ByteLines is
  // empty and the entry stays empty once built.
  if (!FByteLinesMade.test(AByte)) {
    for (const QString& line : FGrid->Model()->ByteLines(AByte)) {
      QStaticText text(line);
      // Plain text, so a line is never read as rich text.
      text.setTextFormat(Qt::PlainText);
      lines.push_back(text);
    }
    FByteLinesMade.set(AByte);
  }
  return lines;
}

void TMidiSysExGridDelegate::PaintCell(QPainter* APainter, const QRect& ARect, int ARow, int APosition,
                                       bool ASelected, const TCellColors& AColors) const
{
  const TMidiSysExMessageModel* model = FGrid->Model();
  // The highlight goes first and the selection over it, so a selected highlighted cell shows the
  // selection colour; the empty list's single column is never highlighted.
  if (!model->Empty() && model->Highlighted(APosition))
    APainter->fillRect(ARect, AColors.Highlight);
  if (ASelected)
    APainter->fillRect(ARect, AColors.Selection);
  uint8_t byte = 0;
  // Cells past a message's end get the fills but no text.
  if (!model->ByteAt(ARow, APosition, byte))
    return;
  const QColor& pen = ASelected ? AColors.SelectedText : AColors.Text;
  // The pen is set only when it differs, sparing a state change per cell in the long loops of
  // paintEvent.
  if (APainter->pen().color() != pen)
    APainter->setPen(pen);
  // drawStaticText puts a text's top-left corner at the point, so lines start TopLeftSpacing in
  // from the cell's corner, each one SubRowHeight below the last.
  const int left = ARect.left() + FGrid->TopLeftSpacing();
  int top = ARect.top() + FGrid->TopLeftSpacing();
  for (const QStaticText& line : LinesOf(byte)) {
    APainter->drawStaticText(left, top, line);
    top += FGrid->SubRowHeight();
  }
}

void TMidiSysExGridDelegate::paint(QPainter* APainter, const QStyleOptionViewItem& AOption,
                                   const QModelIndex& AIndex) const
{
  const bool selected = AOption.state & QStyle::State_Selected;
  // Colours come from the active or inactive group, as the option's state says.
  const QPalette::ColorGroup group = AOption.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
  TCellColors colors;
  colors.Highlight = FGrid->HighlightQColor();
  colors.Selection = AOption.palette.color(group, QPalette::Highlight);
  colors.Text = AOption.palette.color(group, QPalette::Text);
  colors.SelectedText = AOption.palette.color(group, QPalette::HighlightedText);
  // save and restore keep the font and pen changes of PaintCell out of the caller's painter.
  APainter->save();
  APainter->setFont(AOption.font);
  PaintCell(APainter, AOption.rect, AIndex.row(), AIndex.column(), selected, colors);
  APainter->restore();
}

QSize TMidiSysExGridDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
  // Every cell reports the grid's uniform section size.
  return QSize(FGrid->ByteColumnWidth(), FGrid->RowHeight());
}

// ---------------------------------------------------------------- headers

TMidiSysExGridHeader::TMidiSysExGridHeader(Qt::Orientation AOrientation, TMidiSysExGrid* AGrid)
    : QHeaderView(AOrientation, AGrid), FGrid(AGrid)
{
  // Position headers do not light up for the current cell; sections are fixed, cannot be resized
  // by the user, and may be as small as one pixel, since their size is the grid's default section
  // size.
  setHighlightSections(false);
  setMinimumSectionSize(1);
  setSectionResizeMode(QHeaderView::Fixed);
}

QSize TMidiSysExGridHeader::sizeHint() const
{
  // QHeaderView would measure sections' contents; ours are fixed.
  if (orientation() == Qt::Horizontal)
    return QSize(FGrid->ByteColumnWidth(), FGrid->HeaderRowHeight());
  // The vertical header is as wide as its two sub-columns together.
  return QSize(FGrid->NumberColumnWidth() + FGrid->LengthColumnWidth(), FGrid->RowHeight());
}

void TMidiSysExGridHeader::paintSection(QPainter* APainter, const QRect& ARect, int ALogicalIndex) const
{
  const TMidiSysExMessageModel* model = FGrid->Model();
  APainter->setFont(font());
  // Background and text use the palette's button roles, as the corner does.
  APainter->fillRect(ARect, palette().button());
  APainter->setPen(palette().color(QPalette::ButtonText));
  const int spacing = FGrid->TopLeftSpacing();
  if (orientation() == Qt::Horizontal) {
    // The empty list's single column and row show only the background and the lines.
    if (!model->Empty()) {
      if (model->Highlighted(ALogicalIndex))
        APainter->fillRect(ARect, FGrid->HighlightQColor());
      FGrid->DrawCellText(APainter, ARect.left() + spacing, ARect.top() + spacing, model->PositionText(ALogicalIndex));
    }
  } else if (!model->Empty()) {
    FGrid->DrawCellText(APainter, ARect.left() + spacing, ARect.top() + spacing, model->NumberText(ALogicalIndex));
    // The length starts one number column further right, in the second sub-column.
    FGrid->DrawCellText(APainter, ARect.left() + FGrid->NumberColumnWidth() + spacing, ARect.top() + spacing,
                        model->LengthText(ALogicalIndex));
  }
  // Lines are drawn last, over the fills; only the vertical header gets the line between number
  // and length.
  FGrid->DrawFixedLines(APainter, ARect, orientation() == Qt::Vertical);
}

void TMidiSysExGridHeader::mousePressEvent(QMouseEvent* AEvent)
{
  if (AEvent->button() != Qt::RightButton) {
    QHeaderView::mousePressEvent(AEvent);
    return;
  }
  // Taken here and not passed on, so a right press neither selects nor moves the current section;
  // logicalIndexAt gives -1 outside any section.
  AEvent->accept();
  const int section = logicalIndexAt(AEvent->position().toPoint());
  if (section >= 0)
    emit RightPressed(section);
}

// ---------------------------------------------------------------- grid

TMidiSysExGrid::TMidiSysExGrid(TMidiSysExMessageModel* AModel, QWidget* AParent)
    : QTableView(AParent),
      FModel(AModel),
      FHorizontalHeader(new TMidiSysExGridHeader(Qt::Horizontal, this)),
      FVerticalHeader(new TMidiSysExGridHeader(Qt::Vertical, this)),
      FTopLeftSpacing(ScaleByDpi(2)),
      FBottomSpacing(ScaleByDpi(3))
{
  // Fixed-pitch, so byte columns of one letter count have one width and spaces right-align texts.
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  setHorizontalHeader(FHorizontalHeader);
  setVerticalHeader(FVerticalHeader);
  // A click on a position would select that byte of every message, and the commands work on
  // the selected rows: Delete would then take the whole list.
  FHorizontalHeader->setSectionsClickable(false);
  FDelegate = new TMidiSysExGridDelegate(this);
  setItemDelegate(FDelegate);
  setModel(FModel);
  setShowGrid(false);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::ContiguousSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setTabKeyNavigation(false);

  const QFontMetrics metrics(font());
  FTextAscent = metrics.ascent();
  // A sub-row is one text line plus the top spacing; a data row stacks LineCount sub-rows and adds
  // the bottom spacing once, and the header row is one sub-row plus that spacing.
  FSubRowHeight = FTopLeftSpacing + metrics.height();
  FHeaderRowHeight = FSubRowHeight + FBottomSpacing;
  FNumberColumnWidth = ScaleByDpi(4) + metrics.horizontalAdvance(TMidiSysExMessageModel::NumberHeader());
  // Measured on "H len"; in the fixed-pitch font "D len" has the same width, so one width serves
  // both titles.
  FLengthColumnWidth = ScaleByDpi(4) + metrics.horizontalAdvance(QStringLiteral("H len"));
  QStyleOptionViewItem option;
  option.initFrom(this);
  // The style's table grid-line colour, used for every line this grid draws itself.
  FGridLineColor = QColor::fromRgba(QRgb(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));

  // The corner above the vertical header holds the two fixed column titles.
  FCorner = findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
  if (FCorner)
    FCorner->installEventFilter(this);

  connect(FHorizontalHeader, &TMidiSysExGridHeader::RightPressed, this, [this](int ASection) {
    // As in mousePressEvent, a right press on a position reaches the outside only when there are
    // messages.
    if (!FModel->Empty())
      emit ColumnRightClicked(ASection);
  });
  connect(FModel, &TMidiSysExMessageModel::LayoutChanged, this, &TMidiSysExGrid::UpdateLayout);
  connect(FModel, &QAbstractItemModel::headerDataChanged, this, [this](Qt::Orientation AOrientation) {
    // SetHexLength reports through vertical header changes, and the corner shows the "D len"/"H
    // len" title, so it is repainted too.
    if (AOrientation == Qt::Vertical && FCorner)
      FCorner->update();
  });
  // Sets the first section sizes from the model's current state.
  UpdateLayout();
}

int TMidiSysExGrid::ByteColumnWidth() const
{
  // The wider of the position text and the widest byte line, measured on 'W': hexadecimal only
  // with messages under 256 bytes gives two letters, binary shown gives eight.
  const int letters = std::max(FModel->DataColumnHeaderLength(), FModel->DataCellLength());
  return ScaleByDpi(4) + fontMetrics().horizontalAdvance(QString(letters, QLatin1Char('W')));
}

int TMidiSysExGrid::RowHeight() const
{
  // E.g. decimal and hexadecimal shown: 2 * SubRowHeight + BottomSpacing.
  return FModel->LineCount() * FSubRowHeight + FBottomSpacing;
}

void TMidiSysExGrid::UpdateLayout()
{
  // The cache goes first, since the representations behind it may have changed, then the sizes,
  // then the repaint.
  FDelegate->TextsChanged();
  // One default size for every section, never a section at a time: up to 65,536 columns and
  // 99,999 rows.
  FHorizontalHeader->setDefaultSectionSize(ByteColumnWidth());
  FVerticalHeader->setDefaultSectionSize(RowHeight());
  // The headers' size hints depend on the new sizes, so their geometry and the view's are worked
  // out again before the repaint.
  FHorizontalHeader->updateGeometry();
  FVerticalHeader->updateGeometry();
  updateGeometries();
  viewport()->update();
}

QColor TMidiSysExGrid::HighlightQColor() const
{
  const uint32_t color = FModel->HighlightColor();
  // Red from the lowest byte, green from the next, blue from the third; the top byte is ignored:
  // 0x00112233 gives red 0x33, green 0x22, blue 0x11.
  return QColor(int(color & 0xFF), int(color >> 8 & 0xFF), int(color >> 16 & 0xFF));
}

void TMidiSysExGrid::DrawCellText(QPainter* APainter, int ALeft, int ATop, const QString& AText) const
{
  // ATop is the text's top; adding the ascent gives drawText its baseline. An empty text draws
  // nothing.
  if (!AText.isEmpty())
    APainter->drawText(QPoint(ALeft, ATop + FTextAscent), AText);
}

void TMidiSysExGrid::DrawFixedLines(QPainter* APainter, const QRect& ARect, bool ASubColumns) const
{
  APainter->setPen(FGridLineColor);
  if (FFixedVertLine)
    APainter->drawLine(ARect.topRight(), ARect.bottomRight());
  if (FFixedHorzLine)
    APainter->drawLine(ARect.bottomLeft(), ARect.bottomRight());
  if (FFixedVertLine && ASubColumns) {
    // One pixel left of the number sub-column's end, inside that sub-column.
    const int x = ARect.left() + FNumberColumnWidth - 1;
    APainter->drawLine(x, ARect.top(), x, ARect.bottom());
  }
}

void TMidiSysExGrid::SetGridLines(bool AFixedVert, bool AFixedHorz, bool AVert, bool AHorz)
{
  // Only stores the flags and repaints; paintEvent, the headers and the corner read them when they
  // draw.
  FFixedVertLine = AFixedVert;
  FFixedHorzLine = AFixedHorz;
  FVertLine = AVert;
  FHorzLine = AHorz;
  FHorizontalHeader->viewport()->update();
  FVerticalHeader->viewport()->update();
  if (FCorner)
    FCorner->update();
  viewport()->update();
}

void TMidiSysExGrid::SetRowSelect(bool AValue)
{
  setSelectionBehavior(AValue ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
  // Switching on widens the selected rows, or the current row, to whole rows; switching off leaves
  // the selection as it is.
  if (AValue && currentIndex().isValid()) {
    int top = 0, bottom = 0;
    if (SelectedRows(top, bottom))
      selectionModel()->select(QItemSelection(FModel->index(top, 0), FModel->index(bottom, 0)),
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
}

bool TMidiSysExGrid::SelectedRows(int& ATop, int& ABottom) const
{
  if (FModel->Empty() || !selectionModel())
    return false;
  const QItemSelection selection = selectionModel()->selection();
  // With no selection, the current cell counts as a one-row selection.
  if (selection.isEmpty()) {
    const QModelIndex current = currentIndex();
    if (!current.isValid())
      return false;
    ATop = ABottom = current.row();
    return true;
  }
  // The rows bounding all ranges: ranges of rows 2..4 and 7..7 give 2..7, gap included.
  ATop = INT_MAX;
  ABottom = -1;
  for (const QItemSelectionRange& range : selection) {
    ATop = std::min(ATop, range.top());
    ABottom = std::max(ABottom, range.bottom());
  }
  return true;
}

bool TMidiSysExGrid::SelectedColumns(int& ALeft, int& ARight) const
{
  if (FModel->Empty() || !selectionModel())
    return false;
  const QItemSelection selection = selectionModel()->selection();
  if (selection.isEmpty()) {
    const QModelIndex current = currentIndex();
    if (!current.isValid())
      return false;
    ALeft = ARight = current.column();
    return true;
  }
  // The columns bounding all ranges, found as in SelectedRows.
  ALeft = INT_MAX;
  ARight = -1;
  for (const QItemSelectionRange& range : selection) {
    ALeft = std::min(ALeft, range.left());
    ARight = std::max(ARight, range.right());
  }
  return true;
}

void TMidiSysExGrid::SelectAllMessages()
{
  if (FModel->Empty())
    return;
  const QItemSelection all(FModel->index(0, 0), FModel->index(FModel->rowCount() - 1, FModel->columnCount() - 1));
  // With NoUpdate the current cell moves to the first cell and the selection is left to the select
  // call below.
  if (!currentIndex().isValid())
    selectionModel()->setCurrentIndex(FModel->index(0, 0), QItemSelectionModel::NoUpdate);
  selectionModel()->select(all, QItemSelectionModel::ClearAndSelect);
}

void TMidiSysExGrid::SelectRows(int ATop, int ABottom, int ACurrent)
{
  if (FModel->Empty()) {
    // The empty list's single row is never selected.
    selectionModel()->clearSelection();
    return;
  }
  const int last = FModel->MessageCount() - 1;
  // E.g. with 5 messages, SelectRows(3, 10, 8) selects rows 3..4 and makes row 4 current; ABottom
  // is never above ATop.
  ATop = std::clamp(ATop, 0, last);
  ABottom = std::clamp(ABottom, ATop, last);
  ACurrent = std::clamp(ACurrent, 0, last);
  int left = 0, right = 0;
  // Columns: all with row selection, else the columns selected before, cut to the current column
  // count; with nothing selected left and right stay 0.
  if (RowSelect()) {
    right = FModel->columnCount() - 1;
  } else if (SelectedColumns(left, right)) {
    right = std::min(right, FModel->columnCount() - 1);
    left = std::min(left, right);
  }
  // The current column stays where it was, kept inside the column count; without a current cell it
  // goes to the left column.
  const int currentColumn = std::clamp(currentIndex().isValid() ? currentIndex().column() : left, 0,
                                       FModel->columnCount() - 1);
  // Set with NoUpdate before the select, so the ClearAndSelect below alone decides the selection.
  selectionModel()->setCurrentIndex(FModel->index(ACurrent, currentColumn), QItemSelectionModel::NoUpdate);
  selectionModel()->select(QItemSelection(FModel->index(ATop, left), FModel->index(ABottom, right)),
                           QItemSelectionModel::ClearAndSelect);
}

void TMidiSysExGrid::paintEvent(QPaintEvent* AEvent)
{
  // Thousands of cells per paint, and a paint per drain of the input while recording: the cells
  // are painted here, without a style option and a style call per cell as QTableView does it.
  const QRect area = AEvent->rect();
  const int firstRow = rowAt(area.top());
  const int firstColumn = columnAt(area.left());
  // An area starting below the last row or right of the last column has no cells, and the grid
  // lines are skipped with them.
  if (firstRow < 0 || firstColumn < 0)
    return;
  const int lastRow = FModel->rowCount() - 1;
  const int lastColumn = FModel->columnCount() - 1;
  int toRow = rowAt(area.bottom());
  int toColumn = columnAt(area.right());
  // -1 means the area reaches past the last row or column, so the loops run to it.
  toRow = toRow < 0 ? lastRow : toRow;
  toColumn = toColumn < 0 ? lastColumn : toColumn;

  const QPalette::ColorGroup group = isActiveWindow() ? QPalette::Active : QPalette::Inactive;
  TMidiSysExGridDelegate::TCellColors colors;
  colors.Highlight = HighlightQColor();
  colors.Selection = palette().color(group, QPalette::Highlight);
  colors.Text = palette().color(group, QPalette::Text);
  colors.SelectedText = palette().color(group, QPalette::HighlightedText);
  // One rectangle per selection range, so contains() tests a cell directly; each test walks every
  // range.
  std::vector<QRect> selected; // model coordinates: x column, y row
  if (selectionModel()) {
    for (const QItemSelectionRange& range : selectionModel()->selection())
      selected.emplace_back(QPoint(range.left(), range.top()), QPoint(range.right(), range.bottom()));
  }
  const auto isSelected = [&selected](int ARow, int AColumn) {
    return std::any_of(selected.begin(), selected.end(), [&](const QRect& ARange) { return ARange.contains(AColumn, ARow); });
  };

  QPainter painter(viewport());
  painter.setPen(colors.Text);
  for (int row = firstRow; row <= toRow; ++row) {
    const int y = rowViewportPosition(row);
    const int height = rowHeight(row);
    for (int column = firstColumn; column <= toColumn; ++column) {
      const QRect cell(columnViewportPosition(column), y, columnWidth(column), height);
      FDelegate->PaintCell(&painter, cell, row, column, isSelected(row, column), colors);
    }
  }
  const QModelIndex current = currentIndex();
  // The focus frame is drawn only over a current cell inside the painted block, and only while the
  // grid has focus.
  if (hasFocus() && current.isValid() && current.row() >= firstRow && current.row() <= toRow &&
      current.column() >= firstColumn && current.column() <= toColumn) {
    QStyleOptionFocusRect focus;
    focus.initFrom(viewport());
    focus.rect = visualRect(current).adjusted(0, 0, -1, -1);
    // The frame's background is the colour under it: selection or base.
    focus.backgroundColor = isSelected(current.row(), current.column()) ? colors.Selection : palette().color(group, QPalette::Base);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
  }

  if (!FVertLine && !FHorzLine)
    return;
  // The lines of the visible cells, at their right and bottom edges, as far as cells reach.
  const int cellsRight = columnViewportPosition(lastColumn) + columnWidth(lastColumn) - 1;
  const int cellsBottom = rowViewportPosition(lastRow) + rowHeight(lastRow) - 1;
  const int top = std::max(area.top(), rowViewportPosition(firstRow));
  const int left = std::max(area.left(), columnViewportPosition(firstColumn));
  const int right = std::min(area.right(), cellsRight);
  const int bottom = std::min(area.bottom(), cellsBottom);
  painter.setPen(FGridLineColor);
  if (FVertLine) {
    for (int column = firstColumn; column <= toColumn; ++column) {
      // Each line is the last pixel column of its cell, inside the cell; row lines use the last
      // pixel row in the same way.
      const int x = columnViewportPosition(column) + columnWidth(column) - 1;
      painter.drawLine(x, top, x, bottom);
    }
  }
  if (FHorzLine) {
    for (int row = firstRow; row <= toRow; ++row) {
      const int y = rowViewportPosition(row) + rowHeight(row) - 1;
      painter.drawLine(left, y, right, y);
    }
  }
}

void TMidiSysExGrid::currentChanged(const QModelIndex& ACurrent, const QModelIndex& APrevious)
{
  // While recording every new message becomes current. Scrolling to each would move the whole
  // picture once per message; one scroll per event loop turn, before the paint, shows the same.
  const bool scroll = hasAutoScroll();
  // Auto-scroll is off only during the base call, which would otherwise scroll at once, and is
  // restored after it.
  setAutoScroll(false);
  QTableView::currentChanged(ACurrent, APrevious);
  setAutoScroll(scroll);
  // One scroll is pending at a time: later changes before it runs only move the current cell it
  // will read.
  if (!scroll || !ACurrent.isValid() || FScrollPosted)
    return;
  FScrollPosted = true;
  QMetaObject::invokeMethod(
    this,
    [this] {
      // Cleared first so a change during the scroll can post the next one; the current cell is
      // read when this runs, not when posted, and may have become invalid, e.g. through a model
      // reset.
      FScrollPosted = false;
      if (currentIndex().isValid())
        scrollTo(currentIndex());
    },
    Qt::QueuedConnection);
}

void TMidiSysExGrid::mousePressEvent(QMouseEvent* AEvent)
{
  if (AEvent->button() != Qt::RightButton) {
    QTableView::mousePressEvent(AEvent);
    return;
  }
  // A right press marks a column; it does not move the selection.
  AEvent->accept();
  // indexAt gives an invalid index outside the cells, which sends nothing, as does the empty list.
  const QModelIndex cell = indexAt(AEvent->position().toPoint());
  if (cell.isValid() && !FModel->Empty())
    emit ColumnRightClicked(cell.column());
}

bool TMidiSysExGrid::eventFilter(QObject* AWatched, QEvent* AEvent)
{
  // The corner button's own painting is replaced: returning true ends the event before the button
  // draws.
  if (AWatched == FCorner && AEvent->type() == QEvent::Paint) {
    PaintCorner(FCorner);
    return true;
  }
  return QTableView::eventFilter(AWatched, AEvent);
}

void TMidiSysExGrid::PaintCorner(QWidget* ACorner)
{
  QPainter painter(ACorner);
  const QRect rect = ACorner->rect();
  // Same background, pen and lines as a vertical header section, so the two titles sit over the
  // number and length sub-columns.
  painter.fillRect(rect, palette().button());
  painter.setFont(font());
  painter.setPen(palette().color(QPalette::ButtonText));
  DrawCellText(&painter, rect.left() + FTopLeftSpacing, rect.top() + FTopLeftSpacing, TMidiSysExMessageModel::NumberHeader());
  DrawCellText(&painter, rect.left() + FNumberColumnWidth + FTopLeftSpacing, rect.top() + FTopLeftSpacing,
               FModel->LengthHeader());
  DrawFixedLines(&painter, rect, true);
}

} // namespace kelvaro
