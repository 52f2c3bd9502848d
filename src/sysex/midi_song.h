#pragma once

// The song model that Standard MIDI Files are read into: a song owns its events, each of its
// 256 tracks lists the events of one track without owning them. The SysEx window loads a
// file and cuts the SysEx events of each track into a .syx file.

#include "midi/midi_messages.h"
#include "sysex/midi_files.h"

#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace kelvaro {

// The second sort key of events on the same tick, in this order.
enum TMidiEventOrder : uint8_t {
  meoCommon,
  meoRealTime,
  meoChannelAftertouch,
  meoNoteAftertouch,
  meoNoteOff,
  meoMode,
  meoDecTalk,
  meoPatternMessage,
  meoSysEx,
  meoProgramChange,
  meoControlChange,
  meoPitchBend,
  meoNoteOn,
  meoInvalid,
};

// Which class an event is, so that loading, pairing and sorting millions of events need no
// dynamic_cast.
enum class TMidiEventClass : uint8_t { SysEx, Channel, NoteOn, NoteOff };

class TMyMidiEvent {
public:
  TMyMidiEvent(const TMyMidiEvent&) = delete;
  TMyMidiEvent& operator=(const TMyMidiEvent&) = delete;
  virtual ~TMyMidiEvent() = default;

  TMidiEventClass EventClass() const { return FEventClass; }
  // TMidiChannelEvent or one of the note events.
  bool IsChannelEvent() const { return FEventClass != TMidiEventClass::SysEx; }

  TMidiEventOrder FOrder;
  uint32_t FTick;
  TMidiTrackIndex FTrackIndex;

protected:
  TMyMidiEvent(TMidiEventClass AEventClass, TMidiEventOrder AOrder, uint32_t ATick, TMidiTrackIndex ATrackIndex);

private:
  TMidiEventClass FEventClass;
};

class TSysExEvent : public TMyMidiEvent {
public:
  TSysExEvent(uint32_t ATick, TMidiTrackIndex ATrackIndex, TDynamicByteArray AData);

  TDynamicByteArray FData; // starts with F0h; a complete message ends with F7h
};

class TMidiChannelEvent : public TMyMidiEvent {
public:
  TMidiChannelEvent(TMidiEventOrder AOrder, uint32_t ATick, TMidiTrackIndex ATrackIndex, const TMidiMessageRec& ARec);

  // The event class and order that fit the message: note-on with velocity above 0 a
  // TNoteOnWithLinkEvent, note-on with velocity 0 and note-off a TNoteOffWithLinkEvent,
  // the others a TMidiChannelEvent. ARec.Status must be 80h..EFh.
  static std::unique_ptr<TMidiChannelEvent> CreateFor(uint32_t ATick, TMidiTrackIndex ATrackIndex,
                                                      const TMidiMessageRec& ARec);
  // Order class of a channel message, by its kind (controllers 121..127 are mode messages).
  static TMidiEventOrder OrderOf(const TMidiMessageRec& ARec);

  TMidiChannel Channel() const { return FRec.Status & 0x0F; }

  TMidiMessageRec FRec;

protected:
  TMidiChannelEvent(TMidiEventClass AEventClass, TMidiEventOrder AOrder, uint32_t ATick, TMidiTrackIndex ATrackIndex,
                    const TMidiMessageRec& ARec);
};

class TNoteOffWithLinkEvent;

class TNoteOnWithLinkEvent : public TMidiChannelEvent {
public:
  TNoteOnWithLinkEvent(uint32_t ATick, TMidiTrackIndex ATrackIndex, const TMidiMessageRec& ARec);

  TNoteOffWithLinkEvent* FNoteOff = nullptr; // partner in the same song, not owned
};

class TNoteOffWithLinkEvent : public TMidiChannelEvent {
public:
  TNoteOffWithLinkEvent(uint32_t ATick, TMidiTrackIndex ATrackIndex, const TMidiMessageRec& ARec);

  TNoteOnWithLinkEvent* FNoteOn = nullptr; // partner in the same song, not owned
};

void LinkNotes(TNoteOnWithLinkEvent& ANoteOn, TNoteOffWithLinkEvent& ANoteOff);

// Order of a song and its tracks: tick, order class, track index, then for channel events the
// message (CompareMidiMessages). Returns -1, 0 or 1.
int CompareMidiEvents(const TMyMidiEvent& A, const TMyMidiEvent& B);

// The events of one track, in track order. Does not own them: the song does.
class TMidiTrack {
public:
  int Count() const { return static_cast<int>(FEvents.size()); }
  TMyMidiEvent* operator[](int AIndex) const { return FEvents[AIndex]; }
  auto begin() const { return FEvents.begin(); }
  auto end() const { return FEvents.end(); }

  // At least one event or a name.
  bool Substantial() const { return !FEvents.empty() || !FTrackName.isEmpty(); }

  bool FActive = false;
  QString FTrackName;

private:
  friend class TMidiSong;
  std::vector<TMyMidiEvent*> FEvents;
};

class TMeterTicker {
public:
  TTicksPerBeat FTicksPerBeat = 96;
  uint16_t FTicksPerMeasure = 384;
  TTempoData FTempoData;
};

class TMidiSong {
public:
  // Empty song with 256 empty tracks and default tempo data. EBug when a measure of
  // ATicksPerBeat would not fit 65,535 ticks.
  explicit TMidiSong(TTicksPerBeat ATicksPerBeat);
  TMidiSong(const TMidiSong&) = delete;
  TMidiSong& operator=(const TMidiSong&) = delete;
  ~TMidiSong();

  // Removes every event and empties every track.
  void Clear();

  // Reads a Standard MIDI File into the song. With AClearCurrent the song is emptied first and
  // marked unchanged afterwards. On any error the song is emptied and the error passes on.
  // More chunks than free tracks: the message "Too many tracks in MIDI file", and what was
  // read is kept.
  void LoadMidiFile(const QString& AFileName, bool AClearCurrent);

  // One file AWithoutExtension + "_" + track index + ".syx" for every track with SysEx events,
  // asking before it overwrites one; Cancel ends the whole command.
  void SaveSyxFiles(const QString& AWithoutExtension);

  // Every event of the song, sorted after a load.
  const TMidiEventList& Events() const { return FEvents; }
  TMidiTrack& Tracks(TMidiTrackIndex AIndex) { return FTracks[AIndex]; }
  const TMidiTrack& Tracks(TMidiTrackIndex AIndex) const { return FTracks[AIndex]; }

  TMeterTicker FMeterTicker;
  bool FChanged = false;

private:
  // The song's list in song order, merged from the sorted track lists.
  void MergeTracksIntoEvents();
  void ReadTrackChunk(TMidiFileStream& AStream, TMidiTrackIndex ATrackIndex, bool APassTempoData);
  // Pairs the notes among the track's events from AFirstNew on; creates the note-offs that are
  // missing and removes controllers 123..127 and note-offs without a partner.
  void LegaliseTrack(TMidiTrack& ATrack, TMidiTrackIndex ATrackIndex, size_t AFirstNew);

  TMidiEventList FEvents;
  std::array<TMidiTrack, MaxMidiTracks> FTracks;
};

} // namespace kelvaro
