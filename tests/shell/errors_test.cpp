/*
 * Checks the exception hierarchy. EError and EBug put "Error: " and "Bug: " in front of their
 * text, while EConvertError adds nothing. what() returns the full message as UTF-8, and
 * ExceptionMessage reads it back from any std::exception, including plain ones. An EBug is not
 * caught as EError, but both are caught as Exception.
 */
#include "shell/errors.h"

#include <gtest/gtest.h>

using namespace kelvaro;

TEST(Errors, MessagesCarryTheirPrefix)
{
  EXPECT_EQ(EError(QStringLiteral("Invalid data in a.txt")).Message(), QStringLiteral("Error: Invalid data in a.txt"));
  EXPECT_EQ(EBug(QStringLiteral("List cannot grow")).Message(), QStringLiteral("Bug: List cannot grow"));
  EXPECT_EQ(EConvertError(QStringLiteral("'x' is not a valid integer value")).Message(),
            QStringLiteral("'x' is not a valid integer value"));
}

TEST(Errors, WhatIsUtf8OfTheMessage)
{
  const EError error(QString::fromUtf8("Datei \xc3\xa4"));
  EXPECT_STREQ(error.what(), "Error: Datei \xc3\xa4");
  const std::exception& asStd = error;
  EXPECT_EQ(ExceptionMessage(asStd), QString::fromUtf8("Error: Datei \xc3\xa4"));
  EXPECT_EQ(ExceptionMessage(std::runtime_error("plain")), QStringLiteral("plain"));
}

TEST(Errors, UserErrorsAndBugsAreDistinctKinds)
{
  try {
    throw EBug(QStringLiteral("x"));
  } catch (const EError&) {
    FAIL() << "a bug is not a user error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Bug: x"));
  }
}
