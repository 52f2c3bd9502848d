// Hexadecimal text typed by the user or read from probe lines: any text must give messages or
// an error text, never a crash, and what reads without error must be well-formed.

#include "sysex/midi_byte_processors.h"

#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace kelvaro;

namespace {

void Check(bool ACondition)
{
  if (!ACondition)
    std::abort();
}

bool IsWellFormed(const TDynamicByteArray& AMessage)
{
  if (AMessage.size() < 2 || AMessage.size() > size_t(MaxSysExMessageLength) || AMessage.front() != 0xF0 ||
      AMessage.back() != 0xF7)
    return false;
  for (size_t i = 1; i + 1 < AMessage.size(); ++i)
    if (AMessage[i] > 0x7F)
      return false;
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(AData), qsizetype(ASize));

  TStringMidiByteReader reader(text);
  TDynamicByteArrayArray messages;
  const QString error = ReadMessages(reader, messages);
  for (const TDynamicByteArray& message : messages)
    Check(IsWellFormed(message));
  Check(error.isEmpty() || error.startsWith(QStringLiteral("Message ")));

  if (error.isEmpty()) {
    // What was read writes back as text that reads to the same messages.
    QStringList lines;
    for (const TDynamicByteArray& message : messages)
      lines << MessageToHexText(message);
    Check(HexTextToMessages(lines.join(QLatin1Char(' '))) == messages);
  } else {
    Check(HexTextToMessages(text).empty());
  }

  for (const TMidiData value : StrToMidiDataArray(text))
    Check(value <= 0x7F);
  return 0;
}
