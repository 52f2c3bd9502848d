#pragma once

// The input message monitor's exports of a selection of recorded messages: a Standard MIDI
// File, the bare bytes, a text of bytes lines and a .syx file; and the selection's SysEx
// messages for the program's SysEx message clipboard. Each save works on copies taken when the
// command started, so input that arrives meanwhile changes nothing. A file appears whole or not
// at all (written to a temporary file that replaces it); failures raise EInOutError.

#include "windows/monitor/recorded_midi_messages.h"

#include <QString>
#include <span>

namespace kelvaro {

enum TMidiFileTimes { mftRelativeToFirst, mftAllZero };

// MIDI file ticks of AMessages: all 0, or round((T - start) * 0.192) where start is the tick of
// the first message and T the largest tick met so far (96 ticks per quarter note at 120 beats
// per minute; times never go backwards).
std::vector<int32_t> MidiFileTicks(std::span<const TRecordedMidiMessage> AMessages, TMidiFileTimes ATimes);

// Format 0, one track: the track name ATrackName, tempo 120 and 4/4, then the messages, then
// end of track. A SysEx message starting with F0h becomes an F0h event, other non-empty SysEx
// bytes an F7h escape event, an empty one nothing; channel messages keep their one or two data
// bytes; short messages without status or from F0h on are left out.
void SaveMidiMessagesToMidiFile(const QString& AFileName, std::span<const TRecordedMidiMessage> AMessages,
                                TMidiFileTimes ATimes, const QString& ATrackName);
// Every message's bytes back to back, invalid SysEx messages too.
void SaveMidiMessagesToBinaryFile(const QString& AFileName, std::span<const TRecordedMidiMessage> AMessages);
// One line per message holding its bytes text in AOptions' formats; Windows-1252, CR LF.
void SaveMidiMessagesToTextFile(const QString& AFileName, std::span<const TRecordedMidiMessage> AMessages,
                                const TMidiMessageOptions& AOptions);
// Whether a .syx save keeps the message: a SysEx message not marked invalid that runs from F0h
// to F7h.
bool SavedInSyxFile(const TRecordedMidiMessage& AMessage);
// The SysEx messages that are not invalid and run from F0h to F7h, so the file reads back.
// Returns how many SysEx messages it left out for not being whole.
size_t SaveSysExMessagesToFile(const QString& AFileName, std::span<const TRecordedMidiMessage> AMessages);

// The selection's SysEx messages that are not invalid, for the SysEx message clipboard. EError
// "Invalid MIDI message" when any message that is not an invalid SysEx message does not start
// with a status byte.
TDynamicByteArrayArray SysExMessagesForClipboard(std::span<const TRecordedMidiMessage> AMessages);

} // namespace kelvaro
