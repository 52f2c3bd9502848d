#include "tool/kelvaro_tool.h"

#include <QCoreApplication>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
  QCoreApplication app(argc, argv);
  QTextStream in(stdin);
  QTextStream out(stdout);
  QTextStream err(stderr);
  kelvaro::TToolEnvironment environment;
  environment.Terminal = ::isatty(STDERR_FILENO) == 1;
  return kelvaro::RunTool(app.arguments().mid(1), in, out, err, environment);
}
