/*
 * Tests the packed version number: four 16-bit fields with major in the top bits, so packed values
 * compare in version order. Also covers text output that drops a zero build, strict parsing of one
 * to four dot-separated decimal numbers, and the program version taken from the build's version
 * macros.
 */
#include "shell/version.h"

#include "shell/errors.h"

#include <gtest/gtest.h>

using namespace kelvaro;

TEST(Version, FieldsSitInTheirSixteenBits)
{
  const TVersion version = MakeVersion(1, 2, 3, 4);
  EXPECT_EQ(version, 0x0001000200030004u);
  EXPECT_EQ(VersionMajor(version), 1);
  EXPECT_EQ(VersionMinor(version), 2);
  EXPECT_EQ(VersionRelease(version), 3);
  EXPECT_EQ(VersionBuild(version), 4);
  // Because major is the highest field, 1.9 stays below 2.0 even with release and build at their
  // maximum of 65535.
  EXPECT_LT(MakeVersion(1, 9, 65535, 65535), MakeVersion(2, 0, 0, 0));
}

TEST(Version, ToStrShowsTheBuildOnlyWhenNotZero)
{
  EXPECT_EQ(VersionToStr(MakeVersion(10, 2, 0, 0)), QStringLiteral("10.2.0"));
  EXPECT_EQ(VersionToStr(MakeVersion(1, 0, 3, 7)), QStringLiteral("1.0.3.7"));
  EXPECT_EQ(VersionToStr(MakeVersion(65535, 65535, 65535, 65535)), QStringLiteral("65535.65535.65535.65535"));
}

TEST(Version, StrToVersionReadsOneToFourNumbers)
{
  struct Case {
    const char* Text;
    TVersion Version;
  };
  const Case cases[] = {
    {"1", MakeVersion(1, 0, 0, 0)},
    {"10.2", MakeVersion(10, 2, 0, 0)},
    {"1.2.3", MakeVersion(1, 2, 3, 0)},
    {"1.2.3.4", MakeVersion(1, 2, 3, 4)},
    {"65535.0.65535.007", MakeVersion(65535, 0, 65535, 7)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StrToVersion(QString::fromLatin1(c.Text)), c.Version) << c.Text;
  // A missing field reads as zero and the text shows release even when it is zero, so 10.2 comes
  // back as 10.2.0.
  EXPECT_EQ(VersionToStr(StrToVersion(QStringLiteral("10.2"))), QStringLiteral("10.2.0"));
}

TEST(Version, StrToVersionRefusesBadTexts)
{
  const char* const texts[] = {
    "", ".", "1..2", "1.", "1.2.3.", ".1", "1.2.3.4.5", "1.2.3.4.", "65536", "1.99999999999",
    "1.x", "1. 2", " 1", "1 ", "-1", "+1", "1.-2", "a.b",
  };
  for (const char* text : texts) {
    try {
      StrToVersion(QString::fromLatin1(text));
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const EConvertError& e) {
      // Every refused text gives the same message, quoting the text: blanks, signs, empty fields,
      // a fifth field or a field above 65535.
      EXPECT_EQ(e.Message(), QStringLiteral("'%1' is not a valid version").arg(QString::fromLatin1(text)));
    }
  }
}

TEST(Version, ProgramVersionComesFromTheBuild)
{
  EXPECT_EQ(VersionToStr(ProgramVersion()), QStringLiteral("%1.%2.%3").arg(KELVARO_VERSION_MAJOR).arg(KELVARO_VERSION_MINOR).arg(KELVARO_VERSION_PATCH));
}
