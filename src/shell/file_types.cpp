/*
 * Keeps a fixed table of the program's file types, indexed by TFileType, and turns records into
 * dialog filter strings in two forms: the "|"-joined form and Qt's ";;" form. It also strips
 * extensions and folders from paths. It converts a text file of hex bytes into a binary file,
 * writing through a TOutputFile that is committed only after every line has been read.
 */
#include "shell/file_types.h"

#include "shell/conversions.h"
#include "shell/errors.h"
#include "shell/text_files.h"

#include <QStringList>
#include <array>

namespace kelvaro {

namespace {

const std::array<TFileTypeRec, FileTypeCount>& FileTypeTable()
{
  // The rows must stay in TFileType order, because FileTypeRecord indexes the table by the enum
  // value. The "*" of Any file becomes the pattern "*.*".
  static const std::array<TFileTypeRec, FileTypeCount> table = {{
    {QStringLiteral("*"), QStringLiteral("Any file")},
    {QStringLiteral("bin"), QStringLiteral("Binary file")},
    {QStringLiteral("bmp"), QStringLiteral("Bitmap file")},
    {QStringLiteral("dsk"), QStringLiteral("Desktop file")},
    {QStringLiteral("mid"), QStringLiteral("Standard MIDI file")},
    {QStringLiteral("stp"), QStringLiteral("Setup file")},
    {QStringLiteral("syx"), QStringLiteral("MIDI SysEx file")},
    {QStringLiteral("txt"), QStringLiteral("Text file")},
  }};
  return table;
}

QStringList Patterns(const TFileTypeRec& ARecord)
{
  QStringList patterns;
  // For a record with "mid;midi" this gives "*.mid" and "*.midi".
  for (const QString& extension : ARecord.BareExtensions.split(QLatin1Char(';')))
    patterns << QStringLiteral("*.") + extension;
  return patterns;
}

void CheckLastIndex(std::span<const TFileTypeRec> ARecords, int ALastIndex)
{
  if (ALastIndex < 0 || static_cast<size_t>(ALastIndex) >= ARecords.size())
    throw EBug(QStringLiteral("File type index out of range"));
}

qsizetype ExtensionDot(const QString& APath)
{
  const qsizetype dot = APath.lastIndexOf(QLatin1Char('.'));
  // A dot counts only after the last slash. "a/b.txt" gives 3, while "dir.v2/readme" gives -1 and
  // so has no extension.
  return dot > APath.lastIndexOf(QLatin1Char('/')) ? dot : -1;
}

} // namespace

const TFileTypeRec& FileTypeRecord(TFileType AType)
{
  // at() throws std::out_of_range for a value outside the table rather than reading past it.
  return FileTypeTable().at(static_cast<size_t>(AType));
}

QString DefaultExtension(const TFileTypeRec& ARecord)
{
  return TextBeforeChar(QLatin1Char(';'), ARecord.BareExtensions);
}

QString FileTypeFilter(const TFileTypeRec& ARecord)
{
  const QString patterns = Patterns(ARecord).join(QLatin1Char(';'));
  return ARecord.Description + QStringLiteral(" (") + patterns + QStringLiteral(")|") + patterns;
}

QString FileTypeFilters(std::span<const TFileTypeRec> ARecords, int ALastIndex)
{
  CheckLastIndex(ARecords, ALastIndex);
  QStringList filters;
  // Covers records 0..ALastIndex inclusive; CheckLastIndex has already ensured that every such
  // index lies in ARecords.
  for (int i = 0; i <= ALastIndex; ++i)
    filters << FileTypeFilter(ARecords[i]);
  return filters.join(QLatin1Char('|'));
}

QString QtFileDialogFilters(std::span<const TFileTypeRec> ARecords, int ALastIndex)
{
  CheckLastIndex(ARecords, ALastIndex);
  QStringList filters;
  for (int i = 0; i <= ALastIndex; ++i) {
    QStringList patterns = Patterns(ARecords[i]);
    // The Any file pattern "*.*" becomes "*", giving "Any file (*)".
    patterns.replaceInStrings(QStringLiteral("*.*"), QStringLiteral("*"));
    filters << ARecords[i].Description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  return filters.join(QStringLiteral(";;"));
}

QString FileNameWithoutExt(const QString& APath)
{
  const QString path = PathWithoutExt(APath);
  // Without a slash, lastIndexOf gives -1, so mid(0) keeps the whole name.
  return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString PathWithoutExt(const QString& APath)
{
  const qsizetype dot = ExtensionDot(APath);
  return dot < 0 ? APath : APath.left(dot);
}

void HexTextFileToBinaryFile(const QString& ATextFileName, const QString& ABinaryFileName)
{
  TTextFileReader reader(ATextFileName);
  // Nothing replaces the binary file before the whole text has been read without fault; an
  // uncommitted output file drops its temporary file.
  TOutputFile binary(ABinaryFileName);
  // Each line becomes one Write of its bytes. A blank line writes nothing, because split drops
  // empty pieces.
  while (!reader.EndOfFile()) {
    QByteArray bytes;
    for (const QString& piece : reader.ReadLine().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
      uint8_t value = 0;
      int errorPos = 0;
      // HexToByte reports a bad piece through a nonzero errorPos. The whole conversion then stops
      // before the binary file is committed.
      HexToByte(piece, value, errorPos);
      if (errorPos != 0)
        throw EError(QStringLiteral("Invalid data in ") + ATextFileName);
      bytes.append(static_cast<char>(value));
    }
    binary.Write(bytes);
  }
  binary.Commit();
}

} // namespace kelvaro
