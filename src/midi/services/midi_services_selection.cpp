/*
 * Picks and installs the program's MIDI layer. InstallMidiServices turns the command line and
 * KELVARO_MIDI into a TMidiSystem, and CreateMidiServices builds the matching backend. The result
 * goes to SetMidiServices, and its description is kept in a function-local static that
 * MidiServicesDescription reads. Auto tries the ALSA backend, then JACK, then the virtual ports.
 */
#include "midi/services/midi_services_selection.h"

#include "midi/services/jack_midi_services.h"
#include "midi/services/rtmidi_midi_services.h"
#include "midi/services/virtual_midi_faults.h"
#include "midi/services/virtual_midi_services.h"
#include "shell/errors.h"

#include <QtGlobal>

namespace kelvaro {

namespace {

const QString MidiOption = QStringLiteral("--midi=");

// The value is trimmed and lowercased first, so " Jack " selects Jack; AWhere only names the
// source in the error text.
TMidiSystem systemNamed(const QString& AValue, const QString& AWhere)
{
  const QString value = AValue.trimmed().toLower();
  if (value == QLatin1String("auto"))
    return TMidiSystem::Auto;
  if (value == QLatin1String("alsa"))
    return TMidiSystem::Alsa;
  if (value == QLatin1String("jack"))
    return TMidiSystem::Jack;
  if (value == QLatin1String("virtual"))
    return TMidiSystem::Virtual;
  throw EError(QStringLiteral("Unknown MIDI system \"%1\" in %2; use auto, alsa, jack or virtual")
                   .arg(AValue, AWhere));
}

QString& installedDescription()
{
  static QString description;
  return description;
}

} // namespace

TMidiSystem ParseMidiSystem(const QStringList& AArguments, const QString& AEnvironment)
{
  // Walks the arguments from the end so the last option wins: "--midi=jack --midi=alsa" gives
  // Alsa. The environment is read only when no argument matches.
  for (auto argument = AArguments.crbegin(); argument != AArguments.crend(); ++argument)
    if (argument->startsWith(MidiOption))
      return systemNamed(argument->mid(MidiOption.size()), QStringLiteral("--midi"));
  if (!AEnvironment.isEmpty())
    return systemNamed(AEnvironment, QStringLiteral("KELVARO_MIDI"));
  return TMidiSystem::Auto;
}

TMidiServicesSelection CreateMidiServices(TMidiSystem ASystem)
{
  TMidiServicesSelection selection;
  switch (ASystem) {
  case TMidiSystem::Alsa:
    selection.Services = std::make_unique<TRtMidiServices>(TRtMidiApi::Alsa);
    selection.Description = QStringLiteral("ALSA");
    break;
  case TMidiSystem::Jack:
    selection.Services = CreateJackMidiServices();
    selection.Description = QStringLiteral("JACK");
    break;
  case TMidiSystem::Virtual:
    selection.Services = std::make_unique<TVirtualMidiServices>(VirtualMidiDeviceTableFromEnvironment());
    selection.Description = QStringLiteral("virtual");
    break;
  case TMidiSystem::Auto:
    // Only EError is caught here; any other exception leaves CreateMidiServices. The description
    // comes from Name(), which reads "ALSA" for this backend.
    try {
      selection.Services = std::make_unique<TRtMidiServices>(TRtMidiApi::Alsa);
      selection.Description = selection.Services->Name();
      return selection;
    } catch (const EError&) {
      // not reachable: try JACK
    }
    try {
      selection.Services = CreateJackMidiServices();
      selection.Description = selection.Services->Name();
      return selection;
    } catch (const EError&) {
      // not reachable either
    }
    // Reached only when both attempts raised EError; the description tells the user why virtual
    // was chosen.
    selection.Services = std::make_unique<TVirtualMidiServices>(VirtualMidiDeviceTableFromEnvironment());
    selection.Description = QStringLiteral("virtual (no MIDI system reachable)");
    break;
  }
  return selection;
}

QString InstallMidiServices(const QStringList& AArguments)
{
  // A parse error raises before anything is installed, so the earlier layer and its description
  // stay.
  const TMidiSystem system = ParseMidiSystem(AArguments, qEnvironmentVariable("KELVARO_MIDI"));
  TMidiServicesSelection selection = CreateMidiServices(system);
  // The layer returned by SetMidiServices is discarded here, so the previous one is destroyed.
  SetMidiServices(std::move(selection.Services));
  installedDescription() = selection.Description;
  return selection.Description;
}

QString MidiServicesDescription()
{
  return installedDescription();
}

} // namespace kelvaro
