#pragma once

#include <QString>
#include <span>

namespace kelvaro {

struct TFileTypeRec {
  QString BareExtensions; // one or more extensions without dot, separated by ";"
  QString Description;
};

// The program's file types, in the order of its table.
enum TFileType { ftAny, ftBinary, ftBitmap, ftDesktop, ftMidi, ftSetup, ftSysEx, ftText };
constexpr int FileTypeCount = ftText + 1;

const TFileTypeRec& FileTypeRecord(TFileType AType);

QString DefaultExtension(const TFileTypeRec& ARecord); // the first bare extension
// "Setup file (*.stp)|*.stp"
QString FileTypeFilter(const TFileTypeRec& ARecord);
// The filters of ARecords[0..ALastIndex] joined by "|". EBug when ALastIndex is not an index
// of ARecords.
QString FileTypeFilters(std::span<const TFileTypeRec> ARecords, int ALastIndex);
// The same records as Qt file dialogs take them: "Setup file (*.stp);;Any file (*)". Qt wants
// the patterns separated by blanks, and "*.*" there would miss files without a dot.
QString QtFileDialogFilters(std::span<const TFileTypeRec> ARecords, int ALastIndex);

QString FileNameWithoutExt(const QString& APath); // no folder, no extension
QString PathWithoutExt(const QString& APath);

// Each line of the text file holds hexadecimal bytes separated by blanks. EError "Invalid data
// in " + text file name on any other piece; the binary file is then left as it was.
void HexTextFileToBinaryFile(const QString& ATextFileName, const QString& ABinaryFileName);

} // namespace kelvaro
