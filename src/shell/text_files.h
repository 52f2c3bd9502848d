#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

namespace kelvaro {

enum TEndOfLine { eolDos, eolMac, eolUnix }; // CR LF, CR, LF

// Windows-1252, the code page of text files written on Windows without a byte-order mark.
// The five bytes 1252 leaves undefined (81 8D 8F 90 9D) decode to U+0081 etc. and encode
// back; a character 1252 cannot encode becomes '?'.
QString AnsiToString(const QByteArray& ABytes);
QByteArray StringToAnsi(const QString& AStr);

// Reads a text file line by line. A file that starts with the UTF-8 byte-order mark is
// UTF-8, any other is Windows-1252. Lines end at CR LF, LF or CR.
class TTextFileReader {
public:
  explicit TTextFileReader(const QString& AFileName); // EInOutError when it cannot be opened
  TTextFileReader(const TTextFileReader&) = delete;
  TTextFileReader& operator=(const TTextFileReader&) = delete;

  bool EndOfFile();
  QString ReadLine(); // the next line without its line end; empty at the end of the file
  void ReadStrings(QStringList& AStrings); // clears the list, then appends every remaining line

  bool UTF8() const { return FUTF8; }
  const QString& FileName() const { return FFileName; }

private:
  // Appends the next chunk, dropping what was already read; false at the end of the file.
  // EInOutError on a read failure.
  bool FillBufferAppend();

  QString FFileName;
  QFile FFile;
  bool FUTF8 = false;
  QByteArray FBuffer;
  qsizetype FBufferPos = 0;
};

// Where a writer puts a file's bytes. A regular file, or a name that does not exist yet, is
// written to a temporary file in the same folder that replaces it only on Commit, so a failure
// leaves the old file as it was. What a rename cannot replace is written directly: a FIFO, a
// terminal or another device, and "/dev/stdout", the program's own standard output whatever
// it is connected to. Errors name the file and the system's cause ("No space left on device").
class TOutputFile {
public:
  // EInOutError "Cannot create file ..." when it cannot be opened.
  explicit TOutputFile(const QString& AFileName);
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;
  // Without Commit the temporary file is removed; a direct target keeps what reached it.
  ~TOutputFile();

  // Buffered; EInOutError "Cannot write file ..." on failure.
  void Write(const void* AData, qint64 ACount);
  void Write(const QByteArray& ABytes) { Write(ABytes.constData(), ABytes.size()); }
  // Puts the file in place (or flushes a direct target); EInOutError on failure.
  void Commit();
  // Drops the temporary file; nothing to undo for a direct target.
  void Cancel();

  bool Direct() const { return FTempPath.isEmpty(); }
  const QString& FileName() const { return FFileName; }

private:
  void WriteAll(const char* AData, qint64 ACount);
  void Flush();
  [[noreturn]] void Fail(const char* AWhat, int AErrorCode);
  void CloseHandle();

  QString FFileName;
  QByteArray FTargetPath; // the file a temporary file replaces; symbolic links resolved
  QByteArray FTempPath;   // empty: written directly
  int FHandle = -1;
  bool FOwnsHandle = true;
  bool FFinished = false;
  QByteArray FBuffer;
};

// Writes a text file through a TOutputFile: a regular file is replaced only when complete.
// Close() commits and reports failures. Without Close() the destructor commits, unless it
// runs because an exception is passing: then the old file stays as it was.
class TTextFileWriter {
public:
  // EInOutError when the file cannot be created.
  TTextFileWriter(const QString& AFileName, bool AUTF8, TEndOfLine AEndOfLine);
  TTextFileWriter(const TTextFileWriter&) = delete;
  TTextFileWriter& operator=(const TTextFileWriter&) = delete;
  // Cannot report a failing commit; call Close() to learn about it. The old file then stays.
  ~TTextFileWriter();

  void WriteLine(const QString& AStr);              // EInOutError on a write failure
  void WriteStrings(const QStringList& AStrings);   // one WriteLine per string
  void Close();                                     // commits; EInOutError on failure

  bool UTF8() const { return FUTF8; }
  const QByteArray& EndOfLineStr() const { return FEndOfLineStr; }

private:
  void Write(const QByteArray& ABytes);

  QString FFileName;
  TOutputFile FFile;
  bool FUTF8;
  QByteArray FEndOfLineStr;
  bool FClosed = false;
  int FUncaughtExceptions; // at construction, to tell unwinding from a normal end
};

} // namespace kelvaro
