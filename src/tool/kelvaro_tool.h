#pragma once

#include "midi/services/midi_services.h"

#include <QStringList>
#include <QTextStream>
#include <functional>
#include <memory>

namespace kelvaro {

// Exit statuses of the command-line tool.
enum TToolStatus { tsSuccess = 0, tsBadData = 1, tsUsage = 2 };

// What a run of the tool gets besides its arguments.
struct TToolEnvironment {
  // The standard error output is a terminal: long sends draw a progress bar there.
  bool Terminal = false;
  // For tests: the MIDI layer to run the port commands with instead of the one --midi chooses.
  std::function<std::unique_ptr<TMidiServices>()> CreateMidiServices;
  // For tests: called on the main thread once a port command's input port listens.
  std::function<void()> Listening;
  // For tests: called on the main thread when a port command ends, before its ports close.
  std::function<void()> Closing;
};

// Runs one command line of kelvaro-tool (AArguments without the program name). Questions are
// asked on AIn/AOut; results go to AOut, errors to AErr.
int RunTool(const QStringList& AArguments, QTextStream& AIn, QTextStream& AOut, QTextStream& AErr,
            const TToolEnvironment& AEnvironment = TToolEnvironment());

QString ToolUsage();

} // namespace kelvaro
