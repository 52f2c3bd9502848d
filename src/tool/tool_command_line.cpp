/*
 * Splits one command's arguments into options and positional arguments by the flags and value
 * options the command lists, then reads numeric options within a range; every wrong use ends in
 * EUsage.
 */
#include "tool/tool_command_line.h"

namespace kelvaro {

TCommandLine ParseCommandLine(const QStringList& AArguments, const QStringList& AFlags,
                              const QStringList& AValueOptions, qsizetype APositionalCount)
{
  TCommandLine line;
  for (qsizetype i = 0; i < AArguments.size(); ++i) {
    const QString& argument = AArguments[i];
    // Only a "--" argument with an "=" past its first character is split: "--max=128" gives
    // "--max" the value "128", while "--dry=1" for a flag ends as an unknown option.
    const qsizetype equals = argument.startsWith(QStringLiteral("--")) ? argument.indexOf(QLatin1Char('=')) : -1;
    if (equals > 0 && AValueOptions.contains(argument.left(equals))) {
      line.Options[argument.left(equals)] = argument.mid(equals + 1);
    } else if (AFlags.contains(argument)) {
      line.Options[argument] = QString();
    } else if (AValueOptions.contains(argument)) {
      if (i + 1 == AArguments.size())
        throw EUsage{argument + QStringLiteral(" needs a value")};
      // The next argument is taken whatever it is, so "--max --dry" gives "--max" the value
      // "--dry".
      line.Options[argument] = AArguments[++i];
    } else if (argument.startsWith(QStringLiteral("--"))) {
      throw EUsage{QStringLiteral("Unknown option ") + argument};
    } else {
      // A single dash does not mark an option: "-x" and "-" are positional.
      line.Positional << argument;
    }
  }
  // Counted only after every argument is read, so an unknown option is reported before a wrong
  // count.
  if (line.Positional.size() != APositionalCount)
    throw EUsage{QStringLiteral("Wrong number of arguments")};
  return line;
}

namespace {

[[noreturn]] void OutOfRange(const QString& AName, const QString& AMin, const QString& AMax)
{
  throw EUsage{AName + QStringLiteral(" must be a number from ") + AMin + QStringLiteral(" to ") + AMax};
}

} // namespace

int IntegerOption(const TCommandLine& ALine, const QString& AName, int ADefault, int AMin, int AMax)
{
  if (!ALine.Has(AName))
    return ADefault;
  bool ok = false;
  const int value = ALine.Value(AName).toInt(&ok);
  if (!ok || value < AMin || value > AMax)
    OutOfRange(AName, QString::number(AMin), QString::number(AMax));
  return value;
}

double NumberOption(const TCommandLine& ALine, const QString& AName, double ADefault, double AMin, double AMax)
{
  if (!ALine.Has(AName))
    return ADefault;
  bool ok = false;
  const double value = ALine.Value(AName).toDouble(&ok);
  // Written as a negation so that NaN, for which every comparison is false, counts as out of
  // range.
  if (!ok || !(value >= AMin && value <= AMax))
    OutOfRange(AName, QString::number(AMin), QString::number(AMax));
  return value;
}

} // namespace kelvaro
