#pragma once

#include <QStringList>
#include <QTextStream>

namespace kelvaro {

// Exit statuses of the command-line tool.
enum TToolStatus { tsSuccess = 0, tsBadData = 1, tsUsage = 2 };

// Runs one command line of kelvaro-tool (AArguments without the program name). Questions are
// asked on AIn/AOut; results go to AOut, errors to AErr.
int RunTool(const QStringList& AArguments, QTextStream& AIn, QTextStream& AOut, QTextStream& AErr);

QString ToolUsage();

} // namespace kelvaro
