// Loading a large note-heavy Standard MIDI File into the song model, as a program of its own so
// that its peak memory is the whole process's, the way the peer parser's is measured
// (bench/compare_midi_file_peer.sh runs both on the same file).
//
//   kelvaro_midi_file_load write FILE [MEGABYTES]   writes the file (default 10 MB)
//   kelvaro_midi_file_load load FILE [RUNS]         loads it, prints the best time and peak memory

#include "shell/user_dialogs.h"
#include "sysex/midi_song.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

using namespace kelvaro;

namespace {

constexpr int TrackCount = 16;

class TSilentUserDialogs : public TUserDialogs {
public:
  void ShowError(const QString&) override {}
  void ShowInfo(const QString&) override {}
  void ShowWarning(const QString&) override {}
  TQuestionAnswer AskQuestion(const QString&, bool, bool, int) override { return TQuestionAnswer::Yes; }
};

// Three-note chords with running status, note-offs as note-ons of velocity 0, now and then a
// pitch bend: about 3.3 bytes an event, as in dense piano or drum recordings.
void PutNoteHeavyTrack(TWriteMidiFileTrackChunkDriver& ATrack, int AChannel, int64_t ABodyBytes)
{
  const uint8_t noteOn = uint8_t(0x90 | AChannel);
  int32_t tick = 0;
  for (int chord = 0; ATrack.LegalDataLength() < ABodyBytes; ++chord) {
    const uint8_t root = uint8_t(36 + (chord * 7) % 48);
    for (int i = 0; i < 3; ++i)
      ATrack.PutChannelMessage2(tick, noteOn, uint8_t(root + 4 * i), uint8_t(64 + chord % 63));
    tick += 90;
    for (int i = 0; i < 3; ++i)
      ATrack.PutChannelMessage2(tick, noteOn, uint8_t(root + 4 * i), 0);
    if (chord % 8 == 0)
      ATrack.PutChannelMessage2(tick, uint8_t(0xE0 | AChannel), 0, uint8_t(chord % 128));
    tick += 6;
  }
  ATrack.PutEndOfTrackNow();
}

int Write(const QString& AFileName, int AMegabytes)
{
  const auto stream = TMidiFileStream::CreateForWriting(AFileName);
  TMidiFileHeaderChunkDriver header(1, TrackCount + 1, 96);
  header.PutHeaderData();
  header.WriteToMidiFile(*stream);
  TWriteMidiFileTrackChunkDriver conductor{TTempoData()};
  conductor.PutTempoData();
  conductor.PutEndOfTrackNow();
  conductor.WriteToMidiFile(*stream);
  for (int t = 0; t < TrackCount; ++t) {
    TWriteMidiFileTrackChunkDriver track{TTempoData()};
    PutNoteHeavyTrack(track, t, int64_t(AMegabytes) * 1000 * 1000 / TrackCount);
    track.WriteToMidiFile(*stream);
  }
  stream->Commit();
  std::printf("wrote %s: %lld bytes\n", qPrintable(AFileName), static_cast<long long>(QFileInfo(AFileName).size()));
  return 0;
}

int Load(const QString& AFileName, int ARuns)
{
  TSilentUserDialogs dialogs;
  SetUserDialogs(&dialogs);
  double best = 1e9;
  size_t events = 0;
  for (int run = 0; run < ARuns; ++run) {
    // The load only: the peer's figure does not include freeing its result either.
    TMidiSong song(96);
    QElapsedTimer timer;
    timer.start();
    song.LoadMidiFile(AFileName, true);
    best = std::min(best, double(timer.nsecsElapsed()) / 1e9);
    events = song.Events().size();
  }
  rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("kelvaro: %zu events loaded into the song in %.3f s (best of %d), peak memory %.0f MB\n", events, best,
              ARuns, double(usage.ru_maxrss) / 1024.0);
  SetUserDialogs(nullptr);
  return 0;
}

} // namespace

int main(int argc, char** argv)
{
  QCoreApplication app(argc, argv);
  const QStringList arguments = app.arguments();
  if (arguments.size() >= 3 && arguments[1] == QLatin1String("write"))
    return Write(arguments[2], arguments.size() > 3 ? arguments[3].toInt() : 10);
  if (arguments.size() >= 3 && arguments[1] == QLatin1String("load"))
    return Load(arguments[2], arguments.size() > 3 ? std::max(1, arguments[3].toInt()) : 3);
  std::fprintf(stderr, "usage: %s write FILE [MEGABYTES] | load FILE [RUNS]\n", argv[0]);
  return 2;
}
