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
  int status = kelvaro::RunTool(app.arguments().mid(1), in, out, err, environment);
  // The C library may still hold what the stream handed on: a failure shows only now.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("Error: Cannot write to the standard output\n", stderr);
    if (status == kelvaro::tsSuccess)
      status = kelvaro::tsBadData;
  }
  return status;
}
