// .syx files come from anywhere: any content must give messages or the reader's error text,
// never a crash, and a file that reads without error is exactly its messages back to back.
// Read past its broken pieces, it gives only whole messages.

#include "sysex/midi_byte_processors.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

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

  // Passing broken pieces over: every message it gives is whole and framed, and a file the
  // strict reader takes gives the same messages with nothing skipped.
  TBrokenSysExPieces broken;
  const TDynamicByteArrayArray skipping = ReadSyxFileSkippingBroken(fileName, broken);
  for (const TDynamicByteArray& message : skipping) {
    if (message.size() < 2 || message.front() != 0xF0 || message.back() != 0xF7)
      std::abort();
    for (size_t i = 1; i + 1 < message.size(); ++i)
      if (message[i] >= 0x80)
        std::abort();
  }
  if (broken.First.size() > TBrokenSysExPieces::Named || broken.First.size() > broken.Count)
    std::abort();
  for (size_t i = 1; i < broken.First.size(); ++i)
    if (broken.First[i] <= broken.First[i - 1])
      std::abort();

  QString error;
  const TDynamicByteArrayArray messages = ReadSyxFile(fileName, error);
  if (!error.isEmpty()) {
    if (!messages.empty() || broken.Empty())
      std::abort();
    return 0;
  }
  if (!broken.Empty() || skipping != messages)
    std::abort();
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
