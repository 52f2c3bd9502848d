#include "shell/text_files.h"

#include "shell/errors.h"

#include <array>
#include <exception>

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
const QByteArray utf8Bom("\xEF\xBB\xBF", 3);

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
  while (FBuffer.size() < utf8Bom.size() && FillBufferAppend())
    ;
  if (FBuffer.startsWith(utf8Bom)) {
    FUTF8 = true;
    FBufferPos = utf8Bom.size();
  }
}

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
    if (end == FBuffer.size())
      continue;
    const char lineEnd = FBuffer[FBufferPos++];
    // CR LF is one line end even when the chunk boundary falls between the two.
    if (lineEnd == '\r' && !EndOfFile() && FBuffer[FBufferPos] == '\n')
      ++FBufferPos;
    break;
  }
  return FUTF8 ? QString::fromUtf8(line) : AnsiToString(line);
}

void TTextFileReader::ReadStrings(QStringList& AStrings)
{
  AStrings.clear();
  while (!EndOfFile())
    AStrings.append(ReadLine());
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
  if (!FFile.open(QIODevice::WriteOnly))
    throw EInOutError(QStringLiteral("Cannot create file \"%1\". %2").arg(AFileName, FFile.errorString()));
  if (FUTF8)
    Write(utf8Bom);
}

TTextFileWriter::~TTextFileWriter()
{
  if (FClosed)
    return;
  if (std::uncaught_exceptions() > FUncaughtExceptions)
    FFile.cancelWriting(); // the destructor of QSaveFile then drops the temporary file
  else
    FFile.commit();
}

void TTextFileWriter::Write(const QByteArray& ABytes)
{
  if (FClosed)
    throw EBug(QStringLiteral("Text file written after closing: ") + FFileName);
  if (FFile.write(ABytes) != ABytes.size())
    throw EInOutError(QStringLiteral("Cannot write file \"%1\". %2").arg(FFileName, FFile.errorString()));
}

void TTextFileWriter::WriteLine(const QString& AStr)
{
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
  FClosed = true;
  if (!FFile.commit())
    throw EInOutError(QStringLiteral("Cannot write file \"%1\". %2").arg(FFileName, FFile.errorString()));
}

} // namespace kelvaro
