// Builds "Kelvaro Manual.pdf" from the manual's Markdown pages:
//   kelvaro-manual-writer OUTPUT.pdf PAGE.md...
// Each page starts on a new sheet; images are found relative to the page's folder. Runs at
// build time on the offscreen platform, so it needs no display.
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QList>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextList>
#include <QUrl>
#include <algorithm>
#include <cstdio>

namespace {

QString ReadText(const QString& AFileName, bool& AOk)
{
  QFile file(AFileName);
  AOk = file.open(QIODevice::ReadOnly);
  return AOk ? QString::fromUtf8(file.readAll()) : QString();
}

// Relative image names become absolute file URLs, so the pages may live in any folder and the
// writer may run from any folder. Screenshots are taken at 96 dots per inch: they keep that size
// on paper, but at most ATextWidth (in dots at AScreenDpi, the document's units).
bool PlaceImages(QTextDocument& ADocument, const QString& AFolder, qreal AScreenDpi, qreal ATextWidth)
{
  bool ok = true;
  for (QTextBlock block = ADocument.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.charFormat().isImageFormat())
        continue;
      QTextImageFormat image = fragment.charFormat().toImageFormat();
      const QString path = QFileInfo(AFolder + QLatin1Char('/') + image.name()).absoluteFilePath();
      const QImage picture(path);
      if (picture.isNull()) {
        std::fprintf(stderr, "cannot load the image %s\n", qPrintable(path));
        ok = false;
        continue;
      }
      const qreal width = std::min<qreal>(picture.width() * AScreenDpi / 96.0, ATextWidth);
      image.setName(QUrl::fromLocalFile(path).toString());
      image.setWidth(width);
      image.setHeight(picture.height() * width / picture.width());
      QTextCursor cursor(&ADocument);
      cursor.setPosition(fragment.position());
      cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
      cursor.setCharFormat(image);
    }
  }
  return ok;
}

} // namespace

int main(int argc, char** argv)
{
  QGuiApplication app(argc, argv);
  const QStringList arguments = QGuiApplication::arguments();
  if (arguments.size() < 3) {
    std::fprintf(stderr, "usage: kelvaro-manual-writer OUTPUT.pdf PAGE.md...\n");
    return 2;
  }

  // An old manual left in place would hide a write that failed.
  QFile::remove(arguments[1]);
  QPdfWriter writer(arguments[1]);
  writer.setTitle(QStringLiteral("Kelvaro Manual"));
  writer.setCreator(QStringLiteral("Kelvaro"));
  writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
  writer.setResolution(300);
  // The printed document keeps the screen's units (dots at the screen's logical resolution)
  // and adds margins of 2 cm to the paper.
  const qreal screenDpi = QGuiApplication::primaryScreen()->logicalDotsPerInchX();
  const qreal textWidth = (writer.pageLayout().fullRect(QPageLayout::Inch).width() - 2 * 2 / 2.54) * screenDpi;

  QTextDocument manual;
  manual.setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 10));
  QTextCursor end(&manual);
  QList<int> pageStarts;
  bool ok = true;
  for (qsizetype i = 2; i < arguments.size(); ++i) {
    bool read = false;
    const QString text = ReadText(arguments[i], read);
    if (!read) {
      std::fprintf(stderr, "cannot read %s\n", qPrintable(arguments[i]));
      return 1;
    }
    QTextDocument page;
    page.setMarkdown(text);
    ok = PlaceImages(page, QFileInfo(arguments[i]).absolutePath(), screenDpi, textWidth) && ok;
    end.movePosition(QTextCursor::End);
    if (i > 2) {
      // A plain block, not one more item of a list that ended the page before.
      end.insertBlock(QTextBlockFormat(), QTextCharFormat());
      if (QTextList* list = end.currentList())
        list->remove(end.block());
      pageStarts << end.position();
    }
    end.insertFragment(QTextDocumentFragment(&page));
  }
  if (!ok)
    return 1;
  // Every page after the first opens a new sheet.
  for (const int position : pageStarts) {
    QTextCursor cursor(&manual);
    cursor.setPosition(position);
    QTextBlockFormat format;
    format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    cursor.mergeBlockFormat(format);
  }
  manual.print(&writer);
  if (QFileInfo(arguments[1]).size() == 0) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(arguments[1]));
    return 1;
  }
  return 0;
}
