/*
 * Implements the MIDI program's setup: three item kinds that turn stored text into device state
 * (enabled device names, thru routes, one device reference) and back, and TMidiSetup, which builds
 * the device lists, registers its keys and settles the enabled devices. Each item holds pointers
 * into the setup's own fields, device lists and thru table, so the setup must outlive its items;
 * this is why the destructor saves while they exist. The call order is AddItems, then Install.
 * Install runs the base install first, asks the pipe question only when no setup file was opened,
 * and then copies the enabled names back into the key strings. MidiSetup() returns the installed
 * setup as this type.
 */
#include "app/midi_setup.h"

#include "controls/knob_settings.h"
#include "shell/conversions.h"
#include "shell/errors.h"
#include "shell/user_dialogs.h"
#include "windows/monitor/monitor_options.h"
#include "windows/senders/sender_options.h"
#include "windows/sysex/sysex_options.h"

#include <QDateTime>
#include <cstdlib>
#include <utility>

namespace kelvaro {

// --- Item kinds ------------------------------------------------------------------------------

bool TSetupMidiEnabledDeviceList::SetValueStr(const QString& AStr)
{
  *FDataPtr = AStr;
  // The raw text was stored before this call, so it stays in the field even when the list rejects
  // it. Only EConvertError becomes false, which marks the item incorrect; any other exception
  // passes on to the caller.
  try {
    FDevices->SetEnabledDeviceNames(AStr);
  } catch (const EConvertError&) {
    return false;
  }
  return true;
}

// Routes are collected first and written only after the whole text has been read.
bool TSetupMidiThruDeviceList::SetValueStr(const QString& AStr)
{
  *FDataPtr = AStr;
  // The whole text is read before the table changes, so a malformed text changes nothing.
  std::vector<std::pair<int, int>> routes;
  QString rest = AStr;
  try {
    // Each pass cuts an input name and then an output name. A text that ends right after an input
    // name, such as an odd count of parts, returns false before any route is applied.
    while (!rest.isEmpty()) {
      const QString inName = CutLengthPrefixedStr(rest);
      if (rest.isEmpty())
        return false;
      const QString outName = CutLengthPrefixedStr(rest);
      // The indexes are checked later rather than here. A lookup that finds no device is expected
      // to give a negative index, and that pair is then skipped.
      routes.emplace_back(FInDevices->IndexedStrToDeviceIndex(inName), FOutDevices->IndexedStrToDeviceIndex(outName));
    }
  } catch (const EConvertError&) {
    return false;
  }
  // The only entries written are those where both indexes are non-negative and the input index
  // falls within the table. Entries the text does not mention keep their earlier values, so
  // reading never clears a route. When one input appears twice, the later pair wins.
  for (const auto& [in, out] : routes)
    if (in >= 0 && out >= 0 && in < int(FThruTable->size()))
      (*FThruTable)[size_t(in)] = out;
  return true;
}

// Walks the inputs up to the smaller of the table size and the input device count. An entry of -1,
// or one past the last output, is left out. Example: table {-1, 0} with two inputs and one output
// writes only input 1's pair, and an all -1 table gives an empty string.
QString TSetupMidiThruDeviceList::ThruTableToStr(const std::vector<int>& AThruTable,
                                                 const TMidiInDeviceList& AInDevices,
                                                 const TMidiOutDeviceList& AOutDevices)
{
  QString result;
  for (int in = 0; in < int(AThruTable.size()) && in < AInDevices.Count(); ++in) {
    const int out = AThruTable[size_t(in)];
    if (out < 0 || out >= AOutDevices.Count())
      continue;
    result += LengthPrefixedStr(AInDevices.DeviceIndexToIndexedStr(in));
    result += LengthPrefixedStr(AOutDevices.DeviceIndexToIndexedStr(out));
  }
  return result;
}

bool TSetupIndexedDeviceName::SetValueStr(const QString& AStr)
{
  // Examples: " 2/Port A " gives index 2 and name "Port A". "3" gives index 3 and an empty name.
  // "x/Port" fails toInt, returns false and leaves the data unchanged.
  const QString text = AStr.trimmed();
  if (text.isEmpty()) {
    *FDataPtr = TIndexedDeviceName();
    return true;
  }
  // Only the first slash splits the text, so "1/a/b" gives the name "a/b". Text after that slash
  // keeps its own spaces: "1/ A" gives the name " A".
  const qsizetype slash = text.indexOf(QLatin1Char('/'));
  const QString indexText = slash < 0 ? text : text.left(slash);
  bool ok = false;
  const int index = indexText.trimmed().toInt(&ok);
  if (!ok)
    return false;
  FDataPtr->Index = index;
  FDataPtr->Name = slash < 0 ? QString() : text.mid(slash + 1);
  return true;
}

// An empty text comes back only for a negative index with no name. Index 0 with no name writes
// "0/", which SetValueStr reads back as index 0 with an empty name.
QString TSetupIndexedDeviceName::GetValueStr()
{
  if (FDataPtr->Index < 0 && FDataPtr->Name.isEmpty())
    return QString();
  return QString::number(FDataPtr->Index) + QLatin1Char('/') + FDataPtr->Name;
}

// --- The MIDI setup ----------------------------------------------------------------------------

TMidiSetup::TMidiSetup(const TSetupIdentity& AIdentity) : TStandardSetup(AIdentity)
{
  // Ticks of received messages count from here: the monitor shows the time since this start.
  InitMachineClock();
  FMidiOutDevices = std::make_unique<TMidiOutDeviceList>();
  FMidiInDevices = std::make_unique<TMidiInDeviceList>();
  // The table needs the input count, so it is sized only after the input list exists. It gets one
  // slot per input, all -1, before "MidiThruDevices" is read into it.
  FMidiThruTable.assign(size_t(FMidiInDevices->Count()), -1);
}

TMidiSetup::~TMidiSetup()
{
  // The items serve this object's fields: save while they exist.
  try {
    // An exception must not leave a destructor, which is noexcept by default and would terminate
    // the program. Save errors therefore go to the application's handler instead.
    SaveOnDestroy();
  } catch (const std::exception& e) {
    ApplicationHandleException(e);
  }
}

void TMidiSetup::AddItems()
{
  // The base keys are registered first, and this file's keys follow in a fixed order.
  TStandardSetup::AddItems();
  const uint8_t options = SetupGroupOptions;
  AddKnobSetupItems(*this);
  AddNew<TSetupWord>(QStringLiteral("TimerWindow"), options, &TimerWindow(), 10, 9990);
  // The stored interval is limited to TimerIntervalMin..TimerIntervalMax, that is 10 to 1000
  // milliseconds.
  AddNew<TSetupWord>(QStringLiteral("TimerInterval"), options, &FTimerInterval, TimerIntervalMin, TimerIntervalMax);
  AddNew<TSetupLongWord>(QStringLiteral("TimerResolution"), options, &FTimerResolution);
  AddNew<TSetupMidiThruDeviceList>(QStringLiteral("MidiThruDevices"), options, &FMidiThruDevicesStr,
                                   FMidiInDevices.get(), FMidiOutDevices.get(), &FMidiThruTable);
  AddNew<TSetupMidiInEnabledDeviceList>(QStringLiteral("MidiInEnabledDevices"), options, &FMidiInEnabledDeviceNames,
                                        FMidiInDevices.get());
  AddNew<TSetupMidiOutEnabledDeviceList>(QStringLiteral("MidiOutEnabledDevices"), options,
                                         &FMidiOutEnabledDeviceNames, FMidiOutDevices.get());
  CreateSetupFormRec(QStringLiteral("MidiInWindow"), false, true, FSetupMidiInWindow);
  CreateSetupFormRec(QStringLiteral("MidiOutWindow"), false, true, FSetupMidiOutWindow);

  CreateSetupFormRec(QStringLiteral("MidiMessageWindow"), true, true, FSetupMidiMessageWindow);
  TMidiMessageOptions& monitor = MidiMessageOptions();
  AddNew<TSetupLongWord>(QStringLiteral("MidiMessageCapacity"), options, &monitor.Capacity,
                         TMidiMessageOptions::CapacityMin, TMidiMessageOptions::CapacityMax);
  AddNew<TSetupByte>(QStringLiteral("MidiMessageBufferOverflowProtocol"), options, &monitor.BufferOverflowProtocol,
                     bopClear, bopStop);
  AddNew<TSetupBoolean>(QStringLiteral("MidiMessageScrollToNewMessage"), options, &monitor.ScrollToNewMessage);
  AddNew<TSetupByte>(QStringLiteral("MidiMessageBiggestTimeUnit"), options, &monitor.BiggestTimeUnit, 0, 4);
  // Four keys per setting, with digits "11", "12", "21" and "22". The first digit is sysEx + 1 and
  // the second is status + 1, so Base[1][0] is stored as "MidiMessageBase21".
  for (int sysEx = 0; sysEx < 2; ++sysEx)
    for (int status = 0; status < 2; ++status) {
      const QString digits = QString::number(sysEx + 1) + QString::number(status + 1);
      AddNew<TSetupByte>(QStringLiteral("MidiMessageBase") + digits, options, &monitor.Base[sysEx][status], 0, 2);
      AddNew<TSetupBoolean>(QStringLiteral("MidiMessageHexPrefix") + digits, options,
                            &monitor.HexPrefix[sysEx][status]);
    }
  // Each flag is registered under its key in the order of this table.
  const std::pair<const char*, bool*> monitorKinds[] = {
    {"MidiMessageNote", &monitor.Note},
    {"MidiMessageNoteAftertouch", &monitor.NoteAftertouch},
    {"MidiMessageControlChange", &monitor.ControlChange},
    {"MidiMessageMode", &monitor.Mode},
    {"MidiMessageProgramChange", &monitor.ProgramChange},
    {"MidiMessageChannelAftertouch", &monitor.ChannelAftertouch},
    {"MidiMessagePitchBend", &monitor.PitchBend},
    {"MidiMessageSysEx", &monitor.SysEx},
    {"MidiMessageCommon", &monitor.Common},
    {"MidiMessageRealTime", &monitor.RealTime},
  };
  for (const auto& [key, value] : monitorKinds)
    AddNew<TSetupBoolean>(QLatin1String(key), options, value);

  CreateSetupFormRec(QStringLiteral("MidiSysExWindow"), true, true, FSetupMidiSysExWindow);
  TMidiSysExOptions& sysEx = MidiSysExOptions();
  AddNew<TSetupWord>(QStringLiteral("MidiSysExDelay"), options, &sysEx.Delay, 0, TMidiSysExOptions::DelayMax);
  const std::pair<const char*, bool*> sysExFlags[] = {
    {"MidiSysExMidiPanel", &sysEx.MidiPanel},
    {"MidiSysExProbePanel", &sysEx.ProbePanel},
    {"MidiSysExToolbar", &sysEx.Toolbar},
    {"MidiSysExFixedVertLine", &sysEx.FixedVertLine},
    {"MidiSysExFixedHorzLine", &sysEx.FixedHorzLine},
    {"MidiSysExVertLine", &sysEx.VertLine},
    {"MidiSysExHorzLine", &sysEx.HorzLine},
    {"MidiSysExHexLength", &sysEx.HexLength},
    {"MidiSysExShowDecimal", &sysEx.ShowDecimal},
    {"MidiSysExShowHexadecimal", &sysEx.ShowHexadecimal},
    {"MidiSysExShowBinary", &sysEx.ShowBinary},
    {"MidiSysExShowChar", &sysEx.ShowChar},
    {"MidiSysExRowSelect", &sysEx.RowSelect},
    {"MidiSysExScrollToNewMessage", &sysEx.ScrollToNewMessage},
  };
  for (const auto& [key, value] : sysExFlags)
    AddNew<TSetupBoolean>(QLatin1String(key), options, value);
  AddNew<TSetupColor>(QStringLiteral("MidiSysExHighlightColor"), options, &sysEx.HighlightColor);
  AddNew<TSetupBoolean>(QStringLiteral("MidiSysExAutocorrectProbeChecksum"), options, &sysEx.AutocorrectProbeChecksum);
  AddNew<TSetupBoolean>(QStringLiteral("MidiSysExAddProbeToList"), options, &sysEx.AddProbeToList);
  AddNew<TSetupBoolean>(QStringLiteral("MidiSysExAutocorrectGridChecksum"), options, &sysEx.AutocorrectGridChecksum);
  AddUsedStrings(QStringLiteral("MidiSysExFile"), &FSysExFileNames);
  AddUsedStrings(QStringLiteral("MidiSysExProbeFile"), &FSysExProbeFileNames);

  TMidiControllerOptions& controllers = MidiControllerOptions();
  AddNew<TSetupBoolean>(QStringLiteral("MidiModeMessageButtons"), options, &controllers.ModeMessageButtons);
  AddNew<TSetupByte>(QStringLiteral("MidiControllerSize"), options, &controllers.ControllerSize, 0, 2);
  AddNew<TSetupByte>(QStringLiteral("MidiControllersPerRow"), options, &controllers.ControllersPerRow, 1, 128);
  // The whole array is registered as a single key through a span, rather than one key per
  // controller.
  AddNew<TSetupBooleanArray>(QStringLiteral("MidiControllersVisible"), options,
                             std::span<bool>(controllers.ControllersVisible));
  CreateSetupFormRec(QStringLiteral("MidiControlWindow"), true, true, FSetupMidiControlWindow);

  TMidiKeyboardOptions& keyboard = MidiKeyboardOptions();
  AddNew<TSetupByte>(QStringLiteral("MidiKeyboardTopNoteOnVelocity"), options, &keyboard.TopNoteOnVelocity, 1, 127);
  AddNew<TSetupByte>(QStringLiteral("MidiKeyboardBottomNoteOnVelocity"), options, &keyboard.BottomNoteOnVelocity, 1,
                     127);
  AddNew<TSetupBoolean>(QStringLiteral("MidiKeyboardNoteOffAsNoteOn"), options, &keyboard.NoteOffAsNoteOn);
  AddNew<TSetupByte>(QStringLiteral("MidiKeyboardTopNoteOffVelocity"), options, &keyboard.TopNoteOffVelocity, 0, 127);
  AddNew<TSetupByte>(QStringLiteral("MidiKeyboardBottomNoteOffVelocity"), options, &keyboard.BottomNoteOffVelocity,
                     0, 127);
  CreateSetupFormRec(QStringLiteral("MidiKeyboardWindow"), true, true, FSetupMidiKeyboardWindow);
  CreateSetupFormRec(QStringLiteral("MidiNRPNWindow"), false, true, FSetupMidiNRPNWindow);
  CreateSetupFormRec(QStringLiteral("MidiProgramChangeWindow"), false, true, FSetupMidiProgramChangeWindow);
  CreateSetupFormRec(QStringLiteral("MidiSystemWindow"), false, true, FSetupMidiSystemWindow);
  CreateSetupFormRec(QStringLiteral("MidiDataCalculatorWindow"), false, true, FSetupMidiDataCalculatorWindow);

  TMidiDataCalculatorOptions& calculator = MidiDataCalculatorOptions();
  AddNew<TSetupByte>(QStringLiteral("MidiDataCalculatorShowBase2"), options, &calculator.ShowBase2, 0, 2);
  AddNew<TSetupByte>(QStringLiteral("MidiDataCalculatorShowBase10"), options, &calculator.ShowBase10, 0, 2);
  AddNew<TSetupByte>(QStringLiteral("MidiDataCalculatorShowBase16"), options, &calculator.ShowBase16, 0, 2);
  AddNew<TSetupByte>(QStringLiteral("MidiDataCalculatorMinBits"), options, &calculator.MinBits, 1, 32);

  // A monitor's look goes into the windows group, while its device and window record stay in the
  // options group.
  const uint8_t windows = SetupGroupWindows;
  for (int i = 0; i < MackieMonitorCount; ++i) {
    TMackieMonitorSetupRec& monitorSetup = FMackieMonitorSetups[size_t(i)];
    TMackieMonitorWindowSetupRec& look = monitorSetup.WindowSetup;
    // Keys count from 1: monitor index 0 uses the prefix "MackieMonitor1".
    const QString prefix = QStringLiteral("MackieMonitor") + QString::number(i + 1);
    AddNew<TSetupIndexedDeviceName>(prefix + QStringLiteral("MidiInDevice"), options,
                                    &monitorSetup.IndexedMidiInDeviceName);
    CreateSetupFormRec(prefix + QStringLiteral("Window"), false, true, monitorSetup.FormRec);
    AddNew<TSetupBoolean>(prefix + QStringLiteral("StayOnTop"), windows, &look.StayOnTop);
    AddNew<TSetupByte>(prefix + QStringLiteral("CaptionSize"), windows, &look.CaptionSize, csNone, csNormal);
    AddNew<TSetupString>(prefix + QStringLiteral("FontName"), windows, &look.FontName);
    AddNew<TSetupByte>(prefix + QStringLiteral("FontStyle"), windows, &look.FontStyle, 0, 15);
    AddNew<TSetupInteger>(prefix + QStringLiteral("FontSize"), windows, &look.FontSize);
    AddNew<TSetupColor>(prefix + QStringLiteral("Foreground"), windows, &look.ForegroundColor);
    AddNew<TSetupColor>(prefix + QStringLiteral("Background"), windows, &look.BackgroundColor);
    AddNew<TSetupBoolean>(prefix + QStringLiteral("Legend"), windows, &look.Legend);
    AddNew<TSetupBoolean>(prefix + QStringLiteral("AlphaBlend"), windows, &look.AlphaBlend);
    AddNew<TSetupByte>(prefix + QStringLiteral("AlphaBlendValue"), windows, &look.AlphaBlendValue);
    AddNew<TSetupBoolean>(prefix + QStringLiteral("ScreenSnap"), windows, &look.ScreenSnap);
    AddNew<TSetupByte>(prefix + QStringLiteral("SnapBuffer"), windows, &look.SnapBuffer, 0, 100);
  }
  AddNew<TSetupBoolean>(QStringLiteral("MidiYokeCheck"), options, &FMidiYokeCheck);
  AddUsedStrings(QStringLiteral("DesktopFile"), &FDesktopFileNames);
  AddNew<TSetupBoolean>(QStringLiteral("KeepDesktopFileIndexes"), options, &FKeepDesktopFileIndexes);
}

void TMidiSetup::Install()
{
  TStandardSetup::Install();
  // A setup file that was opened already carries the enabled device names, so the pipe question is
  // asked only on a run without one.
  if (!StpFileOpened())
    CheckMidiPipes();
  // This runs in every case, so the stored key strings always match the devices actually enabled.
  UpdateEnabledMidiDeviceNames();
}

void TMidiSetup::CheckMidiPipes()
{
  bool pipes = false;
  // When the input list has no pipes, no question is asked and pipes stays false. Any answer other
  // than Yes also keeps it false.
  if (FMidiInDevices->HasPipes()) {
    const QString title = ApplicationTitle();
    pipes = UserDialogs().AskQuestion(QStringLiteral("Unless a MIDI device essential to ") + title +
                                        QStringLiteral(" is being routed through a MIDI pipe, it is better to keep "
                                                       "all MIDI pipe I/O devices disabled in ") +
                                        title + QStringLiteral(" for now.\r\rEnable all MIDI pipe I/O devices in ") +
                                        title,
                                      false, false) == TQuestionAnswer::Yes;
  }
  // Both lists receive the same choice.
  FMidiInDevices->EnableNonMappers(pipes);
  FMidiOutDevices->EnablePorts(pipes);
}

void TMidiSetup::UpdateEnabledMidiDeviceNames()
{
  FMidiInEnabledDeviceNames = FMidiInDevices->EnabledDeviceNames();
  FMidiOutEnabledDeviceNames = FMidiOutDevices->EnabledDeviceNames();
}

TKelvaroSetup::TKelvaroSetup(const TSetupIdentity& AIdentity) : TMidiSetup(AIdentity)
{
  // The milliseconds since the epoch are truncated to unsigned to seed the C generator once per
  // setup.
  std::srand(static_cast<unsigned>(QDateTime::currentMSecsSinceEpoch()));
}

TMidiSetup& MidiSetup()
{
  // Any other installed setup type fails the cast and raises EBug, so callers never receive a null
  // reference.
  auto* setup = dynamic_cast<TMidiSetup*>(&Setup());
  if (!setup)
    throw EBug(QStringLiteral("No MIDI setup"));
  return *setup;
}

} // namespace kelvaro
