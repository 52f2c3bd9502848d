// Standard MIDI Files come from anywhere: any content must load or end with the program's own
// input error (never "Bug: ..."), never crash or allocate beyond what the file holds. A load that succeeds leaves a
// consistent song; one that fails leaves it empty.

#include "shell/errors.h"
#include "shell/user_dialogs.h"
#include "sysex/midi_song.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace kelvaro;

namespace {

// "Too many tracks in MIDI file" is the only message loading shows.
class TSilentUserDialogs : public TUserDialogs {
public:
  void ShowError(const QString&) override {}
  void ShowInfo(const QString&) override {}
  void ShowWarning(const QString&) override {}
  TQuestionAnswer AskQuestion(const QString&, bool, bool, int) override { return TQuestionAnswer::Cancel; }
};

void CheckConsistent(const TMidiSong& ASong)
{
  size_t trackEvents = 0;
  for (int i = 0; i < MaxMidiTracks; ++i) {
    const TMidiTrack& track = ASong.Tracks(TMidiTrackIndex(i));
    if (track.FActive != (track.Count() > 0))
      std::abort();
    for (int e = 0; e < track.Count(); ++e) {
      const TMyMidiEvent* event = track[e];
      if (event->FTrackIndex != i || (e > 0 && CompareMidiEvents(*track[e - 1], *event) > 0))
        std::abort();
      if (const auto* noteOn = dynamic_cast<const TNoteOnWithLinkEvent*>(event)) {
        if (!noteOn->FNoteOff || noteOn->FNoteOff->FNoteOn != noteOn || noteOn->FNoteOff->FTick <= noteOn->FTick)
          std::abort();
      } else if (const auto* noteOff = dynamic_cast<const TNoteOffWithLinkEvent*>(event)) {
        if (!noteOff->FNoteOn || noteOff->FNoteOn->FNoteOff != noteOff)
          std::abort();
      } else if (const auto* sysEx = dynamic_cast<const TSysExEvent*>(event)) {
        if (sysEx->FData.empty() || sysEx->FData.front() != 0xF0)
          std::abort();
      }
    }
    trackEvents += size_t(track.Count());
  }
  if (trackEvents != ASong.Events().size())
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
  static QTemporaryDir dir;
  static const QString fileName = dir.filePath(QStringLiteral("input.mid"));
  static TSilentUserDialogs dialogs;
  static TUserDialogs* previous = SetUserDialogs(&dialogs);
  (void)previous;
  {
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char*>(AData), qint64(ASize)) != qint64(ASize))
      std::abort(); // the fuzzer's own folder failed; nothing to learn from this input
  }

  TMidiSong song(96);
  try {
    song.LoadMidiFile(fileName, true);
  } catch (const EBug&) {
    std::abort(); // a bad file is an input error, never the program's bug
  } catch (const Exception&) {
    if (!song.Events().empty())
      std::abort();
    return 0;
  }
  CheckConsistent(song);
  return 0;
}
