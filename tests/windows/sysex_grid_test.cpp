// The SysEx window's grid: the model's texts and shape under QAbstractItemModelTester, the byte
// lines of each representation, the longest message and its columns through inserts and
// removals, the highlight flags, and the view: uniform sizes, what it paints (highlight, the
// four kinds of grid lines), right presses and the selection helpers.
#include "shell/basic_window.h"
#include "windows/sysex/sysex_grid.h"

#include <QAbstractItemModelTester>
#include <QFontInfo>
#include <QImage>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace kelvaro {
namespace {

// Installed as the Qt message handler while a model test runs, it turns each non-debug message in
// the "qt.modeltest" category into a gtest failure. The tester is built in Warning mode, so
// without this its complaints would only be logged. Messages in other categories are not passed on
// to the previous handler.
void FailOnModelTestWarnings(QtMsgType AType, const QMessageLogContext& AContext, const QString& AMessage)
{
  // The category pointer is checked before the comparison because messages without a category
  // carry none.
  if (AType != QtDebugMsg && AContext.category && QByteArray(AContext.category) == "qt.modeltest")
    ADD_FAILURE() << AMessage.toStdString();
}

// A message of ALength bytes: F0, then 01 02 ..., F7 last.
TDynamicByteArray Message(size_t ALength, uint8_t AFill = 0)
{
  // Byte i is i & 0x7F unless AFill is non-zero. For example, byte 200 is 200 & 0x7F = 0x48, which
  // is the "48" the 300-byte test reads at column 200. A length of 1 yields only F0, and a length
  // of 0 yields an empty array.
  TDynamicByteArray bytes(ALength);
  for (size_t i = 0; i < ALength; ++i)
    bytes[i] = AFill ? AFill : uint8_t(i & 0x7F);
  if (ALength > 0)
    bytes.front() = 0xF0;
  if (ALength > 1)
    bytes.back() = 0xF7;
  return bytes;
}

// Each test gets a fresh model, and a QAbstractItemModelTester watches that model for the whole
// test, so every insert, removal and header change is checked as it happens.
class SysExGridModel : public ::testing::Test {
protected:
  void SetUp() override
  {
    // The handler goes in before the tester is built, so warnings from the tester's first pass
    // over the model already count.
    FPreviousHandler = qInstallMessageHandler(FailOnModelTestWarnings);
    Tester = std::make_unique<QAbstractItemModelTester>(&Model, QAbstractItemModelTester::FailureReportingMode::Warning);
  }
  void TearDown() override
  {
    // The tester is destroyed while the failing handler is still installed. Only after that is the
    // previous handler restored.
    Tester.reset();
    qInstallMessageHandler(FPreviousHandler);
  }

  // Cell, Position and Number read display texts. The horizontal header gives the byte position,
  // and the vertical header's default role gives the message number.
  QString Cell(int ARow, int AColumn) const { return Model.data(Model.index(ARow, AColumn)).toString(); }
  QString Position(int AColumn) const { return Model.headerData(AColumn, Qt::Horizontal).toString(); }
  QString Number(int ARow) const { return Model.headerData(ARow, Qt::Vertical).toString(); }
  QString Length(int ARow) const
  {
    // LengthTextRole asks the vertical header for its second sub-column, the message length,
    // instead of the number.
    return Model.headerData(ARow, Qt::Vertical, TMidiSysExMessageModel::LengthTextRole).toString();
  }
  // Sizes are collected in list order, so one comparison checks both the order and the lengths
  // after inserts and removals.
  std::vector<size_t> Lengths() const
  {
    std::vector<size_t> lengths;
    for (const TDynamicByteArray& message : Model.Messages())
      lengths.push_back(message.size());
    return lengths;
  }

  TMidiSysExMessageModel Model;
  std::unique_ptr<QAbstractItemModelTester> Tester;

private:
  QtMessageHandler FPreviousHandler = nullptr;
};

// An empty list still shows one empty row and one empty column. Its position header length is 2,
// the width of two hex digits.
TEST_F(SysExGridModel, AnEmptyListShowsOneEmptyRowAndOneEmptyByteColumn)
{
  EXPECT_TRUE(Model.Empty());
  EXPECT_EQ(Model.rowCount(), 1);
  EXPECT_EQ(Model.columnCount(), 1);
  EXPECT_EQ(Model.MaxMessageLength(), 0);
  EXPECT_EQ(Model.DataColumnHeaderLength(), 2);
  // Both headers are five characters long, matching the five-character right alignment of the
  // numbers and lengths.
  EXPECT_EQ(TMidiSysExMessageModel::NumberHeader(), QStringLiteral("No.  "));
  EXPECT_EQ(Model.LengthHeader(), QStringLiteral("H len"));
  EXPECT_EQ(Cell(0, 0), QString());
  EXPECT_EQ(Number(0), QString());
  EXPECT_EQ(Length(0), QString());
  EXPECT_EQ(Position(0), QString());
  EXPECT_TRUE(Model.MessagesCopy(0, 10).empty());

  // Switching to decimal changes only the header's first letter. The header is also five
  // characters long in this mode.
  Model.SetHexLength(false);
  EXPECT_EQ(Model.LengthHeader(), QStringLiteral("D len"));

  // Back to empty after a message: the same shape.
  Model.AppendMessage(Message(300).data(), 300);
  Model.RemoveMessages(0, 1);
  EXPECT_EQ(Model.rowCount(), 1);
  EXPECT_EQ(Model.columnCount(), 1);
  EXPECT_EQ(Model.DataColumnHeaderLength(), 2);
  EXPECT_EQ(Cell(0, 0), QString());
  EXPECT_EQ(Number(0), QString());
}

// 300 is 0x12C, so positions need four hex digits. The last position is 299, which is 0x12B, and
// the length 300 is shown as "012C", right-aligned in 5.
TEST_F(SysExGridModel, A300ByteMessageMakes300ColumnsWithFourDigitPositions)
{
  // The spy is created before the append so that the layout change it causes is recorded.
  QSignalSpy layout(&Model, &TMidiSysExMessageModel::LayoutChanged);
  const TDynamicByteArray message = Message(300);
  Model.AppendMessage(message.data(), message.size());
  EXPECT_EQ(Model.rowCount(), 1);
  EXPECT_EQ(Model.columnCount(), 300);
  EXPECT_EQ(Model.MaxMessageLength(), 300);
  EXPECT_EQ(Model.DataColumnHeaderLength(), 4);
  EXPECT_FALSE(layout.isEmpty());
  EXPECT_EQ(Position(0), QStringLiteral("0000"));
  EXPECT_EQ(Position(1), QStringLiteral("0001"));
  EXPECT_EQ(Position(299), QStringLiteral("012B"));
  // Message numbers start at 1 and are right-aligned in five characters.
  EXPECT_EQ(Number(0), QStringLiteral("    1"));
  EXPECT_EQ(Length(0), QStringLiteral(" 012C"));
  EXPECT_EQ(Cell(0, 0), QStringLiteral("F0"));
  EXPECT_EQ(Cell(0, 200), QStringLiteral("48"));
  EXPECT_EQ(Cell(0, 299), QStringLiteral("F7"));

  // A short message beside it: its cells past its end stay empty.
  Model.AppendMessage(Message(3).data(), 3);
  EXPECT_EQ(Number(1), QStringLiteral("    2"));
  EXPECT_EQ(Length(1), QStringLiteral("   03"));
  EXPECT_EQ(Cell(1, 2), QStringLiteral("F7"));
  EXPECT_EQ(Cell(1, 3), QString());
  EXPECT_EQ(Cell(1, 299), QString());
}

// The hex lengths use 2 digits up to FF and 4 digits up to FFFF, so 256 shows as 0100. 65536 shows
// as the five digits 10000. Decimal lengths are not padded.
TEST_F(SysExGridModel, LengthTextsInDecimalAndHexadecimal)
{
  const struct {
    size_t Length;
    bool Hex;
    const char* Text;
  } cases[] = {
    {0, true, "00"},        {11, true, "0B"},       {255, true, "FF"},     {256, true, "0100"},
    {65535, true, "FFFF"},  {65536, true, "10000"}, {0, false, "0"},       {255, false, "255"},
    {256, false, "256"},    {65536, false, "65536"},
  };
  for (const auto& c : cases) {
    Model.SetHexLength(c.Hex);
    EXPECT_EQ(Model.LengthText(c.Length), QString::fromLatin1(c.Text)) << c.Length << (c.Hex ? " hex" : " dec");
  }

  // In the grid: right-aligned in 5, and a toggle rewrites every length.
  Model.SetHexLength(true);
  Model.InsertMessages(0, {Message(255), Message(256), Message(65536)});
  // The spy starts after the insert, so it counts only the signals from the decimal toggle.
  QSignalSpy lengths(&Model, &QAbstractItemModel::headerDataChanged);
  EXPECT_EQ(Length(0), QStringLiteral("   FF"));
  EXPECT_EQ(Length(1), QStringLiteral(" 0100"));
  // 65536 in hex takes all five characters, so it has no leading space.
  EXPECT_EQ(Length(2), QStringLiteral("10000"));
  Model.SetHexLength(false);
  EXPECT_EQ(Length(0), QStringLiteral("  255"));
  EXPECT_EQ(Length(1), QStringLiteral("  256"));
  EXPECT_EQ(Length(2), QStringLiteral("65536"));
  // One headerDataChanged covers rows 0 to 2, the whole list, rather than one signal per row.
  ASSERT_EQ(lengths.size(), 1);
  EXPECT_EQ(lengths[0][0].value<Qt::Orientation>(), Qt::Vertical);
  EXPECT_EQ(lengths[0][1].toInt(), 0);
  EXPECT_EQ(lengths[0][2].toInt(), 2);
}

// Each shown representation adds one line to a cell, and every line is right-aligned to the widest
// of them. With hex and binary, "41" is padded to the 8 characters of "01000001". Characters below
// 0x20, 0x7F and bytes above it give an empty line. When nothing is shown, a cell has no lines and
// a length of 0, yet LineCount stays 1.
TEST_F(SysExGridModel, ByteLinesFollowTheShownRepresentations)
{
  const struct {
    bool Decimal, Hexadecimal, Binary, Char;
    uint8_t Byte;
    QStringList Lines;
    int CellLength;
    int LineCount;
  } cases[] = {
    {false, true, false, false, 0x41, {"41"}, 2, 1},
    {true, true, false, false, 0x41, {" 65", " 41"}, 3, 2},
    {true, false, false, false, 0x07, {"  7"}, 3, 1},
    {false, true, true, false, 0x41, {"      41", "01000001"}, 8, 2},
    {false, false, true, false, 0x00, {"00000000"}, 8, 1},
    {false, false, false, true, 0x41, {"A"}, 1, 1},
    {false, false, false, true, 0x1F, {""}, 1, 1},
    {false, false, false, true, 0x20, {" "}, 1, 1},
    {true, false, false, true, 0x7E, {"126", "  ~"}, 3, 2},
    {true, false, false, true, 0x7F, {"127", ""}, 3, 2},
    {true, true, true, true, 0xF7, {"     247", "      F7", "11110111", ""}, 8, 4},
    {true, true, true, true, 0x5A, {"      90", "      5A", "01011010", "       Z"}, 8, 4},
    {false, false, false, false, 0x41, {}, 0, 1},
  };
  // A single one-byte message gives SetByte a cell to write into. Cell(0, 0) must then equal the
  // lines joined with newlines.
  Model.AppendMessage(Message(1).data(), 1);
  for (const auto& c : cases) {
    Model.SetRepresentations(c.Decimal, c.Hexadecimal, c.Binary, c.Char);
    // The byte is set before anything is read, so the cell text shows this case's byte and not the
    // one left over from the previous case.
    Model.SetByte(0, 0, c.Byte);
    SCOPED_TRACE(testing::Message() << "byte " << int(c.Byte) << " dec " << c.Decimal << " hex " << c.Hexadecimal
                                    << " bin " << c.Binary << " char " << c.Char);
    EXPECT_EQ(Model.ByteLines(c.Byte), c.Lines);
    EXPECT_EQ(Model.DataCellLength(), c.CellLength);
    EXPECT_EQ(Model.LineCount(), c.LineCount);
    EXPECT_EQ(Cell(0, 0), c.Lines.join(QLatin1Char('\n')));
  }
}

TEST_F(SysExGridModel, InsertsAndRemovalsKeepTheLongestMessageAndTheColumns)
{
  QSignalSpy columnsRemoved(&Model, &QAbstractItemModel::columnsRemoved);
  QSignalSpy counts(&Model, &TMidiSysExMessageModel::CountChanged);

  // The list is 5 and 10 bytes long, so there are 10 columns.
  Model.InsertMessages(0, {Message(5), Message(10)});
  EXPECT_EQ(Lengths(), (std::vector<size_t>{5, 10}));
  EXPECT_EQ(Model.columnCount(), 10);

  // Before the first, after the last, in the middle.
  Model.InsertMessages(0, {Message(3)});
  Model.AppendMessage(Message(7).data(), 7);
  Model.InsertMessages(2, {Message(300), Message(1)});
  EXPECT_EQ(Lengths(), (std::vector<size_t>{3, 5, 300, 1, 10, 7}));
  EXPECT_EQ(Model.MaxMessageLength(), 300);
  EXPECT_EQ(Model.columnCount(), 300);
  EXPECT_EQ(Model.DataColumnHeaderLength(), 4);
  EXPECT_EQ(Number(5), QStringLiteral("    6"));
  EXPECT_EQ(Length(5), QStringLiteral("   07"));
  // CountChanged carries the new count as its first argument.
  EXPECT_EQ(counts.last()[0].toInt(), 6);

  // A removal that keeps the longest leaves the columns alone.
  Model.RemoveMessages(3, 1);
  EXPECT_EQ(Lengths(), (std::vector<size_t>{3, 5, 300, 10, 7}));
  EXPECT_EQ(Model.columnCount(), 300);
  EXPECT_TRUE(columnsRemoved.isEmpty());

  // Removing the longest shrinks the columns to the next longest.
  Model.RemoveMessages(2, 1);
  EXPECT_EQ(Model.MaxMessageLength(), 10);
  EXPECT_EQ(Model.columnCount(), 10);
  EXPECT_EQ(Model.DataColumnHeaderLength(), 2);
  // With 10 columns, two-digit positions are enough again, so position 9 reads "09".
  EXPECT_EQ(Position(9), QStringLiteral("09"));
  ASSERT_EQ(columnsRemoved.size(), 1);
  EXPECT_EQ(columnsRemoved[0][1].toInt(), 10);
  EXPECT_EQ(columnsRemoved[0][2].toInt(), 299);

  // Replacing the longest by a shorter one shrinks too; a longer one grows.
  Model.SetMessage(2, Message(4));
  EXPECT_EQ(Model.MaxMessageLength(), 7);
  EXPECT_EQ(Model.columnCount(), 7);
  Model.SetMessage(0, Message(20));
  EXPECT_EQ(Model.columnCount(), 20);
  EXPECT_EQ(Length(0), QStringLiteral("   14"));

  // Copies, clamped to the list.
  EXPECT_EQ(Model.MessagesCopy(3, 99), (TDynamicByteArrayArray{Message(7)}));
  EXPECT_EQ(Model.MessagesCopy(-5, 0), (TDynamicByteArrayArray{Message(20)}));

  // Counts past the end are clamped; removing everything returns to the empty shape.
  Model.RemoveMessages(1, 99);
  EXPECT_EQ(Lengths(), (std::vector<size_t>{20}));
  Model.RemoveMessages(0, 1);
  EXPECT_TRUE(Model.Empty());
  EXPECT_EQ(Model.MaxMessageLength(), 0);
  EXPECT_EQ(Model.columnCount(), 1);
  EXPECT_EQ(counts.last()[0].toInt(), 0);
}

// A message with no bytes is still a message: it gets a row, a length of 00 and one empty column,
// while MaxMessageLength stays 0.
TEST_F(SysExGridModel, MessagesWithoutBytesStillHaveARowAndAColumn)
{
  Model.AppendMessage(nullptr, 0);
  EXPECT_FALSE(Model.Empty());
  EXPECT_EQ(Model.rowCount(), 1);
  EXPECT_EQ(Model.columnCount(), 1);
  EXPECT_EQ(Length(0), QStringLiteral("   00"));
  EXPECT_EQ(Cell(0, 0), QString());
  Model.AppendMessage(Message(2).data(), 2);
  EXPECT_EQ(Model.columnCount(), 2);
  Model.RemoveMessages(1, 1);
  EXPECT_EQ(Model.columnCount(), 1);
  EXPECT_EQ(Model.MaxMessageLength(), 0);
}

// Highlights are flags for byte positions 0 to 65535. A toggle at -1 or 65536 changes nothing and
// emits no signal. That is why the count after the first block is 3: position 3 on, position 65535
// on, position 3 off.
TEST_F(SysExGridModel, HighlightFlagsToggleAndClear)
{
  QSignalSpy changed(&Model, &TMidiSysExMessageModel::HighlightsChanged);
  EXPECT_FALSE(Model.AnyHighlighted());
  Model.ToggleHighlight(3);
  Model.ToggleHighlight(65535);
  EXPECT_TRUE(Model.Highlighted(3));
  EXPECT_TRUE(Model.Highlighted(65535));
  EXPECT_FALSE(Model.Highlighted(4));
  Model.ToggleHighlight(3);
  EXPECT_FALSE(Model.Highlighted(3));
  EXPECT_TRUE(Model.AnyHighlighted());
  // Outside the positions: nothing.
  Model.ToggleHighlight(-1);
  Model.ToggleHighlight(65536);
  EXPECT_FALSE(Model.Highlighted(-1));
  EXPECT_FALSE(Model.Highlighted(65536));
  EXPECT_EQ(changed.size(), 3);

  // ClearHighlights emits one signal for the whole clear.
  Model.ClearHighlights();
  EXPECT_FALSE(Model.AnyHighlighted());
  EXPECT_FALSE(Model.Highlighted(65535));
  EXPECT_EQ(changed.size(), 4);

  // The colour keeps red in its lowest byte. So 0x0000FFFF is red FF, green FF and blue 00, which
  // is the yellow the view test looks for.
  EXPECT_EQ(Model.HighlightColor(), 0x0000FFFFu);
  Model.SetHighlightColor(0x00FF0000);
  EXPECT_EQ(Model.HighlightColor(), 0x00FF0000u);
  EXPECT_EQ(changed.size(), 5);
}

// ---------------------------------------------------------------- the view

class SysExGridView : public ::testing::Test {
protected:
  // The grid is sized but not shown here, so tests that check only sizes need no window. The other
  // tests call Show.
  void SetUp() override
  {
    Grid = std::make_unique<TMidiSysExGrid>(&Model);
    Grid->resize(640, 360);
  }
  void Show()
  {
    Grid->show();
    // Waiting for exposure makes the geometry and the backing store real before any press, paint
    // or grab.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Grid.get()));
  }
  void AddMessages(int ACount, size_t ALength)
  {
    // Each message is filled with 0x10 + i, truncated to a byte. When i is 240 this wraps to 0, so
    // that message falls back to the i & 0x7F pattern in Message.
    for (int i = 0; i < ACount; ++i)
      Model.AppendMessage(Message(ALength, uint8_t(0x10 + i)).data(), ALength);
  }
  // The grid as painted, and a point of cell ARow, AColumn (ADx, ADy from its top-left corner;
  // negative from its right or bottom edge) in the grid's coordinates.
  QImage Picture()
  {
    // Pending events are handled first, so queued layout and scroll work is painted before the
    // grab.
    QCoreApplication::processEvents();
    return Grid->grab().toImage();
  }
  QPoint CellPoint(int ARow, int AColumn, int ADx, int ADy) const
  {
    // visualRect is in viewport coordinates. The point is mapped into the grid's coordinates to
    // match the grabbed image.
    const QRect cell = Grid->visualRect(Model.index(ARow, AColumn));
    // A negative offset counts from the far edge. An ADx of -1 gives right() + 1 - 1, the cell's
    // last pixel column.
    const QPoint corner(ADx >= 0 ? cell.left() + ADx : cell.right() + 1 + ADx,
                        ADy >= 0 ? cell.top() + ADy : cell.bottom() + 1 + ADy);
    return Grid->viewport()->mapTo(Grid.get(), corner);
  }
  QPoint HeaderPoint(int AColumn, int ADx, int ADy) const
  {
    QHeaderView* header = Grid->horizontalHeader();
    // sectionViewportPosition is relative to the header's viewport, and the point is mapped from
    // there into the grid.
    const int left = header->sectionViewportPosition(AColumn);
    const int x = ADx >= 0 ? left + ADx : left + header->sectionSize(AColumn) + ADx;
    const int y = ADy >= 0 ? ADy : header->height() + ADy;
    return header->viewport()->mapTo(Grid.get(), QPoint(x, y));
  }
  QPoint RowHeaderPoint(int ARow, int ADx, int ADy) const
  {
    QHeaderView* header = Grid->verticalHeader();
    const int top = header->sectionViewportPosition(ARow);
    // x counts from the vertical header's own left edge, because that header holds both the number
    // and the length sub-columns.
    const int x = ADx >= 0 ? ADx : header->width() + ADx;
    const int y = ADy >= 0 ? top + ADy : top + header->sectionSize(ARow) + ADy;
    return header->viewport()->mapTo(Grid.get(), QPoint(x, y));
  }
  QColor Pixel(const QImage& AImage, QPoint APoint) const
  {
    // The grab is in device pixels. At a ratio of 2, the logical point (10, 5) reads pixel (20,
    // 10).
    const qreal ratio = AImage.devicePixelRatio();
    return AImage.pixelColor(int(APoint.x() * ratio), int(APoint.y() * ratio));
  }

  TMidiSysExMessageModel Model;
  std::unique_ptr<TMidiSysExGrid> Grid;
};

TEST_F(SysExGridView, SizesAreUniformAndFollowTheRepresentations)
{
  const QFontMetrics metrics(Grid->font());
  // The width of the letters together, as text, not the letter's width times their count.
  const auto letters = [&metrics](int ACount) { return metrics.horizontalAdvance(QString(ACount, QLatin1Char('W'))); };
  // A sub-row is one line of text plus the top spacing. The header row adds the bottom spacing
  // once.
  EXPECT_EQ(Grid->SubRowHeight(), Grid->TopLeftSpacing() + metrics.height());
  EXPECT_EQ(Grid->HeaderRowHeight(), Grid->SubRowHeight() + Grid->BottomSpacing());
  EXPECT_EQ(Grid->TopLeftSpacing(), ScaleByDpi(2));
  EXPECT_EQ(Grid->BottomSpacing(), ScaleByDpi(3));
  // The font is fixed-pitch, so the width of 'W' stands for any character in a cell.
  EXPECT_TRUE(QFontInfo(Grid->font()).fixedPitch());

  QHeaderView* columns = Grid->horizontalHeader();
  QHeaderView* rows = Grid->verticalHeader();
  // Sections have fixed sizes and Qt's grid is switched off. The grid draws its own four kinds of
  // lines, which the grid line test switches one by one.
  EXPECT_EQ(columns->sectionResizeMode(0), QHeaderView::Fixed);
  EXPECT_EQ(rows->sectionResizeMode(0), QHeaderView::Fixed);
  EXPECT_FALSE(Grid->showGrid());

  // One line, hexadecimal: 2 letters wide.
  EXPECT_EQ(rows->defaultSectionSize(), Grid->SubRowHeight() + Grid->BottomSpacing());
  // A column is 4 scaled pixels of padding plus the width of the widest line, here two hex digits.
  EXPECT_EQ(columns->defaultSectionSize(), ScaleByDpi(4) + letters(2));

  // Binary with hexadecimal: two lines of 8 characters.
  Model.SetRepresentations(false, true, true, false);
  EXPECT_EQ(rows->defaultSectionSize(), 2 * Grid->SubRowHeight() + Grid->BottomSpacing());
  EXPECT_EQ(columns->defaultSectionSize(), ScaleByDpi(4) + letters(8));
  // Nothing shown still leaves one line, as wide as the position header.
  Model.SetRepresentations(false, false, false, false);
  EXPECT_EQ(rows->defaultSectionSize(), Grid->SubRowHeight() + Grid->BottomSpacing());
  EXPECT_EQ(columns->defaultSectionSize(), ScaleByDpi(4) + letters(2));
  Model.SetRepresentations(false, false, false, true);
  EXPECT_EQ(columns->defaultSectionSize(), ScaleByDpi(4) + letters(2));

  // Many messages and a long one: four-digit positions widen every column, and no section has a
  // size of its own.
  Show();
  AddMessages(10000, 20);
  const TDynamicByteArray longMessage = Message(5000);
  Model.AppendMessage(longMessage.data(), longMessage.size());
  QCoreApplication::processEvents();
  // 5000 is 0x1388, so positions need four digits and every column widens to four letters.
  EXPECT_EQ(columns->defaultSectionSize(), ScaleByDpi(4) + letters(4));
  ASSERT_EQ(columns->count(), 5000);
  ASSERT_EQ(rows->count(), 10001);
  // ASSERT stops at the first section with a size of its own, instead of reporting each of up to
  // 15001 sections.
  for (int i = 0; i < columns->count(); ++i)
    ASSERT_EQ(columns->sectionSize(i), columns->defaultSectionSize()) << "column " << i;
  for (int i = 0; i < rows->count(); ++i)
    ASSERT_EQ(rows->sectionSize(i), rows->defaultSectionSize()) << "row " << i;
  // With all four representations a cell has 4 lines and is 8 characters wide for binary, which is
  // wider than the four-digit header.
  Model.SetRepresentations(true, true, true, true);
  EXPECT_EQ(rows->defaultSectionSize(), 4 * Grid->SubRowHeight() + Grid->BottomSpacing());
  EXPECT_EQ(rows->sectionSize(9999), rows->defaultSectionSize());
  EXPECT_EQ(columns->sectionSize(4999), ScaleByDpi(4) + letters(8));

  // The headers: the row height of the header, and the two fixed sub-columns.
  EXPECT_EQ(columns->height(), Grid->HeaderRowHeight());
  // The vertical header is exactly as wide as its two sub-columns, number and length.
  EXPECT_EQ(rows->width(), Grid->NumberColumnWidth() + Grid->LengthColumnWidth());
  EXPECT_EQ(Grid->NumberColumnWidth(), ScaleByDpi(4) + metrics.horizontalAdvance(QStringLiteral("No.  ")));
  EXPECT_EQ(Grid->LengthColumnWidth(), ScaleByDpi(4) + metrics.horizontalAdvance(QStringLiteral("H len")));
}

TEST_F(SysExGridView, AHighlightedColumnIsPaintedInTheHighlightColour)
{
  AddMessages(3, 6);
  Model.ToggleHighlight(2);
  // With the lines off, the pixel at (1, 1) of a cell can only be background or highlight.
  Grid->SetGridLines(false, false, false, false);
  Show();
  // The selection is cleared so that the selection colour does not cover the highlight.
  Grid->selectionModel()->clear();

  const QColor yellow(255, 255, 0);
  QImage picture = Picture();
  for (int column = 0; column < 6; ++column) {
    for (int row = 0; row < 3; ++row)
      EXPECT_EQ(Pixel(picture, CellPoint(row, column, 1, 1)) == yellow, column == 2) << row << ", " << column;
    EXPECT_EQ(Pixel(picture, HeaderPoint(column, 1, 1)) == yellow, column == 2) << "header " << column;
  }
  // Past the messages' end on the right, nothing.
  EXPECT_NE(Pixel(picture, CellPoint(0, 5, 1, 1) + QPoint(Grid->columnWidth(0) + 3, 0)), yellow);

  // Another colour, red in the lowest byte.
  Model.SetHighlightColor(0x00FF8000);
  picture = Picture();
  EXPECT_EQ(Pixel(picture, CellPoint(1, 2, 1, 1)), QColor(0x00, 0x80, 0xFF));
  EXPECT_EQ(Pixel(picture, HeaderPoint(2, 1, 1)), QColor(0x00, 0x80, 0xFF));
  EXPECT_NE(Pixel(picture, CellPoint(1, 3, 1, 1)), QColor(0x00, 0x80, 0xFF));

  // Cleared: gone everywhere.
  Model.ClearHighlights();
  picture = Picture();
  EXPECT_NE(Pixel(picture, CellPoint(1, 2, 1, 1)), QColor(0x00, 0x80, 0xFF));
  EXPECT_NE(Pixel(picture, HeaderPoint(2, 1, 1)), QColor(0x00, 0x80, 0xFF));
}

TEST_F(SysExGridView, EachKindOfGridLineIsSwitchedOnItsOwn)
{
  AddMessages(3, 6);
  Show();
  // With no selection, a pixel is either a grid line or background.
  Grid->selectionModel()->clear();
  const struct {
    bool FixedVert, FixedHorz, Vert, Horz;
  } cases[] = {
    {true, true, true, true},    {false, false, false, false}, {true, false, false, false},
    {false, true, false, false}, {false, false, true, false},  {false, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "fixed vert " << c.FixedVert << " fixed horz " << c.FixedHorz << " vert "
                                    << c.Vert << " horz " << c.Horz);
    Grid->SetGridLines(c.FixedVert, c.FixedHorz, c.Vert, c.Horz);
    const QImage picture = Picture();
    const QColor line = Grid->GridLineColor();
    // Midway along each edge, away from the text in the top-left corner.
    EXPECT_EQ(Pixel(picture, CellPoint(1, 1, -1, -4)) == line, c.Vert) << "cell right edge";
    EXPECT_EQ(Pixel(picture, CellPoint(1, 1, 1, -1)) == line, c.Horz) << "cell bottom edge";
    EXPECT_EQ(Pixel(picture, HeaderPoint(1, -1, -4)) == line, c.FixedVert) << "header right edge";
    EXPECT_EQ(Pixel(picture, HeaderPoint(1, 1, -1)) == line, c.FixedHorz) << "header bottom edge";
    // The last pixel of the number sub-column is the divider to the length sub-column, and it
    // counts as a fixed vertical line.
    EXPECT_EQ(Pixel(picture, RowHeaderPoint(1, Grid->NumberColumnWidth() - 1, -4)) == line, c.FixedVert)
      << "between number and length";
    EXPECT_EQ(Pixel(picture, RowHeaderPoint(1, 1, -1)) == line, c.FixedHorz) << "row header bottom edge";
  }
  EXPECT_FALSE(Grid->showGrid());
}

TEST_F(SysExGridView, ARightPressOnAByteColumnReportsItsPosition)
{
  QSignalSpy clicked(Grid.get(), &TMidiSysExGrid::ColumnRightClicked);
  Show();
  // Empty list: ignored.
  QTest::mousePress(Grid->viewport(), Qt::RightButton, {}, Grid->visualRect(Model.index(0, 0)).center());
  EXPECT_TRUE(clicked.isEmpty());

  AddMessages(4, 8);
  // A current cell is set first, to check that the right press does not move it.
  Grid->setCurrentIndex(Model.index(0, 0));
  QTest::mousePress(Grid->viewport(), Qt::RightButton, {}, Grid->visualRect(Model.index(2, 5)).center());
  QHeaderView* header = Grid->horizontalHeader();
  // The press is 2 pixels into section 3, at half the header's height.
  QTest::mousePress(header->viewport(), Qt::RightButton, {},
                    QPoint(header->sectionViewportPosition(3) + 2, header->height() / 2));
  // The fixed columns of the vertical header: ignored.
  QTest::mousePress(Grid->verticalHeader()->viewport(), Qt::RightButton, {}, QPoint(3, 3));
  // Two signals are expected: position 5 from the cell and position 3 from the header.
  ASSERT_EQ(clicked.size(), 2);
  EXPECT_EQ(clicked[0][0].toInt(), 5);
  EXPECT_EQ(clicked[1][0].toInt(), 3);
  // The press marks a column; the current cell stays.
  EXPECT_EQ(Grid->currentIndex(), Model.index(0, 0));
  // The grid leaves the toggle to the receiver.
  EXPECT_FALSE(Model.AnyHighlighted());
}

TEST_F(SysExGridView, SelectionHelpersGiveTheSelectionRectangle)
{
  int top = -1, bottom = -1, left = -1, right = -1;
  Show();
  // Empty list: no rows, whatever is current.
  Grid->setCurrentIndex(Model.index(0, 0));
  // On an empty list the placeholder row counts as no row, even when it is current.
  EXPECT_FALSE(Grid->SelectedRows(top, bottom));
  EXPECT_FALSE(Grid->SelectedColumns(left, right));
  Grid->selectionModel()->clearSelection();
  Grid->SelectAllMessages();
  EXPECT_FALSE(Grid->selectionModel()->hasSelection());

  AddMessages(5, 8);
  // A range of cells dragged from row 1 column 2 to row 3 column 4.
  QTest::mouseClick(Grid->viewport(), Qt::LeftButton, {}, Grid->visualRect(Model.index(1, 2)).center());
  QTest::mouseClick(Grid->viewport(), Qt::LeftButton, Qt::ShiftModifier, Grid->visualRect(Model.index(3, 4)).center());
  ASSERT_TRUE(Grid->SelectedRows(top, bottom));
  ASSERT_TRUE(Grid->SelectedColumns(left, right));
  EXPECT_EQ(std::make_pair(top, bottom), std::make_pair(1, 3));
  EXPECT_EQ(std::make_pair(left, right), std::make_pair(2, 4));

  // Rows 2..4 keeping the columns, current row 4.
  Grid->SelectRows(2, 4, 4);
  ASSERT_TRUE(Grid->SelectedRows(top, bottom));
  ASSERT_TRUE(Grid->SelectedColumns(left, right));
  EXPECT_EQ(std::make_pair(top, bottom), std::make_pair(2, 4));
  EXPECT_EQ(std::make_pair(left, right), std::make_pair(2, 4));
  EXPECT_EQ(Grid->currentIndex().row(), 4);
  // Clamped to the list.
  Grid->SelectRows(3, 99, 99);
  ASSERT_TRUE(Grid->SelectedRows(top, bottom));
  EXPECT_EQ(std::make_pair(top, bottom), std::make_pair(3, 4));
  EXPECT_EQ(Grid->currentIndex().row(), 4);

  Grid->SelectAllMessages();
  ASSERT_TRUE(Grid->SelectedRows(top, bottom));
  ASSERT_TRUE(Grid->SelectedColumns(left, right));
  EXPECT_EQ(std::make_pair(top, bottom), std::make_pair(0, 4));
  // The columns reach 7 because the longest message has 8 bytes.
  EXPECT_EQ(std::make_pair(left, right), std::make_pair(0, 7));

  // A click on a byte position selects nothing: it would take every message.
  QHeaderView* header = Grid->horizontalHeader();
  // A click 2 pixels into section 3 must leave the full selection from SelectAllMessages as it
  // was.
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(3) + 2, 3));
  ASSERT_TRUE(Grid->SelectedColumns(left, right));
  EXPECT_EQ(std::make_pair(left, right), std::make_pair(0, 7));

  // No selection: the current cell.
  Grid->selectionModel()->clearSelection();
  // NoUpdate makes the cell current without selecting it, so the helpers fall back to the current
  // cell.
  Grid->selectionModel()->setCurrentIndex(Model.index(2, 6), QItemSelectionModel::NoUpdate);
  ASSERT_TRUE(Grid->SelectedRows(top, bottom));
  EXPECT_EQ(std::make_pair(top, bottom), std::make_pair(2, 2));

  // Row select: a click takes the whole row, and SelectRows all columns.
  Grid->SetRowSelect(true);
  EXPECT_TRUE(Grid->RowSelect());
  QTest::mouseClick(Grid->viewport(), Qt::LeftButton, {}, Grid->visualRect(Model.index(1, 3)).center());
  ASSERT_TRUE(Grid->SelectedColumns(left, right));
  EXPECT_EQ(std::make_pair(left, right), std::make_pair(0, 7));
  Grid->SelectRows(0, 2, 0);
  ASSERT_TRUE(Grid->SelectedColumns(left, right));
  EXPECT_EQ(std::make_pair(left, right), std::make_pair(0, 7));
  ASSERT_TRUE(Grid->SelectedRows(top, bottom));
  EXPECT_EQ(std::make_pair(top, bottom), std::make_pair(0, 2));
}

TEST_F(SysExGridView, TheKeyboardMovesTheCurrentCell)
{
  AddMessages(200, 8);
  Show();
  Grid->setFocus();
  Grid->setCurrentIndex(Model.index(0, 0));
  QTest::keyClick(Grid.get(), Qt::Key_Right);
  QTest::keyClick(Grid.get(), Qt::Key_Down);
  EXPECT_EQ(Grid->currentIndex(), Model.index(1, 1));
  // PageDown moves by a page. The check asks only for more than 5 rows, so it does not depend on
  // the page height.
  QTest::keyClick(Grid.get(), Qt::Key_PageDown);
  EXPECT_GT(Grid->currentIndex().row(), 5);
  // The view follows at the next turn of the event loop.
  QCoreApplication::processEvents();
  EXPECT_GT(Grid->verticalScrollBar()->value(), 0);
  // Ctrl+End goes to the last of the 200 rows, index 199.
  QTest::keyClick(Grid.get(), Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(Grid->currentIndex().row(), 199);
}

TEST_F(SysExGridView, WhatIsOnScreenAfterRecordingIsWhatAFullPaintShows)
{
  // The screen (the window's backing store) is built from partial updates: appended rows, the
  // scroll to each, selection and highlight changes. It must match a paint of everything.
  AddMessages(5, 8);
  Show();
  for (int i = 0; i < 60; ++i) {
    // Lengths cycle from 6 to 10 and fills start at 0x20, so the columns grow while rows are being
    // appended.
    const TDynamicByteArray message = Message(size_t(6 + i % 5), uint8_t(0x20 + i));
    Model.AppendMessage(message.data(), message.size());
    // The new last row is selected and made current, as it is while recording, which makes the
    // view scroll.
    Grid->SelectRows(Model.MessageCount() - 1, Model.MessageCount() - 1, Model.MessageCount() - 1);
    // Every seventh message toggles position i % 6: for example position 0 at i = 0, 1 at i = 7
    // and 2 at i = 14.
    if (i % 7 == 0)
      Model.ToggleHighlight(i % 6);
    QCoreApplication::processEvents();
  }
  // The check requires that scrolling happened, so the partial updates include scrolls.
  ASSERT_GT(Grid->verticalScrollBar()->value(), 0);
  // grabWindow reads what is on the screen, while grab paints the whole widget again. Both images
  // are converted to RGB32 so their pixels compare directly.
  const QImage onScreen = Grid->screen()->grabWindow(Grid->winId()).toImage().convertToFormat(QImage::Format_RGB32);
  const QImage painted = Grid->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(onScreen.isNull());
  ASSERT_EQ(onScreen.size(), painted.size());
  // Only the viewport is compared, so the headers are left out.
  const QRect cells = QRect(Grid->viewport()->mapTo(Grid.get(), QPoint(0, 0)), Grid->viewport()->size());
  EXPECT_EQ(onScreen.copy(cells), painted.copy(cells));
}

TEST_F(SysExGridView, ANewCurrentRowIsScrolledIntoViewOncePerEventLoopTurn)
{
  AddMessages(10, 8);
  Show();
  // Recording: each message becomes current as it arrives.
  for (int i = 0; i < 490; ++i) {
    Model.AppendMessage(Message(8).data(), 8);
    Grid->setCurrentIndex(Model.index(Model.MessageCount() - 1, 0));
  }
  // No scroll happens inside the loop. All 490 current-row changes wait for the event loop.
  EXPECT_EQ(Grid->verticalScrollBar()->value(), 0);
  // A single turn of the event loop must bring row 499 fully into view and move row 0 out of it.
  QCoreApplication::processEvents();
  const QRect shown = Grid->viewport()->rect();
  EXPECT_TRUE(shown.contains(Grid->visualRect(Model.index(499, 0)))) << Grid->verticalScrollBar()->value();
  EXPECT_FALSE(shown.intersects(Grid->visualRect(Model.index(0, 0))));
}

} // namespace
} // namespace kelvaro
