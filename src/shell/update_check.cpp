/*
 * Runs the update check: builds the info file's address from the program's file name and downloads
 * it with a bounded wait and size. It then splits the answer into lines, picks the version and
 * download address for the chosen development stages, and asks whether to open the download page.
 * CheckForUpdate drives this in order: the reader's constructor does the whole download,
 * EvaluateApplicationInfo interprets the lines, and a usable answer stores today's day number as
 * the last check. The dialog edits the stage, automatic-check and frequency settings in Setup(); a
 * stage is written as soon as its button is checked, the other two only when Run's modal loop
 * returns.
 */
#include "shell/update_check.h"

#include "controls/integer_up_down_edit.h"
#include "shell/busy_cursor.h"
#include "shell/user_dialogs.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSysInfo>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <utility>

namespace kelvaro {

namespace {

// Read by FetchApplicationInfo for both the deadline and its message; SetUpdateCheckTimeout swaps
// it.
int updateCheckTimeout = 20000; // milliseconds; main thread only

// Prefix of every network-failure message; the "\r" puts the specific cause on its own line.
const QString connectFailure = QStringLiteral("Cannot connect to the Fernhollow web site:\r");

// ErrorText(404, "Not Found") gives "Error 404: Not Found"; with an empty description only "Error
// 404".
QString ErrorText(int ANumber, const QString& ADescription)
{
  QString text = QStringLiteral("Error ") + QString::number(ANumber);
  if (!ADescription.isEmpty())
    text += QStringLiteral(": ") + ADescription;
  return text;
}

// The proxy the desktop is configured with (environment or desktop settings), for this check
// only: the application's own proxy setting stays as it is.
class TSystemProxyFactory : public QNetworkProxyFactory {
public:
  QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& AQuery) override
  {
    return systemProxyForQuery(AQuery);
  }
};

// Fetches the answer at AAddress, at most MaxApplicationInfoSize bytes of it.
QByteArray FetchApplicationInfo(const QString& AAddress)
{
  // A manager per call, so nothing such as cookies carries over from an earlier check.
  QNetworkAccessManager manager;
  manager.setProxyFactory(new TSystemProxyFactory); // owned by the manager
  // Redirects are followed, but never from https to http.
  manager.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);

  QNetworkRequest request(QUrl(AAddress, QUrl::StrictMode));
  request.setHeader(QNetworkRequest::UserAgentHeader, UpdateCheckUserAgent());
  // Always fetched from the network and never stored in a cache, so a stale copy cannot hide a
  // newer version.
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  // Declared after the manager so it is destroyed first; the reply is the manager's child, and the
  // reverse order would delete it twice.
  const std::unique_ptr<QNetworkReply> reply(manager.get(request));

  QByteArray data;
  bool truncated = false;
  bool timedOut = false;
  QEventLoop loop;
  QTimer deadline;
  deadline.setSingleShot(true);
  // The flag is set before abort() because abort emits finished, which quits the loop; afterwards
  // only the flag tells a timeout from other errors.
  QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
    timedOut = true;
    reply->abort();
  });
  // Reads at most the room left; once 65,536 bytes are held and more wait, the answer is marked
  // truncated and aborted, so the rest is never downloaded.
  QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
    if (truncated)
      return;
    data += reply->read(MaxApplicationInfoSize - data.size());
    if (data.size() >= MaxApplicationInfoSize && reply->bytesAvailable() > 0) {
      truncated = true;
      reply->abort();
    }
  });
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // The loop is entered only while the reply runs: finished, which quits it, does not come again
  // for a reply that is already done.
  if (!reply->isFinished()) {
    // Started just before the loop, so it limits the whole answer, not only the wait for its first
    // byte.
    deadline.start(updateCheckTimeout);
    // Timers and queued calls go on (MIDI input keeps draining); the user waits.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  // A last block may have arrived together with the end of the answer.
  if (!truncated && !timedOut && reply->bytesAvailable() > 0 && data.size() < MaxApplicationInfoSize) {
    data += reply->read(MaxApplicationInfoSize - data.size());
    // Still more after filling the room means the answer was longer than the limit.
    truncated = reply->bytesAvailable() > 0;
  }

  // Checked before the reply's error: an aborted reply reports a cancel error, which would
  // otherwise be shown in place of the timeout. With 20000 the text says "20 seconds", with 1500
  // "1.5 seconds".
  if (timedOut)
    throw EHTTPClient(connectFailure +
                      ErrorText(QNetworkReply::TimeoutError, QStringLiteral("No answer within %1 seconds")
                                                                .arg(updateCheckTimeout / 1000.0)));
  // Checked even for a truncated answer, so a long error page is never read as info. No status at
  // all, as on a connection failure, falls through to the error check below.
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (status.isValid() && status.toInt() != 200)
    throw EHTTPClient(connectFailure +
                      ErrorText(status.toInt(),
                                reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()));
  if (truncated) {
    // Reading stopped in the middle: a cut last line could name a wrong version.
    const qsizetype lastEnd = std::max(data.lastIndexOf('\n'), data.lastIndexOf('\r'));
    data.truncate(lastEnd + 1);
    // Returned before the error check, since the abort that stopped reading set an error.
    return data;
  }
  // An answer that broke off is no answer: its last line may be cut short.
  if (reply->error() != QNetworkReply::NoError)
    throw EHTTPClient(connectFailure + ErrorText(reply->error(), reply->errorString()));
  return data;
}

void OpenDownloadPage(const QString& AUrl)
{
  // The address comes from the downloaded answer; only http or https with a host reaches the
  // system opener.
  if (!IsWebAddress(AUrl)) {
    UserDialogs().ShowError(QStringLiteral("The download address received is not a web address and was not opened:\r") +
                            AUrl);
    return;
  }
  Setup().ShellOpenStr_ShowError(AUrl);
}

// A layout size for 13-pixel fonts, scaled to the widget's font.
int ScaleByFont(const QWidget* AWidget, int AValue)
{
  // Multiplied before dividing to keep precision in integers: with a 16-pixel line height, 20
  // becomes 320 / 13 = 24.
  return AValue * QFontMetrics(AWidget->font()).height() / 13;
}

} // namespace

int SetUpdateCheckTimeout(int AMilliseconds)
{
  // Returns the old value so a test can restore it: keep Set(100)'s result and pass it back
  // afterwards.
  return std::exchange(updateCheckTimeout, AMilliseconds);
}

bool IsWebAddress(const QString& AAddress)
{
  // Strict parsing rejects malformed characters; the host test turns away forms such as
  // "http:foo", whose host is empty.
  const QUrl url(AAddress, QUrl::StrictMode);
  return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
         !url.host().isEmpty();
}

QString ApplicationInfoUrl(const QString& AOriginalFilename)
{
  // Folder and last suffix dropped and lowered: "/usr/bin/MyApp.bin" gives "myapp";
  // percent-encoding keeps any character from altering the path ("my app" becomes "my%20app").
  const QString name = QFileInfo(AOriginalFilename).completeBaseName().toLower();
  return FernhollowUrl() + QStringLiteral("system/files/app_info/") +
         QString::fromLatin1(QUrl::toPercentEncoding(name)) + QStringLiteral("-x64.info");
}

QString UpdateCheckUserAgent()
{
  const TSetup& setup = Setup();
  return setup.ApplicationTitle() + QLatin1Char(' ') + setup.ProductVersionStr() + QStringLiteral(" Linux ") +
         QSysInfo::currentCpuArchitecture();
}

// --- TApplicationInfoFileReader ---------------------------------------------------------------

TApplicationInfoFileReader::TApplicationInfoFileReader()
{
  // Fails before any network access.
  const QString fileName = Setup().OriginalFilename();
  if (fileName.isEmpty())
    throw EHTTPClient(QStringLiteral("Application name undefined"));
  const QString address = ApplicationInfoUrl(fileName);
  // The base address comes from elsewhere, so even a built address is checked.
  if (!IsWebAddress(address))
    throw EHTTPClient(connectFailure + QStringLiteral("Not a web address: ") + address);
  // The whole download happens here: a reader either holds the complete, possibly line-trimmed
  // answer or is never constructed.
  FBuffer = FetchApplicationInfo(address);
}

QString TApplicationInfoFileReader::ReadInfoLine()
{
  // Scans to the next CR or LF, then consumes one line end, with CR LF as one. "a\r\nb" gives "a",
  // then "b"; "a\n\rb" gives "a", an empty line, then "b". A final line end leaves EndOfInfo true,
  // so no empty last line follows.
  const qsizetype start = FBufferIndex;
  qsizetype end = start;
  while (end < FBuffer.size() && FBuffer[end] != '\n' && FBuffer[end] != '\r')
    ++end;
  const QString line = QString::fromLatin1(FBuffer.constData() + start, end - start);
  FBufferIndex = end;
  if (FBufferIndex < FBuffer.size()) {
    const char lineEnd = FBuffer[FBufferIndex++];
    if (lineEnd == '\r' && FBufferIndex < FBuffer.size() && FBuffer[FBufferIndex] == '\n')
      ++FBufferIndex;
  }
  return line;
}

// --- The check ----------------------------------------------------------------------------------

TApplicationInfo EvaluateApplicationInfo(const QStringList& ALines, const QString& AApplicationTitle,
                                         TDevelopmentStage AMinDevelopmentStage, const QString& ADefaultUrl)
{
  // Both header lines are compared exactly, case and trailing blanks included.
  if (ALines.isEmpty() || ALines[0] != QLatin1String("[Fernhollow application info]"))
    throw EHTTPClient(QStringLiteral("Invalid header in received application info"));
  if (ALines.size() < 2 || ALines[1] != QStringLiteral("Application=") + AApplicationTitle)
    throw EHTTPClient(QStringLiteral("Invalid application in received application info"));

  // The URL starts at the default so an answer without a URL line still names a page.
  TApplicationInfo result{ADefaultUrl, QString()};
  bool versionFound = false;
  // Lines before any section heading count as release lines; each heading sets the stage until the
  // next one. With the minimum at Release Candidate, lines under "[Beta]" or "[Alpha]" are skipped
  // while release and "[RC]" lines are read.
  TDevelopmentStage stage = dsRelease;
  for (qsizetype i = 2; i < ALines.size(); ++i) {
    const QString& line = ALines[i];
    if (line == QLatin1String("[RC]"))
      stage = dsReleaseCandidate;
    else if (line == QLatin1String("[Beta]"))
      stage = dsBeta;
    else if (line == QLatin1String("[Alpha]"))
      stage = dsAlpha;
    else if (stage <= AMinDevelopmentStage) {
      // A line without "=" is ignored, as is any unknown key; the value is everything after the
      // first "=".
      const qsizetype equals = line.indexOf(QLatin1Char('='));
      if (equals < 0)
        continue;
      const QStringView key = QStringView(line).left(equals);
      if (key == QLatin1String("URL")) {
        result.Url = line.mid(equals + 1);
      } else if (key == QLatin1String("Version")) {
        result.Version = line.mid(equals + 1);
        versionFound = true;
      }
    }
  }
  // Also reached when every version line lies in a section beyond the wanted stage.
  if (!versionFound)
    throw EHTTPClient(QStringLiteral("No version found in received application info"));
  return result;
}

bool CheckForUpdate(bool AShowMessages)
{
  TSetup& setup = Setup();
  QStringList lines;
  try {
    // Scoped to the download: the busy cursor is gone before any message box below.
    const TBusyCursor busy;
    TApplicationInfoFileReader reader;
    while (!reader.EndOfInfo())
      lines << reader.ReadInfoLine();
  } catch (const EHTTPClient& e) {
    if (AShowMessages)
      UserDialogs().ShowError(QStringLiteral("Internet error:\r") + e.Message());
    return false;
  }

  TApplicationInfo info;
  try {
    info = EvaluateApplicationInfo(lines, setup.ApplicationTitle(), setup.UpdateMinDevelopmentStage(),
                                   FernhollowUrl());
  } catch (const EHTTPClient&) {
    // A check at start-up never stops the program over a bad answer.
    if (AShowMessages)
      throw;
    return false;
  }

  const QString version = setup.ProductVersionStr();
  // Compared as text: any different version string, older or newer, leads to the question.
  if (info.Version != version) {
    const QString question = setup.ApplicationTitle() + QLatin1Char(' ') + info.Version +
                             QStringLiteral(" is now available!\r\rOpen its download page at the Fernhollow site "
                                            "in your browser now");
    // Asked even in the silent start-up check; Yes is the default and there is no Cancel.
    if (UserDialogs().AskQuestion(question, true, false) == TQuestionAnswer::Yes)
      OpenDownloadPage(info.Url);
  } else if (AShowMessages) {
    UserDialogs().ShowInfo(QStringLiteral("You already have the latest version: ") + version);
  }

  // A negative day number stores nothing and reports no answer, even after a good answer.
  const int64_t today = TodayDayNumber();
  if (today < 0)
    return false;
  setup.SetUpdateLastCheck(today);
  return true;
}

// --- TCheckUpdateDialog -----------------------------------------------------------------------

TCheckUpdateDialog::TCheckUpdateDialog(QWidget* AParent) : QDialog(AParent)
{
  setWindowTitle(QStringLiteral("Check for update"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  auto* versionsBox = new QGroupBox(QStringLiteral("&Versions to report"), this);
  auto* versionsLayout = new QVBoxLayout(versionsBox);
  const QStringList versionTexts{QStringLiteral("Release"), QStringLiteral("Release Candidate/Release"),
                                 QStringLiteral("Beta/Release Candidate/Release"),
                                 QStringLiteral("Alpha/Beta/Release Candidate/Release")};
  // Four buttons for four texts; index i is the TDevelopmentStage the button stands for.
  for (int i = 0; i < int(FVersionsButtons.size()); ++i) {
    auto* button = new QRadioButton(versionTexts[i], versionsBox);
    versionsLayout->addWidget(button);
    FVersionsButtons[i] = button;
    // Writes the setting as soon as a button is checked, so closing the dialog never undoes a
    // stage change.
    connect(button, &QRadioButton::toggled, this, [i](bool AChecked) {
      if (AChecked)
        Setup().SetUpdateMinDevelopmentStage(TDevelopmentStage(i));
    });
  }

  FAutoCheckBox = new QCheckBox(QStringLiteral("&Automatic check on program startup"), this);
  connect(FAutoCheckBox, &QCheckBox::toggled, this, &TCheckUpdateDialog::UpdateFrequencyEnabled);

  FFrequencyLabel = new QLabel(QStringLiteral("&Frequency (days)"), this);
  FFrequencyEdit = new TIntegerUpDownEdit(this);
  FFrequencyEdit->ChangeAll(1, 99, 0, nullptr, 30);
  // Height at least the edit's own minimum, so a large font never clips its text.
  FFrequencyEdit->setFixedSize(ScaleByFont(this, 66),
                               std::max(ScaleByFont(this, 22), FFrequencyEdit->Edit()->minimumSizeHint().height()));
  // The label's mnemonic focuses the inner text field.
  FFrequencyLabel->setBuddy(FFrequencyEdit->Edit());
  auto* frequencyLayout = new QHBoxLayout;
  // Indented below the check box it belongs to.
  frequencyLayout->addSpacing(ScaleByFont(this, 20));
  frequencyLayout->addWidget(FFrequencyLabel);
  frequencyLayout->addWidget(FFrequencyEdit);
  frequencyLayout->addStretch();

  FLastCheckLabel = new QLabel(this);

  FCheckNowButton = new QPushButton(QStringLiteral("Check &now"), this);
  // Not auto-default, so Enter closes the dialog even while this button has focus.
  FCheckNowButton->setAutoDefault(false);
  connect(FCheckNowButton, &QPushButton::clicked, this, &TCheckUpdateDialog::CheckNowClick);
  FCloseButton = new QPushButton(QStringLiteral("Close"), this);
  FCloseButton->setDefault(true);
  connect(FCloseButton, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttonLayout = new QHBoxLayout;
  buttonLayout->addStretch();
  buttonLayout->addWidget(FCheckNowButton);
  buttonLayout->addWidget(FCloseButton);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(versionsBox);
  layout->addWidget(FAutoCheckBox);
  layout->addLayout(frequencyLayout);
  layout->addSpacing(ScaleByFont(this, 6));
  layout->addWidget(FLastCheckLabel);
  layout->addSpacing(ScaleByFont(this, 6));
  layout->addLayout(buttonLayout);
  // The dialog takes its layout's size and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // Needed once here because toggled fires only on a change.
  UpdateFrequencyEnabled();
}

QString TCheckUpdateDialog::LastCheckText(TUpdateDate ALastCheck)
{
  QString date;
  // -1 is the value for never checked; a day number with no valid date gets its own text.
  if (ALastCheck == -1) {
    date = QStringLiteral("never");
  } else {
    const QDate day = DayNumberToDate(ALastCheck);
    date = day.isValid() ? QLocale().toString(day, QLocale::ShortFormat) : QStringLiteral("date out of range");
  }
  return QStringLiteral("Last check: ") + date;
}

void TCheckUpdateDialog::Run()
{
  TSetup& setup = Setup();
  UpdateLastCheckLabel();
  // A stored stage above dsAlpha selects the last button instead of indexing past the four.
  const int stage = std::min<int>(setup.UpdateMinDevelopmentStage(), dsAlpha);
  // Checking fires toggled, which writes the stage back to Setup().
  FVersionsButtons[stage]->setChecked(true);
  FAutoCheckBox->setChecked(setup.UpdateAutoCheck());
  // Called again since setChecked emits toggled only when the state changes.
  UpdateFrequencyEnabled();
  FFrequencyEdit->SetValue(setup.UpdateFrequency());
  adjustSize();
  // Without a primary screen the position is left to the window system.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  exec();
  // Read after exec whichever way the dialog closed: Close, Escape or the window's close button.
  setup.SetUpdateAutoCheck(FAutoCheckBox->isChecked());
  setup.SetUpdateFrequency(TUpdateFrequency(FFrequencyEdit->Value()));
}

void TCheckUpdateDialog::UpdateFrequencyEnabled()
{
  const bool enabled = FAutoCheckBox->isChecked();
  FFrequencyLabel->setEnabled(enabled);
  FFrequencyEdit->setEnabled(enabled);
}

void TCheckUpdateDialog::UpdateLastCheckLabel()
{
  FLastCheckLabel->setText(LastCheckText(Setup().UpdateLastCheck()));
}

void TCheckUpdateDialog::CheckNowClick()
{
  // A bad answer is the program's error box, as from any command; it must not unwind
  // through Qt's button code.
  try {
    // The label is refreshed only on true, the only case where a date was stored.
    if (CheckForUpdate(true))
      UpdateLastCheckLabel();
  } catch (const std::exception& e) {
    // Handed to the application's handler instead of leaving through the button's signal.
    ApplicationHandleException(e);
  }
}

} // namespace kelvaro
