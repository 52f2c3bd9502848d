/*
 * Reads and writes text files either as UTF-8 with a byte order mark or as single-byte
 * Windows-1252, and writes any file through TOutputFile. TTextFileReader fills a buffer in 64 KiB
 * chunks, checks for the mark once when opening, and splits lines at CR, LF or CR LF. For a
 * regular or new file, TOutputFile buffers writes into a uniquely named temporary file next to the
 * target; Commit syncs it and renames it over the target, while Cancel deletes it. FIFOs, devices
 * and standard output are written directly. TTextFileWriter adds encoding and line ends, and on
 * destruction commits unless an exception is unwinding.
 */
#include "shell/text_files.h"

#include "shell/errors.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <array>
#include <cerrno>
#include <cstring>
#include <exception>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvaro {

namespace {

// Bytes 80..9F of Windows-1252. The undefined ones map to the C1 control of the same value.
constexpr std::array<char16_t, 32> ansi80To9F = {
  0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80..87
  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88..8F
  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90..97
  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98..9F
};

constexpr qsizetype readChunkSize = 64 * 1024;
constexpr qsizetype writeBufferSize = 64 * 1024;
const QByteArray utf8Bom("\xEF\xBB\xBF", 3);

// Code points below 0x80 and from 0xA0 to 0xFF map to the same byte; others are searched in the
// table, and anything not found becomes '?'. For example, 0xE9 is written as byte 0xE9.
char AnsiByteOf(char32_t ACodePoint)
{
  if (ACodePoint < 0x80 || (ACodePoint >= 0xA0 && ACodePoint <= 0xFF))
    return static_cast<char>(ACodePoint);
  for (size_t i = 0; i < ansi80To9F.size(); ++i)
    if (ansi80To9F[i] == ACodePoint)
      return static_cast<char>(0x80 + i);
  return '?';
}

} // namespace

QString AnsiToString(const QByteArray& ABytes)
{
  // There is one character per byte, so the result is sized up front and filled through the raw
  // pointer.
  QString result(ABytes.size(), Qt::Uninitialized);
  QChar* out = result.data();
  for (const char c : ABytes) {
    const auto byte = static_cast<uint8_t>(c);
    *out++ = (byte >= 0x80 && byte <= 0x9F) ? QChar(ansi80To9F[byte - 0x80]) : QChar(byte);
  }
  return result;
}

QByteArray StringToAnsi(const QString& AStr)
{
  QByteArray result;
  result.reserve(AStr.size());
  // By code point, so a character outside the basic plane becomes one '?', not two.
  for (const char32_t codePoint : AStr.toUcs4())
    result.append(AnsiByteOf(codePoint));
  return result;
}

// --- TTextFileReader ---

TTextFileReader::TTextFileReader(const QString& AFileName) : FFileName(AFileName), FFile(AFileName)
{
  if (!FFile.open(QIODevice::ReadOnly))
    throw EInOutError(QStringLiteral("Cannot open file \"%1\" for reading. %2").arg(AFileName, FFile.errorString()));
  // Reads until at least three bytes are buffered or the file ends, since a short first chunk
  // could split the mark.
  while (FBuffer.size() < utf8Bom.size() && FillBufferAppend())
    ;
  if (FBuffer.startsWith(utf8Bom)) {
    // The mark is skipped rather than returned in the first line; without it, the whole file is
    // decoded as Windows-1252.
    FUTF8 = true;
    FBufferPos = utf8Bom.size();
  }
}

// Drops the consumed bytes before appending, so the buffer holds at most the unread rest plus one
// chunk. An empty read means end of file unless the device reports an error.
bool TTextFileReader::FillBufferAppend()
{
  const QByteArray chunk = FFile.read(readChunkSize);
  if (chunk.isEmpty()) {
    if (FFile.error() != QFileDevice::NoError)
      throw EInOutError(QStringLiteral("Cannot read file \"%1\". %2").arg(FFileName, FFile.errorString()));
    return false;
  }
  FBuffer.remove(0, FBufferPos);
  FBufferPos = 0;
  FBuffer.append(chunk);
  return true;
}

bool TTextFileReader::EndOfFile()
{
  // This may refill the buffer, which also resets FBufferPos to 0.
  return FBufferPos >= FBuffer.size() && !FillBufferAppend();
}

QString TTextFileReader::ReadLine()
{
  QByteArray line;
  while (!EndOfFile()) {
    qsizetype end = FBufferPos;
    while (end < FBuffer.size() && FBuffer[end] != '\r' && FBuffer[end] != '\n')
      ++end;
    line.append(FBuffer.constData() + FBufferPos, end - FBufferPos);
    FBufferPos = end;
    // No line end is in the buffer yet, so the loop refills and keeps appending; a line can span
    // chunks, and at end of file the partial last line is returned.
    if (end == FBuffer.size())
      continue;
    const char lineEnd = FBuffer[FBufferPos++];
    // CR LF is one line end even when the chunk boundary falls between the two.
    if (lineEnd == '\r' && !EndOfFile() && FBuffer[FBufferPos] == '\n')
      ++FBufferPos;
    break;
  }
  // Decoding waits until the whole line is collected, so a UTF-8 sequence split across chunks
  // still decodes correctly.
  return FUTF8 ? QString::fromUtf8(line) : AnsiToString(line);
}

// End of file is checked before each line, so a trailing line end adds no empty last line:
// "a\nb\n" gives two lines.
void TTextFileReader::ReadStrings(QStringList& AStrings)
{
  AStrings.clear();
  while (!EndOfFile())
    AStrings.append(ReadLine());
}

// --- TOutputFile ---

TOutputFile::TOutputFile(const QString& AFileName) : FFileName(AFileName)
{
  FBuffer.reserve(writeBufferSize);
  // Standard output is written directly and is never closed by this object.
  if (AFileName == QLatin1String("/dev/stdout")) {
    FHandle = STDOUT_FILENO;
    FOwnsHandle = false;
    return;
  }
  const QByteArray path = QFile::encodeName(AFileName);
  struct stat status {};
  const bool exists = ::stat(path.constData(), &status) == 0;
  // Fail throws, so a directory never reaches the open call.
  if (exists && S_ISDIR(status.st_mode))
    Fail("create", EISDIR);
  if (exists && !S_ISREG(status.st_mode)) {
    // A FIFO or a device: a rename would put a regular file in its place.
    do
      FHandle = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
    while (FHandle < 0 && errno == EINTR);
    if (FHandle < 0)
      Fail("create", errno);
    return;
  }

  // A symbolic link stays one: its target is what gets replaced.
  FTargetPath = exists ? QFile::encodeName(QFileInfo(AFileName).canonicalFilePath()) : path;
  // canonicalFilePath is empty when the link's target does not exist; the given path is then used
  // as the target.
  if (FTargetPath.isEmpty())
    FTargetPath = path;
  // Created with 0666 so the umask applies as to any new file; an existing file's mode is
  // copied on Commit.
  for (int attempt = 0; FHandle < 0; ++attempt) {
    // A random base-36 suffix is combined with O_EXCL; on a name clash it tries again, and EEXIST
    // on attempt 100 fails like any other error.
    FTempPath = FTargetPath + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".tmp";
    FHandle = ::open(FTempPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (FHandle < 0 && (errno != EEXIST || attempt == 100)) {
      const int error = errno;
      FTempPath.clear();
      FFinished = true;
      Fail("create", error);
    }
  }
}

TOutputFile::~TOutputFile()
{
  // An unfinished file is cancelled, which deletes any temporary file and keeps the target; a
  // direct target first receives its buffered bytes.
  if (!FFinished) {
    if (Direct()) {
      // Whatever was written belongs to the target already; a failure has no one to reach.
      try {
        Flush();
      } catch (...) {
      }
    }
    Cancel();
  }
}

// Always throws; the message names the action and the system's error text.
void TOutputFile::Fail(const char* AWhat, int AErrorCode)
{
  throw EInOutError(QStringLiteral("Cannot %1 file \"%2\". %3")
                      .arg(QLatin1String(AWhat), FFileName, QString::fromLocal8Bit(std::strerror(AErrorCode))));
}

void TOutputFile::WriteAll(const char* AData, qint64 ACount)
{
  while (ACount > 0) {
    // A full disk shows as a short write first; the next write names the cause.
    const ssize_t written = ::write(FHandle, AData, size_t(ACount));
    if (written < 0) {
      if (errno == EINTR)
        continue;
      Fail("write", errno);
    }
    AData += written;
    ACount -= written;
  }
}

void TOutputFile::Flush()
{
  // The buffer is swapped out before writing, so a failing write leaves it empty rather than
  // writing the same bytes twice.
  const QByteArray pending = std::exchange(FBuffer, QByteArray());
  FBuffer.reserve(writeBufferSize);
  WriteAll(pending.constData(), pending.size());
}

void TOutputFile::Write(const void* AData, qint64 ACount)
{
  if (FFinished)
    throw EBug(QStringLiteral("File written after closing: ") + FFileName);
  if (ACount <= 0)
    return;
  // Data that fits is only buffered. Otherwise the buffer is flushed first to keep the order, and
  // a block of 64 KiB or more goes straight to the handle. Example: 60 KiB buffered plus 10 KiB
  // flushes the 60 and buffers the 10.
  if (FBuffer.size() + ACount > writeBufferSize) {
    Flush();
    if (ACount >= writeBufferSize) {
      WriteAll(static_cast<const char*>(AData), ACount);
      return;
    }
  }
  FBuffer.append(static_cast<const char*>(AData), qsizetype(ACount));
}

void TOutputFile::CloseHandle()
{
  if (FHandle >= 0 && FOwnsHandle)
    ::close(FHandle);
  FHandle = -1;
}

void TOutputFile::Commit()
{
  if (FFinished)
    return;
  try {
    Flush();
    if (!Direct()) {
      struct stat status {};
      // The existing target's permission bits are copied to the temporary file before the rename;
      // a new target keeps its umask-based mode.
      if (::stat(FTargetPath.constData(), &status) == 0 && ::fchmod(FHandle, status.st_mode & 07777) != 0)
        Fail("write", errno);
      // EINVAL means the handle does not support syncing, so it is not treated as a failure.
      if (::fsync(FHandle) != 0 && errno != EINVAL)
        Fail("write", errno);
    }
    // Some file systems report a failed write only here.
    const int closed = FOwnsHandle && FHandle >= 0 ? ::close(FHandle) : 0;
    FHandle = -1;
    if (closed != 0 && errno != EINTR)
      Fail("write", errno);
    // rename replaces the target in one step, so readers see either the old file or the complete
    // new one.
    if (!Direct() && ::rename(FTempPath.constData(), FTargetPath.constData()) != 0)
      Fail("write", errno);
  } catch (...) {
    // Any failure deletes any temporary file and rethrows, leaving a renamed target untouched.
    Cancel();
    throw;
  }
  FTempPath.clear();
  FFinished = true;
}

void TOutputFile::Cancel()
{
  CloseHandle();
  if (!FTempPath.isEmpty())
    ::unlink(FTempPath.constData());
  FBuffer.clear();
  FFinished = true;
}

// --- TTextFileWriter ---

TTextFileWriter::TTextFileWriter(const QString& AFileName, bool AUTF8, TEndOfLine AEndOfLine)
  : FFileName(AFileName), FFile(AFileName), FUTF8(AUTF8), FUncaughtExceptions(std::uncaught_exceptions())
{
  switch (AEndOfLine) {
  case eolDos: FEndOfLineStr = QByteArrayLiteral("\r\n"); break;
  case eolMac: FEndOfLineStr = QByteArrayLiteral("\r"); break;
  case eolUnix: FEndOfLineStr = QByteArrayLiteral("\n"); break;
  }
  // The mark is written before any line.
  if (FUTF8)
    Write(utf8Bom);
}

TTextFileWriter::~TTextFileWriter()
{
  if (FClosed)
    return;
  // More uncaught exceptions than at construction means the writer is being destroyed during
  // unwinding, so the partial file is discarded. Otherwise it is committed, and a commit failure
  // is swallowed because a destructor cannot throw; call Close to see such failures.
  if (std::uncaught_exceptions() > FUncaughtExceptions) {
    FFile.Cancel();
  } else {
    try {
      FFile.Commit();
    } catch (...) {
    }
  }
}

void TTextFileWriter::Write(const QByteArray& ABytes)
{
  if (FClosed)
    throw EBug(QStringLiteral("Text file written after closing: ") + FFileName);
  FFile.Write(ABytes);
}

void TTextFileWriter::WriteLine(const QString& AStr)
{
  // Each line is encoded and joined with its line end before a single write; eolDos adds the two
  // bytes CR LF.
  Write((FUTF8 ? AStr.toUtf8() : StringToAnsi(AStr)) + FEndOfLineStr);
}

void TTextFileWriter::WriteStrings(const QStringList& AStrings)
{
  for (const QString& line : AStrings)
    WriteLine(line);
}

void TTextFileWriter::Close()
{
  if (FClosed)
    return;
  // Set before committing, so the destructor does not retry a failed Commit.
  FClosed = true;
  FFile.Commit();
}

} // namespace kelvaro
