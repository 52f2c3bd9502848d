#pragma once

// What tests of setups share: the program identity they run as, and setup files written and
// read line by line (UTF-8, CR LF; a byte-order mark is skipped when read).

#include "shell/setup.h"

#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>

namespace kelvaro::testing {

inline TSetupIdentity TestIdentity()
{
  TSetupIdentity identity;
  identity.ApplicationTitle = QStringLiteral("Kelvaro");
  identity.ProductVersion = QStringLiteral("1.2.3");
  identity.OriginalFilename = QStringLiteral("kelvaro");
  return identity;
}

inline void WriteLines(const QString& APath, const QStringList& ALines)
{
  QFile file(APath);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << APath.toStdString();
  file.write((ALines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
}

inline QStringList ReadLines(const QString& APath)
{
  QFile file(APath);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << APath.toStdString();
  QString text = QString::fromUtf8(file.readAll());
  if (text.startsWith(QChar(0xFEFF)))
    text.remove(0, 1);
  QStringList lines = text.split(QStringLiteral("\r\n"));
  if (!lines.isEmpty() && lines.last().isEmpty())
    lines.removeLast();
  return lines;
}

} // namespace kelvaro::testing
