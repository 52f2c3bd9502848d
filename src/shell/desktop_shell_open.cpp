/*
 * Opens a path or web address for the core. Anything that parses as a URL whose scheme is longer
 * than one letter goes to QDesktopServices. A path is checked on disk first; an executable file
 * given parameters is started as a detached process, and anything else is opened as a local file
 * URL.
 */
#include "shell/desktop_shell_open.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace kelvaro {

TShellOpenResult DesktopShellOpen(const QString& AFile, const QString& AParameters, const QString& ADirectory)
{
  const QUrl url(AFile);
  // A one-letter scheme is a Windows drive ("C:/..."), which names a file.
  if (url.isValid() && url.scheme().size() > 1)
    return {QDesktopServices::openUrl(url), 31};

  const QFileInfo file(AFile);
  // The code tells whether the containing folder exists. A missing file in an existing folder
  // gives 2; a missing folder gives 3.
  if (!file.exists())
    return {false, QFileInfo(file.absolutePath()).isDir() ? 2 : 3};
  if (!AParameters.isEmpty() && file.isFile() && file.isExecutable())
    return {QProcess::startDetached(file.absoluteFilePath(), QProcess::splitCommand(AParameters), ADirectory), 5};
  return {QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath())), 31};
}

} // namespace kelvaro
