#include "tool/kelvaro_tool.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
  QCoreApplication app(argc, argv);
  QTextStream in(stdin);
  QTextStream out(stdout);
  QTextStream err(stderr);
  return kelvaro::RunTool(app.arguments().mid(1), in, out, err);
}
