/*
 * Checks the file-type table and the helpers built on it. Each TFileType indexes a record of bare
 * extensions and a description, from which filter strings in two syntaxes and default extensions
 * are made, and the path helpers strip extensions. The HexTextFile fixture writes and reads files
 * in a temporary folder to test HexTextFileToBinaryFile. That function turns blank-separated hex
 * bytes into a binary file, and on bad input it must leave an existing target as it was.
 */
#include "shell/file_types.h"

#include "shell/errors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

using namespace kelvaro;

TEST(FileTypes, TableInItsOrder)
{
  struct Row {
    TFileType Type;
    const char* BareExtensions;
    const char* Description;
  };
  const Row rows[] = {
    {ftAny, "*", "Any file"},          {ftBinary, "bin", "Binary file"},
    {ftBitmap, "bmp", "Bitmap file"},  {ftDesktop, "dsk", "Desktop file"},
    {ftMidi, "mid", "Standard MIDI file"}, {ftSetup, "stp", "Setup file"},
    {ftSysEx, "syx", "MIDI SysEx file"}, {ftText, "txt", "Text file"},
  };
  // The enum values must run from 0 to FileTypeCount-1 in exactly this order, since each row's
  // position is compared with its Type.
  ASSERT_EQ(std::size(rows), size_t(FileTypeCount));
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(rows[i].Type, int(i));
    EXPECT_EQ(FileTypeRecord(rows[i].Type).BareExtensions, QString::fromLatin1(rows[i].BareExtensions));
    EXPECT_EQ(FileTypeRecord(rows[i].Type).Description, QString::fromLatin1(rows[i].Description));
  }
}

TEST(FileTypes, Filters)
{
  // The pipe form is the description, the patterns in brackets, a bar, then the same patterns
  // again. Several extensions in one record are split at ';', and each gets "*." in front.
  EXPECT_EQ(FileTypeFilter(FileTypeRecord(ftSetup)), QStringLiteral("Setup file (*.stp)|*.stp"));
  const std::vector<TFileTypeRec> records{FileTypeRecord(ftText), FileTypeRecord(ftAny)};
  // The second argument is the index of the last record included: 1 takes both, 0 takes only the
  // first, and 2 or -1 is a bug.
  EXPECT_EQ(FileTypeFilters(records, 1), QStringLiteral("Text file (*.txt)|*.txt|Any file (*.*)|*.*"));
  EXPECT_EQ(FileTypeFilters(records, 0), QStringLiteral("Text file (*.txt)|*.txt"));
  EXPECT_EQ(DefaultExtension(records[0]), QStringLiteral("txt"));

  const TFileTypeRec several{QStringLiteral("mid;midi;kar"), QStringLiteral("MIDI")};
  // The default extension is the first one in the list.
  EXPECT_EQ(DefaultExtension(several), QStringLiteral("mid"));
  EXPECT_EQ(FileTypeFilter(several), QStringLiteral("MIDI (*.mid;*.midi;*.kar)|*.mid;*.midi;*.kar"));

  EXPECT_THROW(FileTypeFilters(records, 2), EBug);
  EXPECT_THROW(FileTypeFilters(records, -1), EBug);
}

TEST(FileTypes, QtFileDialogFilters)
{
  const std::vector<TFileTypeRec> records{FileTypeRecord(ftSysEx), TFileTypeRec{QStringLiteral("mid;midi"), QStringLiteral("MIDI")},
                                          FileTypeRecord(ftAny)};
  // Qt's form separates filters with ";;" and patterns with blanks, and the "*" extension becomes
  // "*" rather than "*.*".
  EXPECT_EQ(QtFileDialogFilters(records, 2), QStringLiteral("MIDI SysEx file (*.syx);;MIDI (*.mid *.midi);;Any file (*)"));
  EXPECT_EQ(QtFileDialogFilters(records, 0), QStringLiteral("MIDI SysEx file (*.syx)"));
}

TEST(FileTypes, NamesWithoutExtension)
{
  struct Case {
    const char* Path;
    const char* PathWithoutExt;
    const char* FileNameWithoutExt;
  };
  // Only a dot after the last slash counts: a dot in a folder name is ignored, a trailing dot is
  // removed, and an empty path stays empty.
  const Case cases[] = {
    {"/home/u/Setup.stp", "/home/u/Setup", "Setup"},
    {"/home/u/a.b.txt", "/home/u/a.b", "a.b"},
    {"/home/u.d/noext", "/home/u.d/noext", "noext"},
    {"relative/file.", "relative/file", "file"},
    {"plain.syx", "plain", "plain"},
    {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PathWithoutExt(QString::fromLatin1(c.Path)), QString::fromLatin1(c.PathWithoutExt)) << c.Path;
    EXPECT_EQ(FileNameWithoutExt(QString::fromLatin1(c.Path)), QString::fromLatin1(c.FileNameWithoutExt)) << c.Path;
  }
}

namespace {

class HexTextFile : public ::testing::Test {
protected:
  // Returns the full path. The file is closed and flushed when the QFile goes out of scope.
  QString Write(const QString& AName, const QByteArray& ABytes) const
  {
    QFile file(FDir.filePath(AName));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ABytes);
    return file.fileName();
  }
  QByteArray Read(const QString& AName) const
  {
    QFile file(FDir.filePath(AName));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
  }
  QTemporaryDir FDir;
};

} // namespace

TEST_F(HexTextFile, BytesOfEveryLineInOrder)
{
  // UTF-8 text with a mark, blank runs, an empty line and a lower-case digit.
  const QString text = Write(QStringLiteral("in.txt"), "\xEF\xBB\xBF" "F0 41  10\r\n\r\n  42 12 f7 \n7\n");
  const QString binary = FDir.filePath(QStringLiteral("out.bin"));
  // Blank runs, CRLF or LF line ends and empty lines only separate pieces, and the single digit 7
  // is read as 0x07.
  HexTextFileToBinaryFile(text, binary);
  EXPECT_EQ(Read(QStringLiteral("out.bin")), QByteArray("\xF0\x41\x10\x42\x12\xF7\x07", 7));

  Write(QStringLiteral("empty.txt"), "");
  HexTextFileToBinaryFile(FDir.filePath(QStringLiteral("empty.txt")), binary);
  // An empty text gives an empty binary file, which replaces the seven bytes written before.
  EXPECT_EQ(Read(QStringLiteral("out.bin")), QByteArray()) << "an existing binary file is replaced";
}

TEST_F(HexTextFile, BadPieceLeavesTheBinaryFileUntouched)
{
  const QByteArray old("\x01\x02\x03", 3);
  const char* const badTexts[] = {
    "F0 41\r\nF7 100\r\n", // above 255
    "F0 4G",               // not hexadecimal
    "F0\t41",              // a tab is no blank
    "F0 41,",
  };
  // Each bad text must raise EError naming the text file, and old.bin must still hold its three
  // bytes.
  for (const char* bad : badTexts) {
    const QString text = Write(QStringLiteral("bad.txt"), bad);
    Write(QStringLiteral("old.bin"), old);
    try {
      HexTextFileToBinaryFile(text, FDir.filePath(QStringLiteral("old.bin")));
      ADD_FAILURE() << "accepted " << bad;
    } catch (const EError& e) {
      EXPECT_EQ(e.Message(), QStringLiteral("Error: Invalid data in ") + text);
    }
    EXPECT_EQ(Read(QStringLiteral("old.bin")), old) << bad;
  }
  // After the failed conversions, only bad.txt and old.bin may remain in the folder.
  EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files), (QStringList{QStringLiteral("bad.txt"), QStringLiteral("old.bin")}))
    << "temporary file left";

  const QString newBinary = FDir.filePath(QStringLiteral("new.bin"));
  // With no existing target, neither a bad text nor a missing source may leave a new file. A
  // missing source raises EInOutError instead of the data error.
  EXPECT_THROW(HexTextFileToBinaryFile(Write(QStringLiteral("bad.txt"), "F0 4G"), newBinary), EError);
  EXPECT_FALSE(QFile::exists(newBinary));
  EXPECT_THROW(HexTextFileToBinaryFile(FDir.filePath(QStringLiteral("missing.txt")), newBinary), EInOutError);
  EXPECT_FALSE(QFile::exists(newBinary));
}
