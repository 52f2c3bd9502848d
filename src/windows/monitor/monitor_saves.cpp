/*
 * Turns copied selections into files or clipboard data. The MIDI file save first converts machine
 * ticks to file ticks, then writes one track in format 0. The binary, text and .syx saves stream
 * bytes through a writer that is committed or closed last. The .syx save and the clipboard export
 * both keep only valid SysEx messages.
 */
#include "windows/monitor/monitor_saves.h"

#include "shell/errors.h"
#include "shell/text_files.h"
#include "sysex/midi_byte_processors.h"
#include "sysex/midi_files.h"

#include <algorithm>
#include <limits>

namespace kelvaro {


std::vector<int32_t> MidiFileTicks(std::span<const TRecordedMidiMessage> AMessages, TMidiFileTimes ATimes)
{
  std::vector<int32_t> ticks(AMessages.size(), 0);
  if (ATimes == mftAllZero || AMessages.empty())
    return ticks;
  // For example, ticks 1000, 6000, 4000 give spans 0, 5000, 5000, because latest stays at 6000.
  // Then (5000 × 192 + 500) / 1000 = 960, so the file ticks are 0, 960, 960.
  const TMachineTick start = AMessages.front().Tick();
  TMachineTick latest = start;
  for (size_t i = 0; i < AMessages.size(); ++i) {
    latest = std::max(latest, AMessages[i].Tick());
    // 0.192 ticks per millisecond in whole numbers: never exactly halfway, so rounding up at
    // the half is as good as any rule. Spans beyond the file's range stay at its end.
    const TMachineTick span = std::min<TMachineTick>(latest - start, TMachineTick(1) << 40);
    // Clamped to int32_t's maximum so a very long span cannot wrap negative.
    ticks[i] = int32_t(std::min<TMachineTick>((span * 192 + 500) / 1000, std::numeric_limits<int32_t>::max()));
  }
  return ticks;
}

void SaveMidiMessagesToMidiFile(const QString& AFileName, std::span<const TRecordedMidiMessage> AMessages,
                                TMidiFileTimes ATimes, const QString& ATrackName)
{
  TWriteMidiFileTrackChunkDriver track{TTempoData()};
  // The order follows the header comment: track name, tempo data, the messages, end of track.
  track.PutTrackName(ATrackName);
  track.PutTempoData();
  const std::vector<int32_t> ticks = MidiFileTicks(AMessages, ATimes);
  for (size_t i = 0; i < AMessages.size(); ++i) {
    const std::span<const uint8_t> bytes = AMessages[i].Bytes();
    if (bytes.empty())
      continue;
    if (AMessages[i].SysEx()) {
      const TDynamicByteArray data(bytes.begin(), bytes.end());
      if (bytes[0] == 0xF0)
        track.PutSysExEvent(ticks[i], data);
      else
        track.PutSysExEscapeEvent(ticks[i], data);
      continue;
    }
    const uint8_t status = bytes[0];
    const uint8_t data1 = bytes.size() > 1 ? bytes[1] : 0;
    const uint8_t data2 = bytes.size() > 2 ? bytes[2] : 0;
    // C0h..DFh carry one data byte and 80h..EFh carry two. Other short messages, such as F1h..FFh
    // or ones without a status byte, are not written.
    if (status >= 0xC0 && status <= 0xDF)
      track.PutChannelMessage1(ticks[i], status, data1);
    else if (status >= 0x80 && status <= 0xEF)
      track.PutChannelMessage2(ticks[i], status, data1, data2);
  }
  track.PutEndOfTrackNow();
  WriteFormat0MidiFile(AFileName, track);
}

void SaveMidiMessagesToBinaryFile(const QString& AFileName, std::span<const TRecordedMidiMessage> AMessages)
{
  TOutputFile file(AFileName);
  for (const TRecordedMidiMessage& message : AMessages) {
    const std::span<const uint8_t> bytes = message.Bytes();
    file.Write(bytes.data(), qint64(bytes.size()));
  }
  // Commit comes last, after every message has been written.
  file.Commit();
}

void SaveMidiMessagesToTextFile(const QString& AFileName, std::span<const TRecordedMidiMessage> AMessages,
                                const TMidiMessageOptions& AOptions)
{
  TTextFileWriter writer(AFileName, false, eolDos);
  for (const TRecordedMidiMessage& message : AMessages)
    writer.WriteLine(MidiBytesText(message.Bytes(), message.SysEx(), AOptions));
  writer.Close();
}

bool SavedInSyxFile(const TRecordedMidiMessage& AMessage)
{
  return AMessage.SysEx() && !AMessage.Invalid() && IsWholeSysExMessage(AMessage.Bytes());
}

size_t SaveSysExMessagesToFile(const QString& AFileName, std::span<const TRecordedMidiMessage> AMessages)
{
  TOutputFile file(AFileName);
  size_t leftOut = 0;
  for (const TRecordedMidiMessage& message : AMessages) {
    // Messages that are not SysEx are skipped and are not counted in leftOut.
    if (!message.SysEx())
      continue;
    const std::span<const uint8_t> bytes = message.Bytes();
    if (SavedInSyxFile(message))
      file.Write(bytes.data(), qint64(bytes.size()));
    else
      ++leftOut;
  }
  file.Commit();
  return leftOut;
}

TDynamicByteArrayArray SysExMessagesForClipboard(std::span<const TRecordedMidiMessage> AMessages)
{
  // Every message is checked before anything is built, so a throw leaves no partial result. Short
  // messages pass the check but are not copied.
  for (const TRecordedMidiMessage& message : AMessages) {
    if (message.SysEx() && message.Invalid())
      continue;
    const std::span<const uint8_t> bytes = message.Bytes();
    if (bytes.empty() || bytes[0] < 0x80)
      throw EError(QStringLiteral("Invalid MIDI message"));
  }
  TDynamicByteArrayArray messages;
  for (const TRecordedMidiMessage& message : AMessages)
    if (message.SysEx() && !message.Invalid())
      messages.emplace_back(message.Bytes().begin(), message.Bytes().end());
  return messages;
}

} // namespace kelvaro
