#pragma once

// Which MIDI layer the program runs with: "--midi=auto|alsa|jack|virtual" on the command line,
// else KELVARO_MIDI in the environment, else auto. Auto tries the ALSA sequencer, then a JACK
// server, then falls back to the in-process ports.

#include "midi/services/midi_services.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace kelvaro {

enum class TMidiSystem { Auto, Alsa, Jack, Virtual };

// AArguments: the program's arguments; AEnvironment: the value of KELVARO_MIDI (empty: unset).
// The last "--midi=" argument wins over the environment. Raises EError for an unknown value.
TMidiSystem ParseMidiSystem(const QStringList& AArguments, const QString& AEnvironment);

struct TMidiServicesSelection {
  std::unique_ptr<TMidiServices> Services;
  QString Description; // for the user: "ALSA", "JACK", "virtual" or why virtual was chosen
};

// Raises EError when an explicitly asked system cannot be reached.
TMidiServicesSelection CreateMidiServices(TMidiSystem ASystem);

// Chooses from AArguments and KELVARO_MIDI, installs the result with SetMidiServices and keeps
// its description for the run. Returns the description.
QString InstallMidiServices(const QStringList& AArguments);
// The description of the installed choice; empty before InstallMidiServices.
QString MidiServicesDescription();

} // namespace kelvaro
