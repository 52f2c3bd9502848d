/*
 * Checks how RtMidi port names become stable names and how the program recognises its own clients
 * among the ports it lists.
 */
#include "midi/services/rtmidi_midi_services.h"

#include <gtest/gtest.h>

using namespace kelvaro;

// For ALSA, a trailing "client:port" number pair is cut off, so "Synth 2:Port 1 20:1" becomes
// "Synth 2:Port 1". Names without such a pair, and every JACK name, come back unchanged.
TEST(RtMidiPortNames, AlsaNumbersAreDroppedJackNamesStay)
{
  struct TCase {
    TRtMidiApi Api;
    const char* RtName;
    const char* Stable;
  };
  const TCase cases[] = {
      {TRtMidiApi::Alsa, "Midi Through:Midi Through Port-0 14:0", "Midi Through:Midi Through Port-0"},
      {TRtMidiApi::Alsa, "USB Keys:USB Keys MIDI 1 128:0", "USB Keys:USB Keys MIDI 1"},
      {TRtMidiApi::Alsa, "Synth 2:Port 1 20:1", "Synth 2:Port 1"},
      {TRtMidiApi::Alsa, "NoNumbers:Port", "NoNumbers:Port"},
      {TRtMidiApi::Jack, "a2j:Midi Through 14:0", "a2j:Midi Through 14:0"},
      {TRtMidiApi::Jack, "system:midi_capture_1", "system:midi_capture_1"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(RtMidiStablePortName(c.Api, c.RtName), QString::fromUtf8(c.Stable)) << c.RtName;
}

// Only the part before the first ":" is compared. It must equal the name exactly, or the name
// followed by "-" and digits, so "Kelvaro-01" matches while "Kelvaro-x" and "Kelvaro Test" do not.
TEST(RtMidiPortNames, OwnClientsIncludeJacksNumberedCopies)
{
  const QString kelvaro = QStringLiteral("Kelvaro");
  EXPECT_TRUE(IsOwnRtMidiClient(QStringLiteral("Kelvaro:in"), kelvaro));
  EXPECT_TRUE(IsOwnRtMidiClient(QStringLiteral("Kelvaro-01:out"), kelvaro));
  EXPECT_FALSE(IsOwnRtMidiClient(QStringLiteral("Kelvaro Test:in"), kelvaro));
  EXPECT_FALSE(IsOwnRtMidiClient(QStringLiteral("Kelvaro-x:in"), kelvaro));
  EXPECT_FALSE(IsOwnRtMidiClient(QStringLiteral("system:Kelvaro"), kelvaro));
}
