// Standard MIDI Files: loading a format-1 file of 16 tracks × 10,000 events into a song (parse,
// pairing of notes, sorting), and writing a format-0 file of 160,000 events as the monitor
// does.

#include "shell/user_dialogs.h"
#include "sysex/midi_song.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace kelvaro;

namespace {

constexpr int TrackCount = 16;
// 16 tracks × 10,000 gives 160,000 events per file.
constexpr int EventsPerTrack = 10000;

// Loading shows a message only for too many tracks, which these files never have.
class TSilentUserDialogs : public TUserDialogs {
public:
  void ShowError(const QString&) override {}
  void ShowInfo(const QString&) override {}
  void ShowWarning(const QString&) override {}
  TQuestionAnswer AskQuestion(const QString&, bool, bool, int) override { return TQuestionAnswer::Yes; }
};

// A mix of what a recording holds: notes with running status, controllers, now and then a
// SysEx message. Every 4 events take 48 ticks.
void PutEvents(TWriteMidiFileTrackChunkDriver& ATrack, int AChannel, int ACount)
{
  const uint8_t noteOn = uint8_t(0x90 | AChannel);
  int32_t tick = 0;
  // Each step writes 4 events, so a count that is not a multiple of 4 is cut down; for example, 10
  // gives 8 events.
  for (int i = 0; i + 4 <= ACount; i += 4) {
    // Notes cycle through 36..83, repeating every 48 steps.
    const uint8_t note = uint8_t(36 + (i / 4) % 48);
    ATrack.PutChannelMessage2(tick, noteOn, note, 100);
    ATrack.PutChannelMessage2(tick + 24, noteOn, note, 0);
    // The SysEx comes when i is 0, 400, 800 and so on, once every 100 steps; the other steps write
    // controller 7 instead.
    if (i % 400 == 0)
      ATrack.PutSysExEvent(tick + 24, {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7});
    else
      ATrack.PutChannelMessage2(tick + 24, uint8_t(0xB0 | AChannel), 7, uint8_t(i & 0x7F));
    // Pitch bend with LSB 0 and MSB 64..79.
    ATrack.PutChannelMessage2(tick + 36, uint8_t(0xE0 | AChannel), 0, uint8_t(64 + (i & 0x0F)));
    tick += 48;
  }
  ATrack.PutEndOfTrackNow();
}

QString WriteFormat1File(const QString& AFileName)
{
  const auto stream = TMidiFileStream::CreateForWriting(AFileName);
  // The header declares TrackCount + 1 tracks, the tempo track plus 16, at division 96.
  TMidiFileHeaderChunkDriver header(1, TrackCount + 1, 96);
  header.PutHeaderData();
  header.WriteToMidiFile(*stream);
  // The tempo-only track is written first, before the 16 event tracks.
  TWriteMidiFileTrackChunkDriver conductor{TTempoData()};
  conductor.PutTempoData();
  conductor.PutEndOfTrackNow();
  conductor.WriteToMidiFile(*stream);
  for (int t = 0; t < TrackCount; ++t) {
    TWriteMidiFileTrackChunkDriver track{TTempoData()};
    track.PutTrackName(QStringLiteral("Track %1").arg(t + 1));
    PutEvents(track, t, EventsPerTrack);
    track.WriteToMidiFile(*stream);
  }
  stream->Commit();
  return AFileName;
}

void LoadMidiFile(benchmark::State& AState)
{
  TSilentUserDialogs dialogs;
  // SetUserDialogs returns the one it replaces, and that one is put back at the end.
  TUserDialogs* previous = SetUserDialogs(&dialogs);
  QTemporaryDir dir;
  const QString fileName = WriteFormat1File(dir.filePath(QStringLiteral("bench.mid")));
  size_t events = 0;
  for (auto _ : AState) {
    TMidiSong song(96);
    song.LoadMidiFile(fileName, true);
    // Only the last run's count is reported.
    events = song.Events().size();
    benchmark::DoNotOptimize(events);
  }
  AState.SetBytesProcessed(int64_t(AState.iterations()) * QFileInfo(fileName).size());
  AState.SetItemsProcessed(int64_t(AState.iterations()) * int64_t(events));
  AState.counters["events"] = double(events);
  SetUserDialogs(previous);
}
BENCHMARK(LoadMidiFile)->Unit(benchmark::kMillisecond);

void WriteFormat0File(benchmark::State& AState)
{
  QTemporaryDir dir;
  const QString fileName = dir.filePath(QStringLiteral("out.mid"));
  for (auto _ : AState) {
    // The track is rebuilt each run, so putting the 160,000 events is timed along with the write.
    TWriteMidiFileTrackChunkDriver track{TTempoData()};
    track.PutTrackName(QStringLiteral("Monitor"));
    track.PutTempoData();
    PutEvents(track, 0, TrackCount * EventsPerTrack);
    WriteFormat0MidiFile(fileName, track);
  }
  // The file is overwritten each run; its last size stands for every run.
  AState.SetBytesProcessed(int64_t(AState.iterations()) * QFileInfo(fileName).size());
  AState.SetItemsProcessed(int64_t(AState.iterations()) * TrackCount * EventsPerTrack);
}
BENCHMARK(WriteFormat0File)->Unit(benchmark::kMillisecond);

} // namespace
