#pragma once

// The SysEx window's grid: the list of messages as a table model (row = message, column = byte
// position), a delegate painting the shown representations of each byte on 1 to 4 lines, and a
// vertical header with the two fixed columns "No." and the length. Column widths and row
// heights are uniform and set once per change of the view settings, never per section: a
// message may have 65,536 bytes and the list 99,999 messages.
//
// Threads: main thread only.

#include "midi/midi_messages.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QHeaderView>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QTableView>
#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

namespace kelvaro {

inline constexpr int MaxSysExWindowMessages = 99999;
inline constexpr int SysExBytePositions = 65536;

// The messages of the grid and how they are shown. An empty list shows one empty row and one
// empty byte column (a list of messages without bytes keeps that one column). Rows and columns
// are inserted and removed as such; only the change from or to the empty list resets the model,
// so the views lose their current cell then.
class TMidiSysExMessageModel : public QAbstractTableModel {
  Q_OBJECT
public:
  // Vertical header: DisplayRole is the number text, LengthTextRole the length text.
  enum { LengthTextRole = Qt::UserRole };

  explicit TMidiSysExMessageModel(QObject* AParent = nullptr);

  int rowCount(const QModelIndex& AParent = QModelIndex()) const override;
  int columnCount(const QModelIndex& AParent = QModelIndex()) const override;
  // DisplayRole: the shown representation lines of the byte joined by "\n"; "" past the end of
  // the message and in the empty list's row.
  QVariant data(const QModelIndex& AIndex, int ARole = Qt::DisplayRole) const override;
  // Horizontal: the byte position in hexadecimal (2 or 4 digits). Vertical: the number and
  // length texts (see NumberText, LengthText).
  QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole = Qt::DisplayRole) const override;

  const TDynamicByteArrayArray& Messages() const { return FMessages; }
  int MessageCount() const { return static_cast<int>(FMessages.size()); }
  bool Empty() const { return FMessages.empty(); }
  // Length of the longest message; 0 when empty.
  int MaxMessageLength() const { return FMaxMessageLength; }
  // 2 while the longest message is below 256 bytes, else 4.
  int DataColumnHeaderLength() const { return FMaxMessageLength < 256 ? 2 : 4; }
  // Characters of one byte's widest line: 8 binary, else 3 decimal, else 2 hexadecimal, else 1
  // character, else 0.
  int DataCellLength() const;
  // Lines per row: the representations shown, at least 1.
  int LineCount() const;
  // Byte APosition of message ARow (0-based); false past the message's end or in the empty list.
  bool ByteAt(int ARow, int APosition, uint8_t& AByte) const;

  // Inserts copies before message AIndex (0-based); the caller keeps within the limit.
  void InsertMessages(int AIndex, const TDynamicByteArrayArray& AMessages);
  // Appends one message (recording): one row insertion, the columns grow when it is longer.
  void AppendMessage(const uint8_t* ABytes, size_t ALength);
  void RemoveMessages(int AIndex, int ACount);
  void SetMessage(int AIndex, TDynamicByteArray AMessage);
  void SetByte(int AIndex, int APosition, uint8_t AByte);
  // Copies of messages AFirst..ALast (0-based, inclusive), clamped to the list.
  TDynamicByteArrayArray MessagesCopy(int AFirst, int ALast) const;

  // "    1" and the length right-aligned in 5 characters, for message AIndex (0-based).
  QString NumberText(int AIndex) const;
  QString LengthText(int AIndex) const;
  // Length in decimal, or in hexadecimal: 2 digits below 256, else 4 (65,536 shows "10000").
  QString LengthText(size_t ALength) const;
  // "No.  " and "D len" / "H len".
  static QString NumberHeader();
  QString LengthHeader() const;
  // Byte position APosition: 2 or 4 hexadecimal digits.
  QString PositionText(int APosition) const;
  // The lines of byte AByte as drawn: decimal, hexadecimal, binary, character, the shown ones
  // in this order, each right-aligned in DataCellLength (the character line empty outside
  // 20h..7Eh).
  QStringList ByteLines(uint8_t AByte) const;

  bool HexLength() const { return FHexLength; }
  bool ShowDecimal() const { return FShowDecimal; }
  bool ShowHexadecimal() const { return FShowHexadecimal; }
  bool ShowBinary() const { return FShowBinary; }
  bool ShowChar() const { return FShowChar; }
  void SetHexLength(bool AValue);
  void SetRepresentations(bool ADecimal, bool AHexadecimal, bool ABinary, bool AChar);

  bool Highlighted(int APosition) const;
  void ToggleHighlight(int APosition);
  void ClearHighlights();
  bool AnyHighlighted() const { return FHighlightedBytes.any(); }
  // Colour value, red in the lowest byte.
  uint32_t HighlightColor() const { return FHighlightColor; }
  void SetHighlightColor(uint32_t AColor);

signals:
  // The representations or the longest message changed: widths and heights must be set again.
  void LayoutChanged();
  void CountChanged(int ACount);
  // A highlight flag or the highlight colour changed.
  void HighlightsChanged();

private:
  int ColumnsFor(int AMaxMessageLength) const { return AMaxMessageLength > 0 ? AMaxMessageLength : 1; }
  // Scans the list; only when the longest message may have gone.
  void UpdateMaxMessageLength();
  // Grows or shrinks the byte columns to ANewMax and tells the views.
  void SetMaxMessageLength(int ANewMax);
  void LengthsChanged(int AFirst, int ALast);

  TDynamicByteArrayArray FMessages;
  int FMaxMessageLength = 0;
  bool FHexLength = true;
  bool FShowDecimal = false;
  bool FShowHexadecimal = true;
  bool FShowBinary = false;
  bool FShowChar = false;
  std::bitset<SysExBytePositions> FHighlightedBytes;
  uint32_t FHighlightColor = 0x0000FFFF;
};

class TMidiSysExGrid;

// Paints a byte cell: the highlight fill, the selection and the shown lines of the byte. The
// lines between cells and the focus frame are the view's: QTableView's single grid switch cannot
// tell vertical from horizontal lines, so the view paints its cells itself.
class TMidiSysExGridDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  struct TCellColors {
    QColor Highlight, Selection, Text, SelectedText;
  };

  explicit TMidiSysExGridDelegate(TMidiSysExGrid* AGrid);
  // What the view calls for each cell it paints: the painter has the grid font.
  void PaintCell(QPainter* APainter, const QRect& ARect, int ARow, int APosition, bool ASelected,
                 const TCellColors& AColors) const;
  void paint(QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override;
  QSize sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override;
  // The shown representations or the font changed: the laid-out texts go.
  void TextsChanged();

private:
  const std::vector<QStaticText>& LinesOf(uint8_t AByte) const;

  TMidiSysExGrid* FGrid;
  // The lines of each byte value, laid out when first drawn.
  mutable std::array<std::vector<QStaticText>, 256> FByteLines;
  mutable std::bitset<256> FByteLinesMade;
};

// The fixed cells. Horizontal: the byte positions, highlighted ones filled. Vertical: two
// sub-columns, the message number and its length. Sizes come from the grid, not from contents.
class TMidiSysExGridHeader : public QHeaderView {
  Q_OBJECT
public:
  TMidiSysExGridHeader(Qt::Orientation AOrientation, TMidiSysExGrid* AGrid);
  QSize sizeHint() const override;

signals:
  void RightPressed(int ASection);

protected:
  void paintSection(QPainter* APainter, const QRect& ARect, int ALogicalIndex) const override;
  void mousePressEvent(QMouseEvent* AEvent) override;

private:
  TMidiSysExGrid* FGrid;
};

// The grid view over the model, with its delegate and vertical header; fixed-pitch font.
// Layout values follow the window's rules (spacings of 2 and 3 pixels at 96 dots per inch).
class TMidiSysExGrid : public QTableView {
  Q_OBJECT
public:
  explicit TMidiSysExGrid(TMidiSysExMessageModel* AModel, QWidget* AParent = nullptr);

  TMidiSysExMessageModel* Model() const { return FModel; }

  // The four grid-line settings and whole-row selection.
  void SetGridLines(bool AFixedVert, bool AFixedHorz, bool AVert, bool AHorz);
  void SetRowSelect(bool AValue);
  bool FixedVertLine() const { return FFixedVertLine; }
  bool FixedHorzLine() const { return FFixedHorzLine; }
  bool VertLine() const { return FVertLine; }
  bool HorzLine() const { return FHorzLine; }
  bool RowSelect() const { return selectionBehavior() == QAbstractItemView::SelectRows; }

  // Widths and heights from the current representations and longest message.
  void UpdateLayout();

  int TopLeftSpacing() const { return FTopLeftSpacing; }
  int BottomSpacing() const { return FBottomSpacing; }
  int SubRowHeight() const { return FSubRowHeight; }
  int HeaderRowHeight() const { return FHeaderRowHeight; }
  int ByteColumnWidth() const;
  int RowHeight() const;
  // Widths of the vertical header's sub-columns "No.  " and the length.
  int NumberColumnWidth() const { return FNumberColumnWidth; }
  int LengthColumnWidth() const { return FLengthColumnWidth; }
  QColor HighlightQColor() const;
  QColor GridLineColor() const { return FGridLineColor; }
  // Draws AText as its first line's top-left corner lies at ALeft, ATop (spacing included by
  // the caller); fixed-pitch, so right alignment is done with spaces.
  void DrawCellText(QPainter* APainter, int ALeft, int ATop, const QString& AText) const;
  // The lines between fixed cells, as switched on, at the right and bottom edges of ARect, and
  // with ASubColumns the one between the number and the length.
  void DrawFixedLines(QPainter* APainter, const QRect& ARect, bool ASubColumns) const;

  // Selected message rows (0-based) top..bottom; false when nothing is selected or the list is
  // empty. The current cell counts when there is no selection.
  bool SelectedRows(int& ATop, int& ABottom) const;
  // Selected byte columns left..right.
  bool SelectedColumns(int& ALeft, int& ARight) const;
  // Every byte column of every message row.
  void SelectAllMessages();
  // Selects rows ATop..ABottom (all columns of the current selection's range), current row ACurrent.
  void SelectRows(int ATop, int ABottom, int ACurrent);

signals:
  // A right mouse-button press on byte column APosition (list not empty), in the cells or in
  // the header row. The grid does not toggle the highlight itself: the receiver does
  // (TMidiSysExMessageModel::ToggleHighlight), so it can keep its menu in step.
  void ColumnRightClicked(int APosition);

protected:
  void paintEvent(QPaintEvent* AEvent) override;
  // The view scrolls to a new current cell at the next turn of the event loop.
  void currentChanged(const QModelIndex& ACurrent, const QModelIndex& APrevious) override;
  void mousePressEvent(QMouseEvent* AEvent) override;
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
  void PaintCorner(QWidget* ACorner);

  TMidiSysExMessageModel* FModel;
  TMidiSysExGridDelegate* FDelegate = nullptr;
  TMidiSysExGridHeader* FHorizontalHeader;
  TMidiSysExGridHeader* FVerticalHeader;
  QWidget* FCorner = nullptr;
  int FTopLeftSpacing;
  int FBottomSpacing;
  int FSubRowHeight = 0;
  int FHeaderRowHeight = 0;
  int FNumberColumnWidth = 0;
  int FLengthColumnWidth = 0;
  int FTextAscent = 0;
  QColor FGridLineColor;
  bool FScrollPosted = false;
  bool FFixedVertLine = true;
  bool FFixedHorzLine = true;
  bool FVertLine = true;
  bool FHorzLine = true;
};

} // namespace kelvaro
