#pragma once

// The command line of one kelvaro-tool command: its arguments split into positional ones and
// options, and the two ways a command fails.

#include "shell/errors.h"

#include <QString>
#include <QStringList>
#include <map>

namespace kelvaro {

// Wrong use of the command line: exit status 2 with the usage text.
struct EUsage {
  QString Text;
};

// Bad data or a failure the tool itself finds: exit status 1 with the text.
class EToolData : public Exception {
public:
  using Exception::Exception;
};

struct TCommandLine {
  QStringList Positional;
  std::map<QString, QString> Options; // "--max" -> "128"; flags map to the empty text

  bool Has(const QString& AName) const { return Options.contains(AName); }
  QString Value(const QString& AName, const QString& ADefault = QString()) const
  {
    const auto it = Options.find(AName);
    return it == Options.end() ? ADefault : it->second;
  }
};

// A value option is given as "--name value" or "--name=value". Raises EUsage for an unknown
// option, a missing value or another number of positional arguments than APositionalCount.
TCommandLine ParseCommandLine(const QStringList& AArguments, const QStringList& AFlags,
                              const QStringList& AValueOptions, qsizetype APositionalCount);

// EUsage when the option's value is not a number in the range.
int IntegerOption(const TCommandLine& ALine, const QString& AName, int ADefault, int AMin, int AMax);
double NumberOption(const TCommandLine& ALine, const QString& AName, double ADefault, double AMin, double AMax);

} // namespace kelvaro
