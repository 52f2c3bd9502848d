/*
 * Tests how the MIDI system is chosen from command-line arguments and an environment value, how an
 * unknown name is reported together with its source, how the installed choice is kept for later
 * calls, and how Auto reports what it picked.
 */
#include "midi/services/midi_services_selection.h"

#include "shell/errors.h"

#include <gtest/gtest.h>

using namespace kelvaro;

// The cases show the rules: the last --midi wins, names ignore case, arguments that are not --midi
// leave the environment to decide, and with neither source set the choice is Auto.
TEST(MidiServicesSelection, CommandLineWinsOverTheEnvironment)
{
  struct TCase {
    QStringList Arguments;
    QString Environment;
    TMidiSystem Expected;
  };
  const TCase cases[] = {
      {{}, {}, TMidiSystem::Auto},
      {{QStringLiteral("kelvaro")}, QStringLiteral("jack"), TMidiSystem::Jack},
      {{QStringLiteral("--midi=alsa")}, {}, TMidiSystem::Alsa},
      {{QStringLiteral("--midi=virtual")}, QStringLiteral("jack"), TMidiSystem::Virtual},
      {{QStringLiteral("/s"), QStringLiteral("my.stp"), QStringLiteral("--midi=AUTO")}, QStringLiteral("alsa"),
       TMidiSystem::Auto},
      {{QStringLiteral("--midi=jack"), QStringLiteral("--midi=virtual")}, {}, TMidiSystem::Virtual},
      {{}, QStringLiteral("Virtual"), TMidiSystem::Virtual},
  };
  for (const TCase& c : cases) {
    // The trace names the arguments and the environment value, so a failing row can be told apart
    // from the others.
    SCOPED_TRACE(c.Arguments.join(QLatin1Char(' ')).toStdString() + " / " + c.Environment.toStdString());
    EXPECT_EQ(ParseMidiSystem(c.Arguments, c.Environment), c.Expected);
  }
}

TEST(MidiServicesSelection, UnknownValueRaisesAnErrorNamingItsSource)
{
  try {
    // The same bad name is reported with --midi or with KELVARO_MIDI, depending on where it came
    // from, so the user knows which source to correct.
    ParseMidiSystem({QStringLiteral("--midi=winmm")}, QStringLiteral("alsa"));
    FAIL() << "no error";
  } catch (const EError& error) {
    EXPECT_EQ(error.Message(),
              QStringLiteral("Error: Unknown MIDI system \"winmm\" in --midi; use auto, alsa, jack or virtual"));
  }
  try {
    ParseMidiSystem({}, QStringLiteral("coremidi"));
    FAIL() << "no error";
  } catch (const EError& error) {
    EXPECT_EQ(error.Message(),
              QStringLiteral("Error: Unknown MIDI system \"coremidi\" in KELVARO_MIDI; use auto, alsa, jack or virtual"));
  }
  // An empty value after "=" is an error; it does not fall back to the environment or to Auto.
  EXPECT_THROW(ParseMidiSystem({QStringLiteral("--midi=")}, {}), EError);
  // A command line that names no system leaves a bad environment value to fail.
  EXPECT_THROW(ParseMidiSystem({QStringLiteral("--midi")}, QStringLiteral("x")), EError);
}

TEST(MidiServicesSelection, InstallKeepsTheChoiceForTheRun)
{
  // InstallMidiServices returns the description and also stores the services, which later
  // MidiServices and MidiServicesDescription calls read back.
  const QString description = InstallMidiServices({QStringLiteral("--midi=virtual")});
  EXPECT_EQ(description, QStringLiteral("virtual"));
  EXPECT_EQ(MidiServicesDescription(), QStringLiteral("virtual"));
  EXPECT_EQ(MidiServices().Name(), QStringLiteral("virtual"));
  EXPECT_EQ(MidiServices().OutGetNumDevs(), 3u);
  // Once the slot is cleared, asking for the services raises EBug rather than an EError, so a call
  // with nothing installed counts as a program bug.
  SetMidiServices(nullptr);
  EXPECT_THROW(MidiServices(), EBug);
}

TEST(MidiServicesSelection, AutoNamesWhatItChose)
{
  const TMidiServicesSelection selection = CreateMidiServices(TMidiSystem::Auto);
  ASSERT_TRUE(selection.Services);
  // What Auto finds depends on the machine. The test accepts either a fallback to virtual, with
  // the reason added to the description, or a description equal to the chosen system's name.
  if (selection.Services->Name() == QLatin1String("virtual"))
    EXPECT_EQ(selection.Description, QStringLiteral("virtual (no MIDI system reachable)"));
  else
    EXPECT_EQ(selection.Description, selection.Services->Name());
}
