// .syx files come from anywhere: any content must give messages or the reader's error text,
// never a crash, and a file that reads without error is exactly its messages back to back.

#include "sysex/midi_byte_processors.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace kelvaro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
  static QTemporaryDir dir;
  static const QString fileName = dir.filePath(QStringLiteral("input.syx"));
  {
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char*>(AData), qint64(ASize)) != qint64(ASize))
      std::abort(); // the fuzzer's own folder failed; nothing to learn from this input
  }

  QString error;
  const TDynamicByteArrayArray messages = ReadSyxFile(fileName, error);
  if (!error.isEmpty()) {
    if (!messages.empty())
      std::abort();
    return 0;
  }
  QByteArray joined;
  for (const TDynamicByteArray& message : messages) {
    if (message.size() < 2 || message.front() != 0xF0 || message.back() != 0xF7)
      std::abort();
    joined.append(reinterpret_cast<const char*>(message.data()), qsizetype(message.size()));
  }
  if (joined != QByteArray::fromRawData(reinterpret_cast<const char*>(AData), qsizetype(ASize)))
    std::abort();
  return 0;
}
