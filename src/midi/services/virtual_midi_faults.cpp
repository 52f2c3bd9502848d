/*
 * Turns the text of the faults environment variable into fault records and writes them into a
 * virtual device table. ParseVirtualMidiFaults splits the text on ";" and passes each non-blank
 * entry to parseEntry. parseEntry reads the direction prefix, the operation word, an optional
 * "=code" and the device name after the first ":", and maps the operation to a pointer to the
 * matching result field of TVirtualMidiDevice. ApplyVirtualMidiFaults stores each result through
 * that member pointer, and VirtualMidiDeviceTableFromEnvironment runs both steps on the default
 * table. An unreadable entry or an unknown device raises EError, so a table comes back only when
 * every entry applied.
 */
#include "midi/services/virtual_midi_faults.h"

#include "shell/errors.h"

#include <QStringList>

namespace kelvaro {

namespace {

// Pairs the operation word of an entry with the TVirtualMidiDevice member whose value the fault
// replaces, so applying a fault needs no switch over operations.
struct TOperationName {
  const char* Name;
  TMidiResult TVirtualMidiDevice::*Field;
};

// The order here only sets the order of the words in the error text built by operationNames.
const TOperationName inOperations[] = {
    {"caps", &TVirtualMidiDevice::CapsResult},       {"open", &TVirtualMidiDevice::OpenResult},
    {"start", &TVirtualMidiDevice::StartResult},     {"reset", &TVirtualMidiDevice::ResetResult},
    {"close", &TVirtualMidiDevice::CloseResult},     {"prepare", &TVirtualMidiDevice::PrepareResult},
    {"add-buffer", &TVirtualMidiDevice::AddBufferResult}, {"unprepare", &TVirtualMidiDevice::UnprepareResult},
};

// Outputs have no start, reset or add-buffer field to fault, but add short and long; "in-short" is
// therefore rejected as unknown.
const TOperationName outOperations[] = {
    {"caps", &TVirtualMidiDevice::CapsResult},         {"open", &TVirtualMidiDevice::OpenResult},
    {"close", &TVirtualMidiDevice::CloseResult},       {"prepare", &TVirtualMidiDevice::PrepareResult},
    {"unprepare", &TVirtualMidiDevice::UnprepareResult}, {"short", &TVirtualMidiDevice::ShortMsgResult},
    {"long", &TVirtualMidiDevice::LongMsgResult},
};

QString variable()
{
  return QString::fromLatin1(VirtualMidiFaultsVariable);
}

[[noreturn]] void badEntry(const QString& AEntry, const QString& AWhy)
{
  throw EError(QStringLiteral("Fault \"%1\" in %2: %3").arg(AEntry, variable(), AWhy));
}

// For the input table this yields "in-caps, in-open, in-start, ..." in table order, so the message
// lists exactly the accepted words.
QString operationNames(const QString& ADirection, const TOperationName* ABegin, const TOperationName* AEnd)
{
  QStringList names;
  for (const TOperationName* operation = ABegin; operation != AEnd; ++operation)
    names << ADirection + QLatin1Char('-') + QLatin1String(operation->Name);
  return names.join(QStringLiteral(", "));
}

TVirtualMidiFault parseEntry(const QString& AEntry)
{
  // Only the first ":" splits the entry, so a device name may itself contain ":" while the kind
  // part cannot.
  const qsizetype colon = AEntry.indexOf(QLatin1Char(':'));
  if (colon < 0)
    badEntry(AEntry, QStringLiteral("no \":\" before the device name"));
  TVirtualMidiFault fault;
  fault.DeviceName = AEntry.mid(colon + 1).trimmed();
  if (fault.DeviceName.isEmpty())
    badEntry(AEntry, QStringLiteral("no device name after \":\""));

  // The kind is lower-cased and the device name is not, so "IN-OPEN:x" is accepted but the device
  // name must match exactly.
  QString kind = AEntry.left(colon).trimmed().toLower();
  bool codeGiven = false;
  // For "out-short=68" the code is "68" and the kind becomes "out-short". The code is read as a
  // decimal number and must be known to MidiResultText; MidiNoError is refused because it would
  // not make the operation fail.
  if (const qsizetype equals = kind.indexOf(QLatin1Char('=')); equals >= 0) {
    const QString code = kind.mid(equals + 1).trimmed();
    bool ok = false;
    fault.Result = code.toUInt(&ok);
    QString text;
    if (!ok || fault.Result == MidiNoError || !MidiResultText(fault.Result, text))
      badEntry(AEntry, QStringLiteral("\"%1\" is not a MIDI error code").arg(code));
    codeGiven = true;
    kind = kind.left(equals).trimmed();
  }

  const TOperationName* begin = nullptr;
  const TOperationName* end = nullptr;
  QString operation;
  if (kind.startsWith(QLatin1String("in-"))) {
    begin = std::begin(inOperations);
    end = std::end(inOperations);
    operation = kind.mid(3);
  } else if (kind.startsWith(QLatin1String("out-"))) {
    fault.Output = true;
    begin = std::begin(outOperations);
    end = std::end(outOperations);
    operation = kind.mid(4);
  } else {
    badEntry(AEntry, QStringLiteral("\"%1\" does not start with \"in-\" or \"out-\"").arg(kind));
  }
  // The loop stops at the first matching word; when nothing matches, Operation stays null and the
  // entry is rejected.
  for (const TOperationName* known = begin; known != end && !fault.Operation; ++known)
    if (operation == QLatin1String(known->Name))
      fault.Operation = known->Field;
  if (!fault.Operation)
    badEntry(AEntry, QStringLiteral("unknown operation \"%1\"; use %2")
                         .arg(kind, operationNames(fault.Output ? QStringLiteral("out") : QStringLiteral("in"),
                                                   begin, end)));
  // Without a code, open fails as MidiErrorAllocated (in use elsewhere) and every other operation
  // as MidiErrorUnspecified.
  if (!codeGiven)
    fault.Result = fault.Operation == &TVirtualMidiDevice::OpenResult ? MidiErrorAllocated : MidiErrorUnspecified;
  return fault;
}

} // namespace

// "a;;b" gives two entries, because blank pieces are skipped. The first bad entry throws, so no
// partial list is ever returned.
std::vector<TVirtualMidiFault> ParseVirtualMidiFaults(const QString& AText)
{
  std::vector<TVirtualMidiFault> faults;
  for (const QString& entry : AText.split(QLatin1Char(';'))) {
    const QString trimmed = entry.trimmed();
    if (!trimmed.isEmpty())
      faults.push_back(parseEntry(trimmed));
  }
  return faults;
}

void ApplyVirtualMidiFaults(TVirtualMidiDeviceTable& ATable, const std::vector<TVirtualMidiFault>& AFaults)
{
  for (const TVirtualMidiFault& fault : AFaults) {
    // Only the list for the fault's direction is searched. Every device of that name gets the
    // result, and a later fault on the same field overwrites an earlier one.
    std::vector<TVirtualMidiDevice>& devices = fault.Output ? ATable.Outputs : ATable.Inputs;
    bool found = false;
    for (TVirtualMidiDevice& device : devices)
      if (device.Name == fault.DeviceName) {
        device.*fault.Operation = fault.Result;
        found = true;
      }
    if (!found)
      throw EError(QStringLiteral("No built-in MIDI %1 \"%2\" for a fault in %3")
                       .arg(fault.Output ? QStringLiteral("output") : QStringLiteral("input"), fault.DeviceName,
                            variable()));
  }
}

TVirtualMidiDeviceTable VirtualMidiDeviceTableFromEnvironment()
{
  // An unset variable yields no entries, so the default table is returned unchanged.
  TVirtualMidiDeviceTable table = DefaultVirtualMidiDeviceTable();
  ApplyVirtualMidiFaults(table, ParseVirtualMidiFaults(qEnvironmentVariable(VirtualMidiFaultsVariable)));
  return table;
}

} // namespace kelvaro
