/*
 * Checks DesktopShellOpen, which takes a target, a second text left empty here, and a folder, and
 * returns a result with Success and ErrorCode. The fixture registers TOpenedUrls as the handler
 * for https and file URLs in SetUp and removes it in TearDown. That way, whatever would go to the
 * desktop is collected in FOpened.Urls and can be compared in call order.
 */
#include "shell/desktop_shell_open.h"

#include <QDesktopServices>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using namespace kelvaro;

namespace {

class TOpenedUrls : public QObject {
  Q_OBJECT
public:
  QList<QUrl> Urls;
public slots:
  void Open(const QUrl& AUrl) { Urls << AUrl; }
};

// Catches what would reach the desktop, for the schemes the tests use.
class DesktopShellOpenTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    for (const QString& scheme : FSchemes)
      QDesktopServices::setUrlHandler(scheme, &FOpened, "Open");
  }
  void TearDown() override
  {
    for (const QString& scheme : FSchemes)
      QDesktopServices::unsetUrlHandler(scheme);
  }

  // Only these two schemes are caught, so a test opening any other scheme would reach the desktop.
  const QStringList FSchemes{QStringLiteral("https"), QStringLiteral("file")};
  TOpenedUrls FOpened;
  QTemporaryDir FDir;
};

} // namespace

TEST_F(DesktopShellOpenTest, AddressesAndDocumentsGoToTheDesktop)
{
  const QString document = FDir.filePath(QStringLiteral("Kelvaro Manual.pdf"));
  QFile file(document);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();

  const TShellOpenResult address = DesktopShellOpen(QStringLiteral("https://fernhollow.example/donate"), QString(), QString());
  EXPECT_TRUE(address.Success);
  // A local document is passed on as a file URL built from its path. It is listed after the
  // address, in call order.
  const TShellOpenResult opened = DesktopShellOpen(document, QString(), FDir.path());
  EXPECT_TRUE(opened.Success);
  EXPECT_EQ(FOpened.Urls, (QList<QUrl>{QUrl(QStringLiteral("https://fernhollow.example/donate")), QUrl::fromLocalFile(document)}));
}

TEST_F(DesktopShellOpenTest, MissingFileOrFolder)
{
  const TShellOpenResult noFile = DesktopShellOpen(FDir.filePath(QStringLiteral("gone.pdf")), QString(), FDir.path());
  EXPECT_FALSE(noFile.Success);
  // The result is error code 2 for a missing file in an existing folder, and 3 when the folder
  // itself is missing. Nothing is opened in either case.
  EXPECT_EQ(noFile.ErrorCode, 2);
  const TShellOpenResult noFolder = DesktopShellOpen(FDir.filePath(QStringLiteral("gone/x.pdf")), QString(), QString());
  EXPECT_FALSE(noFolder.Success);
  EXPECT_EQ(noFolder.ErrorCode, 3);
  EXPECT_TRUE(FOpened.Urls.isEmpty());
}

#include "desktop_shell_open_test.moc"
