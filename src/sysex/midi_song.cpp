/*
 * Builds a song from a Standard MIDI File and writes its SysEx messages out as .syx files.
 * LoadMidiFile reads the header, then each track chunk through ReadTrackChunk. That call appends
 * the chunk's events to FEvents, which owns them, and to the track's list of raw pointers, then
 * pairs notes in LegaliseTrack and sorts the track. When every chunk has been read,
 * MergeTracksIntoEvents reorders FEvents by merging the sorted track lists. The track sorts and
 * the merge use the same ordering, CompareMidiEvents: tick, then order class, then track, then
 * message.
 */
#include "sysex/midi_song.h"

#include "shell/errors.h"
#include "shell/user_dialogs.h"

#include <QFile>
#include <algorithm>

namespace kelvaro {

namespace {

// One slot for each channel and note pair; NoteKey maps a note into this range.
constexpr int noteKeys = 16 * 128; // channel × note

// Strict weak ordering for the standard sort and is_sorted calls; it is true only when
// CompareMidiEvents puts A strictly first.
bool EventLess(const TMyMidiEvent* A, const TMyMidiEvent* B)
{
  return CompareMidiEvents(*A, *B) < 0;
}

// Keeps the file order of events on one tick that the sort would otherwise swap: an event with
// a lower order class than the one before it on the same tick moves one tick later, and the
// following events that now lie before it move with it. The reader's ticks never decrease, so
// "every following event lower than the raised tick" is a running floor.
void KeepFileOrder(TMidiEventList& AEvents)
{
  // Lowest tick any later event may keep. Example: the previous event has order 5 and this one
  // order 3, both on tick 10. This one moves to 11 and the floor becomes 11, so a following event
  // on tick 10 also moves to 11 and stays after it.
  uint32_t floor = 0;
  for (size_t i = 1; i < AEvents.size(); ++i) {
    TMyMidiEvent& event = *AEvents[i];
    const TMyMidiEvent& previous = *AEvents[i - 1];
    event.FTick = std::max(event.FTick, floor);
    if (event.FTick == previous.FTick && event.FOrder < previous.FOrder) {
      ++event.FTick;
      floor = event.FTick;
    }
  }
}

// Only control changes with controller numbers 123 to 127 count, the controllers that end held
// notes in MIDI.
bool IsNotesOffController(const TMyMidiEvent& AEvent)
{
  if (!AEvent.IsChannelEvent())
    return false;
  const auto& channelEvent = static_cast<const TMidiChannelEvent&>(AEvent);
  return (channelEvent.FRec.Status & 0xF0) == 0xB0 && channelEvent.FRec.Data1 >= 123;
}

int NoteKey(const TMidiChannelEvent& AEvent)
{
  // Note 60 on channel 2 gives 2 * 128 + 60 = 316.
  return AEvent.Channel() * 128 + (AEvent.FRec.Data1 & 0x7F);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Events

TMyMidiEvent::TMyMidiEvent(TMidiEventClass AEventClass, TMidiEventOrder AOrder, uint32_t ATick,
                           TMidiTrackIndex ATrackIndex)
    : FOrder(AOrder), FTick(ATick), FTrackIndex(ATrackIndex), FEventClass(AEventClass)
{
}

TSysExEvent::TSysExEvent(uint32_t ATick, TMidiTrackIndex ATrackIndex, TDynamicByteArray AData)
    : TMyMidiEvent(TMidiEventClass::SysEx, meoSysEx, ATick, ATrackIndex), FData(std::move(AData))
{
}

TMidiChannelEvent::TMidiChannelEvent(TMidiEventOrder AOrder, uint32_t ATick, TMidiTrackIndex ATrackIndex,
                                     const TMidiMessageRec& ARec)
    : TMidiChannelEvent(TMidiEventClass::Channel, AOrder, ATick, ATrackIndex, ARec)
{
}

TMidiChannelEvent::TMidiChannelEvent(TMidiEventClass AEventClass, TMidiEventOrder AOrder, uint32_t ATick,
                                     TMidiTrackIndex ATrackIndex, const TMidiMessageRec& ARec)
    : TMyMidiEvent(AEventClass, AOrder, ATick, ATrackIndex), FRec(ARec)
{
}

// A note-on with velocity 0 is a note-off in MIDI, so it gets the note-off order class.
// Controllers 121 and above get the mode class.
TMidiEventOrder TMidiChannelEvent::OrderOf(const TMidiMessageRec& ARec)
{
  switch (ARec.Status & 0xF0) {
  case 0x80: return meoNoteOff;
  case 0x90: return ARec.Data2 == 0 ? meoNoteOff : meoNoteOn;
  case 0xA0: return meoNoteAftertouch;
  case 0xB0: return ARec.Data1 >= 121 ? meoMode : meoControlChange;
  case 0xC0: return meoProgramChange;
  case 0xD0: return meoChannelAftertouch;
  case 0xE0: return meoPitchBend;
  default: return meoInvalid;
  }
}

std::unique_ptr<TMidiChannelEvent> TMidiChannelEvent::CreateFor(uint32_t ATick, TMidiTrackIndex ATrackIndex,
                                                                const TMidiMessageRec& ARec)
{
  // Note-ons and note-offs get the linkable subclasses that LegaliseTrack pairs; every other
  // message becomes a plain channel event.
  switch (OrderOf(ARec)) {
  case meoNoteOn: return std::make_unique<TNoteOnWithLinkEvent>(ATick, ATrackIndex, ARec);
  case meoNoteOff: return std::make_unique<TNoteOffWithLinkEvent>(ATick, ATrackIndex, ARec);
  default: return std::make_unique<TMidiChannelEvent>(OrderOf(ARec), ATick, ATrackIndex, ARec);
  }
}

TNoteOnWithLinkEvent::TNoteOnWithLinkEvent(uint32_t ATick, TMidiTrackIndex ATrackIndex, const TMidiMessageRec& ARec)
    : TMidiChannelEvent(TMidiEventClass::NoteOn, meoNoteOn, ATick, ATrackIndex, ARec)
{
}

TNoteOffWithLinkEvent::TNoteOffWithLinkEvent(uint32_t ATick, TMidiTrackIndex ATrackIndex,
                                             const TMidiMessageRec& ARec)
    : TMidiChannelEvent(TMidiEventClass::NoteOff, meoNoteOff, ATick, ATrackIndex, ARec)
{
}

void LinkNotes(TNoteOnWithLinkEvent& ANoteOn, TNoteOffWithLinkEvent& ANoteOff)
{
  ANoteOn.FNoteOff = &ANoteOff;
  ANoteOff.FNoteOn = &ANoteOn;
}

// Returns -1, 0 or 1. Two events on the same tick, class and track that are not both channel
// events compare equal, so the stable sort and the merge keep their insertion order.
int CompareMidiEvents(const TMyMidiEvent& A, const TMyMidiEvent& B)
{
  if (A.FTick != B.FTick)
    return A.FTick < B.FTick ? -1 : 1;
  if (A.FOrder != B.FOrder)
    return A.FOrder < B.FOrder ? -1 : 1;
  if (A.FTrackIndex != B.FTrackIndex)
    return A.FTrackIndex < B.FTrackIndex ? -1 : 1;
  if (A.IsChannelEvent() && B.IsChannelEvent())
    return CompareMidiMessages(static_cast<const TMidiChannelEvent&>(A).FRec,
                               static_cast<const TMidiChannelEvent&>(B).FRec);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// TMidiSong

TMidiSong::TMidiSong(TTicksPerBeat ATicksPerBeat)
{
  // With a numerator of 4, 16,383 ticks per beat gives 65,532 and fits in 16 bits. 16,384 gives
  // 65,536 and is refused.
  const int64_t ticksPerMeasure = int64_t(ATicksPerBeat) * FMeterTicker.FTempoData.FUp;
  if (ATicksPerBeat < 1 || ticksPerMeasure > 0xFFFF)
    throw EBug(QStringLiteral("Ticks per beat out of range for a song"));
  FMeterTicker.FTicksPerBeat = ATicksPerBeat;
  FMeterTicker.FTicksPerMeasure = uint16_t(ticksPerMeasure);
}

TMidiSong::~TMidiSong() = default;

// The track lists hold raw pointers owned by FEvents, so both are emptied together and no track
// list is left pointing at freed events.
void TMidiSong::Clear()
{
  for (TMidiTrack& track : FTracks) {
    track.FEvents.clear();
    track.FActive = false;
    track.FTrackName.clear();
  }
  FEvents.clear();
}

void TMidiSong::LoadMidiFile(const QString& AFileName, bool AClearCurrent)
{
  try {
    // The file is opened before the song is cleared, so a file that cannot be opened leaves the
    // current song as it was.
    const auto stream = TMidiFileStream::CreateForReading(AFileName);
    if (AClearCurrent)
      Clear();

    const auto header = TMidiFileHeaderChunkDriver::CreateFromMidiFile(*stream);
    header->GetHeaderData();
    uint16_t format = 0;
    TNumberOfMidiTracks tracksToRead = 0;
    TTicksPerBeat ticksPerBeat = 0;
    if (!header->LegalHeaderData(format, tracksToRead, ticksPerBeat))
      throw EError(QStringLiteral("Invalid header chunk in MIDI file"));
    // A measure is counted in 16 bits: divisions of 16,384 and more in 4/4 (SMPTE ones too)
    // do not fit.
    const int64_t ticksPerMeasure = int64_t(ticksPerBeat) * FMeterTicker.FTempoData.FUp;
    if (ticksPerMeasure > 0xFFFF)
      throw EError(QStringLiteral("Too many ticks per measure in MIDI file"));
    FMeterTicker.FTicksPerBeat = ticksPerBeat;
    FMeterTicker.FTicksPerMeasure = uint16_t(ticksPerMeasure);

    // In format 1 the first chunk is the conductor track and goes to index 0. Its tempo and time
    // signature replace the song's only when track 0 held no events before.
    if (format == 1 && tracksToRead > 0) {
      ReadTrackChunk(*stream, 0, FTracks[0].Count() == 0);
      --tracksToRead;
    }
    for (; tracksToRead > 0; --tracksToRead) {
      // Each further chunk takes the lowest track from 1 up that is not Substantial(). When none
      // is left, the user is told and the remaining chunks are not read.
      int trackIndex = 1;
      while (trackIndex < MaxMidiTracks && FTracks[trackIndex].Substantial())
        ++trackIndex;
      if (trackIndex == MaxMidiTracks) {
        UserDialogs().ShowInfo(QStringLiteral("Too many tracks in MIDI file"));
        break;
      }
      ReadTrackChunk(*stream, TMidiTrackIndex(trackIndex), false);
    }

    MergeTracksIntoEvents();
  } catch (...) {
    // Any failure clears the whole song, including the events that were there before a load with
    // AClearCurrent false.
    Clear();
    throw;
  }
  if (AClearCurrent)
    FChanged = false;
}

void TMidiSong::MergeTracksIntoEvents()
{
  // Every track list is sorted, and together they hold exactly the song's events. Merging
  // them gives the order a stable sort of the song's list would: equal keys only occur within
  // one track, where both keep the order of insertion. The owners are released and taken
  // back in merged order, so no second list of millions of entries is needed.
  struct TCursor {
    // Points at the next event of one track's sorted list that has not yet been merged.
    const TMyMidiEvent* const* Next;
    const TMyMidiEvent* const* End;
  };
  std::vector<TCursor> cursors;
  size_t total = 0;
  for (const TMidiTrack& track : FTracks) {
    if (!track.FEvents.empty())
      cursors.push_back({track.FEvents.data(), track.FEvents.data() + track.FEvents.size()});
    total += track.FEvents.size();
  }
  // The count is checked before ownership is released, so a mismatch throws while FEvents still
  // owns every event.
  if (total != FEvents.size())
    throw EBug(QStringLiteral("Song events and track events differ"));
  // A heap of cursors with the smallest next event on top.
  const auto later = [](const TCursor& A, const TCursor& B) { return CompareMidiEvents(**A.Next, **B.Next) > 0; };
  // The comparator says "later", so the heap keeps the earliest next event on top.
  std::make_heap(cursors.begin(), cursors.end(), later);
  // The pointers stay reachable through the track lists, and each one is taken back by exactly one
  // reset below.
  for (auto& event : FEvents)
    static_cast<void>(event.release());
  size_t position = 0;
  while (!cursors.empty()) {
    std::pop_heap(cursors.begin(), cursors.end(), later);
    TCursor& cursor = cursors.back();
    FEvents[position++].reset(const_cast<TMyMidiEvent*>(*cursor.Next));
    if (++cursor.Next == cursor.End)
      cursors.pop_back();
    else
      std::push_heap(cursors.begin(), cursors.end(), later);
  }
}

void TMidiSong::ReadTrackChunk(TMidiFileStream& AStream, TMidiTrackIndex ATrackIndex, bool APassTempoData)
{
  // The chunk is read into a list of its own so that KeepFileOrder and LegaliseTrack see only this
  // chunk's events.
  TMidiEventList events;
  const auto driver =
    TReadMidiFileTrackChunkDriver::CreateFromMidiFile(AStream, FMeterTicker.FTempoData, ATrackIndex, events);
  driver->GetTrack();
  KeepFileOrder(events);

  TMidiTrack& track = FTracks[ATrackIndex];
  // Where this chunk's events begin in FEvents. LegaliseTrack deletes removed events only from
  // here on.
  const size_t firstNew = FEvents.size();
  track.FEvents.reserve(track.FEvents.size() + events.size());
  FEvents.reserve(FEvents.size() + events.size());
  for (auto& event : events) {
    track.FEvents.push_back(event.get());
    FEvents.push_back(std::move(event));
  }
  events.clear();

  if (APassTempoData)
    FMeterTicker.FTempoData = driver->TempoData();

  // LegaliseTrack appends the note-offs it creates at the end of the track list, which is why the
  // sort comes after it.
  LegaliseTrack(track, ATrackIndex, firstNew);
  // Recorded tracks mostly come in order already; checking is one pass, sorting is many.
  if (!std::is_sorted(track.FEvents.begin(), track.FEvents.end(), EventLess))
    std::stable_sort(track.FEvents.begin(), track.FEvents.end(), EventLess);
  track.FActive = !track.FEvents.empty();
  track.FTrackName = driver->TrackName();
}

void TMidiSong::LegaliseTrack(TMidiTrack& ATrack, TMidiTrackIndex ATrackIndex, size_t AFirstNew)
{
  // Notes still open at the end are closed on the track's last tick.
  uint32_t lastTick = 0;
  for (const TMyMidiEvent* event : ATrack.FEvents)
    lastTick = std::max(lastTick, event->FTick);

  // Note-ons waiting for their note-off, per channel and note, oldest first: the oldest takes
  // the next note-off, which is the same as every note-on taking the next free one.
  std::vector<std::vector<TNoteOnWithLinkEvent*>> waiting(noteKeys);
  // The head of each waiting list, so that taking the oldest note-on does not erase from the front
  // of a vector.
  std::vector<size_t> firstWaiting(noteKeys, 0);
  std::array<int, 16> waitingOnChannel{}; // lets a controller skip channels with no note waiting
  std::vector<std::unique_ptr<TNoteOffWithLinkEvent>> created;
  std::vector<const TMyMidiEvent*> removed;

  // A note-off on the note-on's own tick would sort before it.
  const auto closeNote = [&](TNoteOnWithLinkEvent& ANoteOn, uint32_t ATick) {
    // A note-on on tick 100 closed by a controller on tick 100 gets its note-off on tick 101.
    const uint32_t tick = ATick > ANoteOn.FTick ? ATick : ANoteOn.FTick + 1;
    auto noteOff = std::make_unique<TNoteOffWithLinkEvent>(
      tick, ATrackIndex, TMidiMessageRec::CreateNoteOff(ANoteOn.Channel(), ANoteOn.FRec.Data1, 0));
    LinkNotes(ANoteOn, *noteOff);
    created.push_back(std::move(noteOff));
  };
  // Closes every note of one key that is still waiting, on ATick, and empties that key's queue.
  const auto closeKey = [&](int AKey, uint32_t ATick) {
    for (size_t i = firstWaiting[AKey]; i < waiting[AKey].size(); ++i) {
      closeNote(*waiting[AKey][i], ATick);
      --waitingOnChannel[AKey / 128];
    }
    waiting[AKey].clear();
    firstWaiting[AKey] = 0;
  };

  for (TMyMidiEvent* event : ATrack.FEvents) {
    if (event->EventClass() == TMidiEventClass::NoteOn) {
      auto* noteOn = static_cast<TNoteOnWithLinkEvent*>(event);
      // Note-ons that already have a note-off are left alone.
      if (!noteOn->FNoteOff) {
        waiting[NoteKey(*noteOn)].push_back(noteOn);
        ++waitingOnChannel[noteOn->Channel()];
      }
    } else if (event->EventClass() == TMidiEventClass::NoteOff) {
      auto* noteOff = static_cast<TNoteOffWithLinkEvent*>(event);
      if (noteOff->FNoteOn)
        continue;
      const int key = NoteKey(*noteOff);
      // A note-off with no open note-on of its key is removed from the song.
      if (firstWaiting[key] < waiting[key].size()) {
        LinkNotes(*waiting[key][firstWaiting[key]++], *noteOff);
        --waitingOnChannel[noteOff->Channel()];
      } else {
        removed.push_back(noteOff);
      }
    } else if (IsNotesOffController(*event)) {
      const TMidiChannel channel = static_cast<const TMidiChannelEvent*>(event)->Channel();
      // The loop ends early once no note is waiting on the channel. The controller itself is then
      // removed, because the note-offs created here take its place.
      for (int note = 0; note < 128 && waitingOnChannel[channel] > 0; ++note)
        closeKey(channel * 128 + note, event->FTick);
      removed.push_back(event);
    }
  }
  for (int key = 0; key < noteKeys; ++key)
    closeKey(key, lastTick);

  // FEvents takes ownership of the created note-offs; the track gets raw pointers to them.
  for (auto& noteOff : created) {
    ATrack.FEvents.push_back(noteOff.get());
    FEvents.push_back(std::move(noteOff));
  }

  if (removed.empty())
    return;
  // Sorted by address, so each erase below looks pointers up by binary search. Erasing from
  // FEvents deletes the events, and their track entries have already been erased.
  std::sort(removed.begin(), removed.end());
  const auto isRemoved = [&](const TMyMidiEvent* AEvent) {
    return std::binary_search(removed.begin(), removed.end(), AEvent);
  };
  ATrack.FEvents.erase(std::remove_if(ATrack.FEvents.begin(), ATrack.FEvents.end(), isRemoved), ATrack.FEvents.end());
  FEvents.erase(std::remove_if(FEvents.begin() + std::ptrdiff_t(AFirstNew), FEvents.end(),
                               [&](const auto& AEvent) { return isRemoved(AEvent.get()); }),
                FEvents.end());
}

void TMidiSong::SaveSyxFiles(const QString& AWithoutExtension)
{
  for (int trackIndex = 0; trackIndex < MaxMidiTracks; ++trackIndex) {
    const TMidiTrack& track = FTracks[trackIndex];
    const auto first = std::find_if(track.begin(), track.end(), [](const TMyMidiEvent* AEvent) {
      return AEvent->EventClass() == TMidiEventClass::SysEx;
    });
    if (first == track.end())
      continue;

    // Base "song" and track 3 give "song_3.syx".
    const QString fileName = AWithoutExtension + QLatin1Char('_') + QString::number(trackIndex) + QStringLiteral(".syx");
    if (QFile::exists(fileName)) {
      const TQuestionAnswer answer = UserDialogs().AskQuestion(QStringLiteral("Overwrite ") + fileName, true, true);
      // Cancel stops at this track and writes none of the later ones; No skips only this file.
      if (answer == TQuestionAnswer::Cancel)
        return;
      if (answer == TQuestionAnswer::No)
        continue;
    }

    const auto stream = TMidiFileStream::CreateForWriting(fileName);
    for (auto it = first; it != track.end(); ++it) {
      if ((*it)->EventClass() == TMidiEventClass::SysEx) {
        const auto& data = static_cast<const TSysExEvent*>(*it)->FData;
        // The SysEx data of each event is written in track order, one after another, with nothing
        // between messages.
        stream->WriteBuffer(data.data(), int64_t(data.size()));
      }
    }
    // If a write throws before this line, the stream is destroyed uncommitted and this track's
    // file is discarded. Files committed for earlier tracks stay.
    stream->Commit();
    UserDialogs().ShowInfo(QStringLiteral("Created: ") + fileName);
  }
}

} // namespace kelvaro
