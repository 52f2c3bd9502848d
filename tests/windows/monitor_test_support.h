#pragma once

// What the input message monitor's tests share: recorded messages made from bytes, and files
// read whole.

#include "windows/monitor/recorded_midi_messages.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

inline void PrintTo(const QString& AStr, std::ostream* AOut)
{
  *AOut << '"' << AStr.toStdString() << '"';
}

namespace kelvaro::testing {

inline TRecordedMidiMessage Short(uint8_t AStatus, uint8_t AData1 = 0, uint8_t AData2 = 0, TMachineTick ATick = 0)
{
  return TRecordedMidiMessage::CreateShort(nullptr, ATick, TMidiMessageRec{AStatus, AData1, AData2, 0});
}

inline TRecordedMidiMessage SysEx(const char* AHex, TMachineTick ATick = 0, bool AInvalid = false)
{
  const QByteArray bytes = QByteArray::fromHex(AHex);
  return TRecordedMidiMessage::CreateSysEx(nullptr, ATick, TDynamicByteArray(bytes.begin(), bytes.end()), AInvalid);
}

inline QByteArray BytesOf(const TRecordedMidiMessage& AMessage)
{
  return QByteArray(reinterpret_cast<const char*>(AMessage.Bytes().data()), qsizetype(AMessage.Bytes().size()));
}

// The first data byte of each message in the buffer, oldest first: the tests number their
// messages there.
inline std::vector<int> Numbers(const TRecordedMidiMessageBuffer& ABuffer)
{
  std::vector<int> numbers;
  for (int i = 0; i < ABuffer.Count(); ++i)
    numbers.push_back(ABuffer[i].Bytes()[1]);
  return numbers;
}

inline QByteArray ReadFile(const QString& AFileName)
{
  QFile file(AFileName);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << AFileName.toStdString();
  return file.readAll();
}

} // namespace kelvaro::testing
