#include "shell/about_dialog.h"

#include "shell/basic_window.h"
#include "shell/program_identity.h"
#include "shell/setup.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace kelvaro {

// --- TAboutAnimation ------------------------------------------------------------------------

TAboutAnimation::TAboutAnimation(int APanelWidth, int ALogoWidth, int ALineWidth, int ATextWidth, bool AMoveLeft,
                                 TLogoTicks ALogoTicks)
  : FLineWidth(std::max(0, ALineWidth)),
    FTextWidth(std::max(0, ATextWidth)),
    FLogoTicks(std::move(ALogoTicks)),
    FMovingLeft(AMoveLeft)
{
  // The margin grows with the panel, 25 pixels for every 281: a 281-pixel panel gets 25 on each
  // side and a 562-pixel panel gets 50.
  const int margin = APanelWidth * 25 / 281;
  FLeftLimit = margin;
  // A panel too narrow for the logo to move keeps it at the left limit.
  FRightLimit = std::max(FLeftLimit, APanelWidth - margin - ALogoWidth);
  // The logo starts centred. For example, panel 281 and logo 100 give limits 25 and 156; the
  // centre, 90, lies inside them and is kept as it is.
  FLogoLeft = std::clamp((APanelWidth - ALogoWidth) / 2, FLeftLimit, FRightLimit);
  // Without a supplied source, each logo phase lasts a random number of ticks from LogoTicksMin to
  // LogoTicksMax. The +1 is there because bounded excludes its upper bound.
  if (!FLogoTicks)
    FLogoTicks = [] { return static_cast<int>(QRandomGenerator::global()->bounded(LogoTicksMin, LogoTicksMax + 1)); };
  StartScrolling();
}

void TAboutAnimation::StartScrolling()
{
  FPhase = apScrolling;
  // Putting the text's left edge at the line's right end makes it enter from the right.
  FTextLeft = FLineWidth;
}

void TAboutAnimation::Tick()
{
  if (FPhase == apScrolling) {
    --FTextLeft;
    // Passed completely after the line's width plus the text's width.
    if (FTextLeft <= -FTextWidth) {
      FPhase = apLogo;
      // The clamp keeps a supplied source that answers out of range from making the logo phase
      // endless or empty.
      FLogoTicksLeft = std::clamp(FLogoTicks(), LogoTicksMin, LogoTicksMax);
    }
    return;
  }
  // Turning before the step keeps the logo between the limits.
  if (FLogoLeft >= FRightLimit - LogoTurnDistance)
    FMovingLeft = true;
  else if (FLogoLeft <= FLeftLimit + LogoTurnDistance)
    FMovingLeft = false;
  // When a step would pass a limit, or when both limits are equal on a narrow panel, the clamp
  // pins the logo to the limit.
  FLogoLeft = std::clamp(FLogoLeft + (FMovingLeft ? -LogoStep : LogoStep), FLeftLimit, FRightLimit);
  // When the count reaches zero, the text scrolls in again from the right.
  if (--FLogoTicksLeft <= 0)
    StartScrolling();
}

// --- Texts and pictures ---------------------------------------------------------------------

namespace {

// Gives a dialog with a title bar, a system menu and a close button, and no size grip.
constexpr Qt::WindowFlags FixedDialogFlags =
  Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
  Qt::WindowCloseButtonHint;

const QString MakerName = QStringLiteral("Fernhollow");

// The system as its users call it.
QString PlatformName()
{
  const QString kernel = QSysInfo::kernelType();
  if (kernel == QLatin1String("linux"))
    return QStringLiteral("Linux");
  if (kernel == QLatin1String("freebsd"))
    return QStringLiteral("FreeBSD");
  if (kernel == QLatin1String("darwin"))
    return QStringLiteral("macOS");
  if (kernel == QLatin1String("winnt"))
    return QStringLiteral("Windows");
  // Other kernels are shown as Qt names them; the product type is used only when the kernel type
  // is empty.
  return kernel.isEmpty() ? QSysInfo::productType() : kernel;
}

qreal PixelRatio()
{
  // Only a GUI application has a device pixel ratio. Without one, for example under a bare core
  // application, pixmaps are painted at ratio 1.
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? qApp->devicePixelRatio() : 1.0;
}

} // namespace

QString AboutVersionText(const QString& AVersion)
{
  // %2 is the pointer width in bits, so a 64-bit build says 64-bit.
  return QStringLiteral("Version %1 (%2-bit) for %3").arg(AVersion).arg(QSysInfo::WordSize).arg(PlatformName());
}

QString AboutCopyrightText(int AFirstYear, int AThisYear)
{
  // A first year that is not before the current year is shown alone; otherwise both years are
  // joined by a hyphen.
  const QString years = AFirstYear >= AThisYear ? QString::number(AFirstYear)
                                                : QStringLiteral("%1-%2").arg(AFirstYear).arg(AThisYear);
  return QStringLiteral("Copyright \u00A9 %1 %2").arg(years, MakerName);
}

QString AboutMemoryText(uint64_t AReserved, uint64_t AUsed)
{
  // Whole KiB, rounded down: 1536 bytes shows as 1 and 1023 bytes as 0.
  return QStringLiteral("Memory: %1 KiB reserved, %2 KiB used").arg(AReserved / 1024).arg(AUsed / 1024);
}

TAboutFacts TAboutFacts::FromProgram()
{
  const TSetupIdentity identity = TSetupIdentity::FromBuild();
  TAboutFacts facts;
  facts.Title = identity.ApplicationTitle;
  facts.Version = identity.ProductVersion;
  facts.ProgramFile = QDir::toNativeSeparators(identity.ApplicationFile);
  // As the setup shows it.
  const QFileInfo programFile(identity.ApplicationFile);
  facts.Modified = !identity.ApplicationFile.isEmpty() && programFile.exists()
                     ? QLocale().toString(programFile.lastModified(), QLocale::ShortFormat)
                     : QStringLiteral("???");
  facts.ProcessId = QCoreApplication::applicationPid();
  facts.MemoryReserved = kelvaro::MemoryReserved();
  facts.MemoryUsed = kelvaro::MemoryUsed();
  return facts;
}

QPixmap PaintProgramIcon(int ASize)
{
  const qreal ratio = PixelRatio();
  // The pixmap holds physical pixels and is told its ratio, so drawing stays in logical units: at
  // ratio 2, a size of 32 makes a 64-by-64 pixmap that shows 32 wide.
  QPixmap pixmap(QSize(ASize, ASize) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF centre(ASize / 2.0, ASize / 2.0);
  const qreal radius = ASize / 2.0 - 0.5;
  // A MIDI socket seen from the front: the shell, the insulator, five pins on a half circle
  // and the key at the top.
  painter.setPen(QPen(QColor(0x9a, 0xa3, 0xad), std::max(1.0, ASize / 24.0)));
  painter.setBrush(QColor(0x4a, 0x52, 0x5c));
  painter.drawEllipse(centre, radius, radius);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x16, 0x19, 0x1d));
  painter.drawEllipse(centre, radius * 0.78, radius * 0.78);
  const qreal keyWidth = radius * 0.28;
  painter.setBrush(QColor(0x4a, 0x52, 0x5c));
  painter.drawRect(QRectF(centre.x() - keyWidth / 2, centre.y() - radius * 0.8, keyWidth, radius * 0.22));
  painter.setBrush(QColor(0xe0, 0xb8, 0x4c));
  const qreal pinRadius = std::max(1.0, radius * 0.1);
  for (int i = 0; i < 5; ++i) {
    // The angles are 0, 45, 90, 135 and 180 degrees. Qt's y axis points down, so a positive sine
    // puts the pins under the centre.
    const qreal angle = M_PI * i / 4.0; // 0 to 180 degrees, below the centre
    const QPointF pin(centre.x() + std::cos(angle) * radius * 0.5, centre.y() + std::sin(angle) * radius * 0.5);
    painter.drawEllipse(pin, pinRadius, pinRadius);
  }
  return pixmap;
}

QPixmap PaintMakerLogo(int AHeight)
{
  QFont font = QApplication::font();
  font.setBold(true);
  // The name's font is two fifths of the logo height, with 6 pixels as the floor; a height of 28
  // gives 11.
  font.setPixelSize(std::max(6, AHeight * 2 / 5));
  const QFontMetrics metrics(font);
  const int frondWidth = AHeight;
  // The width is a square for the frond, plus the name's advance, plus a third of the height as
  // right padding.
  const int width = frondWidth + metrics.horizontalAdvance(MakerName) + AHeight / 3;
  const qreal ratio = PixelRatio();
  QPixmap pixmap(QSize(width, AHeight) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x2f, 0x6b, 0x3b));
  painter.drawRoundedRect(QRectF(0, 0, width, AHeight), AHeight / 5.0, AHeight / 5.0);

  // A fern frond: a bent stem with leaflets on both sides, shorter towards the tip.
  QPainterPath stem(QPointF(frondWidth * 0.3, AHeight * 0.9));
  stem.quadTo(QPointF(frondWidth * 0.35, AHeight * 0.3), QPointF(frondWidth * 0.85, AHeight * 0.12));
  const QColor leaf(0xa8, 0xd8, 0x8c);
  painter.setPen(QPen(leaf, std::max(1.0, AHeight / 18.0), Qt::SolidLine, Qt::RoundCap));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(stem);
  painter.setPen(Qt::NoPen);
  painter.setBrush(leaf);
  for (int i = 1; i <= 6; ++i) {
    // Leaflets sit at 1/7 to 6/7 of the stem, which leaves both ends bare.
    const qreal at = i / 7.0;
    const QPointF point = stem.pointAtPercent(at);
    const qreal angle = stem.angleAtPercent(at);
    // Leaflets shrink toward the tip: 0.26 of the height near the base, falling to about 0.13 of
    // it at 6/7.
    const qreal length = AHeight * 0.26 * (1.0 - at * 0.6);
    for (const int side : {-1, 1}) {
      painter.save();
      painter.translate(point);
      // angleAtPercent counts degrees counter-clockwise, while rotate turns clockwise, hence the
      // minus sign. The ±60 degrees then puts one leaflet on each side of the stem.
      painter.rotate(-angle + side * 60);
      painter.drawEllipse(QRectF(0, -length * 0.18, length, length * 0.36));
      painter.restore();
    }
  }
  painter.setPen(Qt::white);
  painter.setFont(font);
  painter.drawText(QRect(frondWidth, 0, width - frondWidth, AHeight), Qt::AlignLeft | Qt::AlignVCenter, MakerName);
  return pixmap;
}

// --- TAboutDialog ---------------------------------------------------------------------------

// One line of text drawn from a given left edge, clipped at the line's ends.
class TScrollingLine : public QWidget {
public:
  TScrollingLine(const QString& AText, QWidget* AParent) : QWidget(AParent), FText(AText)
  {
    // Line breaks become spaces, so the text draws on one line and TextWidth measures exactly what
    // is drawn.
    FText.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  }

  int TextWidth() const { return fontMetrics().horizontalAdvance(FText); }
  // Repaints only when the position really changed.
  void SetTextLeft(int AValue)
  {
    if (AValue != FTextLeft) {
      FTextLeft = AValue;
      update();
    }
  }

protected:
  void paintEvent(QPaintEvent* /*AEvent*/) override
  {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    // The baseline is placed so the glyphs' ascent and descent are centred in the widget's height.
    painter.drawText(QPoint(FTextLeft, (height() + fontMetrics().ascent() - fontMetrics().descent()) / 2), FText);
  }

private:
  QString FText;
  int FTextLeft = 0;
};

TAboutDialog::TAboutDialog(int AFirstYear, const QString& AContributors, const TAboutFacts& AFacts, QWidget* AParent)
  : QDialog(AParent, FixedDialogFlags)
{
  setWindowTitle(QStringLiteral("About ") + AFacts.Title);

  FPanel = new QFrame(this);
  FPanel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  auto addLabel = [this](const QString& AText) {
    auto* label = new QLabel(FPanel);
    label->setTextFormat(Qt::PlainText); // ampersands as they are
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    label->setText(AText);
    return label;
  };

  QLabel* title = addLabel(AFacts.Title);
  QFont titleFont = title->font();
  titleFont.setBold(true);
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
  title->setFont(titleFont);
  QLabel* version = addLabel(AboutVersionText(AFacts.Version));
  QLabel* copyright = addLabel(AboutCopyrightText(AFirstYear, QDate::currentDate().year()));

  const int iconSize = ScaleByDpi(32);
  auto* icon = new QLabel(FPanel);
  icon->setAlignment(Qt::AlignCenter);
  const QIcon windowIcon = QApplication::windowIcon();
  // The application's own window icon wins; the painted socket appears only when none is set.
  icon->setPixmap(windowIcon.isNull() ? PaintProgramIcon(iconSize) : windowIcon.pixmap(iconSize, iconSize));

  FLogoLane = new QWidget(FPanel);
  FLogo = new QLabel(FLogoLane);
  FLogo->setPixmap(PaintMakerLogo(ScaleByDpi(28)));
  FLogo->adjustSize();
  FLogo->setToolTip(MakerName);

  FThanksLabel = addLabel(QStringLiteral("Special thanks to:"));
  QFont italic = FThanksLabel->font();
  italic.setItalic(true);
  FThanksLabel->setFont(italic);
  // Hidden during the logo phase without the lines below moving up.
  QSizePolicy policy = FThanksLabel->sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  FThanksLabel->setSizePolicy(policy);
  FScroller = new TScrollingLine(AContributors, FPanel);

  QLabel* file = addLabel(QString());
  file->setToolTip(AFacts.ProgramFile);
  QLabel* modified = addLabel(QStringLiteral("Modified: ") + AFacts.Modified);
  QLabel* process = addLabel(QStringLiteral("Process ID: ") + QString::number(AFacts.ProcessId));
  QLabel* memory = addLabel(AboutMemoryText(AFacts.MemoryReserved, AFacts.MemoryUsed));
  FInfoLabels = {title, version, copyright, file, modified, process, memory};

  // 281 pixels at 96 pixels per inch, wider when a text needs it; a long file name is
  // shortened in the middle (the whole name is its hint).
  const int padding = ScaleByDpi(12);
  const int frame = FPanel->frameWidth();
  int textWidth = FLogo->width();
  // The file label is left out because it is elided to fit afterwards, so a long path never widens
  // the dialog.
  for (const QLabel* label : {title, version, copyright, modified, process, memory})
    textWidth = std::max(textWidth, label->fontMetrics().horizontalAdvance(label->text()));
  // The panel is at least 281 pixels scaled for the screen, and wider only when the widest label
  // plus padding and frame on both sides needs it.
  const int panelWidth = std::max(ScaleByDpi(281), textWidth + 2 * (padding + frame));
  const int lineWidth = panelWidth - 2 * frame;
  FPanel->setFixedWidth(panelWidth);
  // Eliding waits until the line width is known. The middle of the path is cut, so its start and
  // the file name stay readable.
  file->setText(file->fontMetrics().elidedText(QStringLiteral("File: ") + AFacts.ProgramFile, Qt::ElideMiddle,
                                               lineWidth - 2 * padding));
  FLogoLane->setFixedSize(lineWidth, FLogo->height());
  FScroller->setFixedSize(lineWidth, FScroller->fontMetrics().height() + 2);

  auto* panelLayout = new QVBoxLayout(FPanel);
  panelLayout->setContentsMargins(0, padding, 0, padding);
  panelLayout->setSpacing(ScaleByDpi(4));
  panelLayout->addWidget(title);
  panelLayout->addWidget(version);
  panelLayout->addWidget(copyright);
  panelLayout->addSpacing(ScaleByDpi(4));
  panelLayout->addWidget(icon);
  panelLayout->addSpacing(ScaleByDpi(4));
  panelLayout->addWidget(FLogoLane);
  panelLayout->addSpacing(ScaleByDpi(6));
  panelLayout->addWidget(FThanksLabel);
  panelLayout->addWidget(FScroller);
  panelLayout->addSpacing(ScaleByDpi(6));
  for (QLabel* label : {file, modified, process, memory})
    panelLayout->addWidget(label);

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setDefault(true);
  ok->setMinimumWidth(ScaleByDpi(75));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addStretch();
  buttonRow->addWidget(ok);
  buttonRow->addStretch();

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FPanel);
  layout->addLayout(buttonRow);
  // The dialog takes its layout's size and cannot be resized, which keeps the widths measured
  // above in force.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // The animation gets the measured sizes: the panel and logo widths for the logo limits, and the
  // line and text widths for how far the text scrolls. The logo's first direction depends on
  // today's day number.
  FAnimation = std::make_unique<TAboutAnimation>(panelWidth, FLogo->width(), lineWidth, FScroller->TextWidth(),
                                                 LogoStartsLeft(TodayDayNumber()));
  FTimer = new QTimer(this);
  FTimer->setInterval(FAnimation->Interval());
  connect(FTimer, &QTimer::timeout, this, &TAboutDialog::TimerTick);
  ShowAnimation();
}

TAboutDialog::~TAboutDialog() = default;

void TAboutDialog::TimerTick()
{
  FAnimation->Tick();
  ShowAnimation();
  // setInterval restarts a running timer, so it is called only when the animation asks for a
  // different interval.
  if (FTimer->interval() != FAnimation->Interval())
    FTimer->setInterval(FAnimation->Interval());
}

void TAboutDialog::ShowAnimation()
{
  FThanksLabel->setVisible(FAnimation->ThanksVisible());
  FScroller->SetTextLeft(FAnimation->TextLeft());
  // The lane starts at the panel's frame.
  FLogo->move(FAnimation->LogoLeft() - FPanel->frameWidth(), 0);
}

void TAboutDialog::changeEvent(QEvent* AEvent)
{
  if (AEvent->type() == QEvent::ActivationChange) {
    // The animation pauses while another window is active and starts again when the dialog is
    // activated.
    if (isActiveWindow())
      FTimer->start(FAnimation->Interval());
    else
      FTimer->stop();
  }
  QDialog::changeEvent(AEvent);
}

TRememberedPlace& AboutPlace()
{
  // A function-local static, so the place outlives each dialog and every later About dialog opens
  // where the last one was left.
  static TRememberedPlace place;
  return place;
}

void ShowAboutDialog(int AFirstYear, const QString& AContributors)
{
  TAboutDialog dialog(AFirstYear, AContributors);
  ShowModalAtPlace(dialog, AboutPlace());
}

} // namespace kelvaro
