/*
 * Tests the update check: parsing the downloaded application info file, choosing the version and
 * download page by development stage, checking web addresses, building the site address from an
 * environment variable, the full check against a local web server, and the settings dialog. The
 * fixture swaps out the global setup, day clock, shell open function and timeout in SetUp, and
 * restores them in reverse order in TearDown. It also points the site at the test server through
 * KELVARO_SITE_URL, with proxy variables cleared so that requests reach 127.0.0.1. Scripted
 * dialogs supply the answers and record what was asked and shown. Each test then checks the
 * questions, messages, opened pages, recorded requests, and whether the last check day moved.
 */
#include "shell/update_check.h"

#include "controls/integer_up_down_edit.h"
#include "shell/application.h"
#include "shell/setup.h"
#include "support/scripted_user_dialogs.h"

#include <QCheckBox>
#include <QHostAddress>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSysInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

using namespace kelvaro;
using kelvaro::testing::TScriptedUserDialogs;

// gtest calls this for QString values, so failed comparisons print the text in quotes instead of
// raw bytes.
void PrintTo(const QString& AStr, std::ostream* AOut)
{
  *AOut << '"' << AStr.toStdString() << '"';
}

namespace {

// A web server on 127.0.0.1 that answers every request with one canned answer and keeps the
// request headers. An empty answer is never sent: the connection stays open and silent.
class TTestWebServer {
public:
  // Listens on a port that the system picks on 127.0.0.1. Every incoming connection goes through
  // Accept.
  TTestWebServer()
  {
    EXPECT_TRUE(FServer.listen(QHostAddress::LocalHost));
    QObject::connect(&FServer, &QTcpServer::newConnection, [this] { Accept(); });
  }

  // Built from the actual port, so tests must use this after the server is listening.
  QString SiteUrl() const { return QStringLiteral("http://127.0.0.1:%1/site").arg(FServer.serverPort()); }
  // Answers the requests left unanswered so far.
  void AnswerWaiting(const QByteArray& AAnswer)
  {
    // std::exchange leaves FWaiting empty before answering. A QPointer whose socket was already
    // deleted is null and is skipped.
    for (const QPointer<QTcpSocket>& socket : std::exchange(FWaiting, {}))
      if (socket) {
        socket->write(AAnswer);
        socket->disconnectFromHost();
      }
  }

  // Read when each request's header is complete, so a test can change it between checks; empty
  // means the connection stays silent.
  QByteArray Answer;
  QList<QByteArray> Requests; // each request's header, up to the blank line

private:
  // Drains every pending connection. Each socket gets its own receive buffer, held through a
  // shared_ptr because the lambda is not mutable. Using the socket as the connection context drops
  // the lambda when the socket is destroyed.
  void Accept()
  {
    while (QTcpSocket* socket = FServer.nextPendingConnection()) {
      auto received = std::make_shared<QByteArray>();
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
        *received += socket->readAll();
        // Only the header up to the first blank line matters; until it has fully arrived, the
        // lambda waits for more data.
        const qsizetype end = received->indexOf("\r\n\r\n");
        if (end < 0)
          return;
        // The header is stored without the blank line, and the buffer is cleared so that a further
        // request on the same connection starts afresh.
        Requests << received->left(end);
        received->clear();
        if (Answer.isEmpty()) {
          FWaiting << socket;
          return;
        }
        // disconnectFromHost closes only after the pending answer has been written, which matches
        // the "Connection: close" in every answer.
        socket->write(Answer);
        socket->disconnectFromHost();
      });
    }
  }

  QTcpServer FServer;
  QList<QPointer<QTcpSocket>> FWaiting;
};

QByteArray HttpAnswer(int AStatus, const QByteArray& AReason, const QByteArray& ABody,
                      const QByteArray& AContentType = "text/plain")
{
  // Content-Length is taken from the body, so a normal answer is complete. The "broken off" case
  // builds its own header to announce more than it sends.
  return "HTTP/1.1 " + QByteArray::number(AStatus) + ' ' + AReason + "\r\nContent-Type: " + AContentType +
         "\r\nContent-Length: " + QByteArray::number(ABody.size()) + "\r\nConnection: close\r\n\r\n" + ABody;
}

QByteArray InfoFile(const QByteArray& AKeyLines)
{
  // The caller's lines are appended as they are, including their line ends, which may be LF or
  // CRLF.
  return "[Fernhollow application info]\r\nApplication=Kelvaro\r\n" + AKeyLines;
}

// The title and version appear in the user agent, and the original file name gives the info file's
// name in the request path (see the request check below).
TSetupIdentity TestIdentity()
{
  TSetupIdentity identity;
  identity.ApplicationTitle = QStringLiteral("Kelvaro");
  identity.ProductVersion = QStringLiteral("0.1.0");
  identity.OriginalFilename = QStringLiteral("Kelvaro.bin");
  return identity;
}

// The fake clock returns this day by default. EarlierCheck is stored as the last check, so a test
// can tell whether a check moved it to Today.
constexpr int64_t Today = 45500;
constexpr TUpdateDate EarlierCheck = 45000;
// The \r characters are the message's line breaks.
const QString NewVersionQuestion = QStringLiteral(
  "Kelvaro 0.2.0 is now available!\r\rOpen its download page at the Fernhollow site in your browser now?");

// The installed setup, dialogs, clock and shell for one test, and a web server standing in
// for the maker's site.
class UpdateCheck : public ::testing::Test {
protected:
  void SetUp() override
  {
    // Proxy variables are cleared so the HTTP client cannot route the request to a proxy instead
    // of the local server.
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
      qunsetenv(name);
    qputenv("KELVARO_SITE_URL", FServer.SiteUrl().toUtf8());
    // Each setter returns the previous hook, which is kept so TearDown can put it back.
    FPreviousSetup = SetSetup(FSetup.get());
    FSetup->SetUpdateLastCheck(EarlierCheck);
    // The lambda reads FToday at each call, so a test can change the day after SetUp.
    FPreviousClock = SetDayNumberClock([this] { return FToday; });
    FPreviousShellOpen =
      SetShellOpenFunction([this](const QString& AFile, const QString&, const QString&) -> TShellOpenResult {
        FOpened << AFile;
        return {FShellOpenWorks, 2};
      });
    // 20 seconds is far above what the local server needs, so only the "no answer" case can time
    // out.
    FPreviousTimeout = SetUpdateCheckTimeout(20000);
  }

  // Restores the hooks in the reverse order of SetUp and drops the site variable so later tests
  // see the built-in address.
  void TearDown() override
  {
    SetUpdateCheckTimeout(FPreviousTimeout);
    SetShellOpenFunction(FPreviousShellOpen);
    SetDayNumberClock(FPreviousClock);
    SetSetup(FPreviousSetup);
    qunsetenv("KELVARO_SITE_URL");
  }

  TTestWebServer FServer;
  // Created by the member initializer before SetUp runs, with the identity above.
  std::unique_ptr<TSetup> FSetup = std::make_unique<TSetup>(TestIdentity());
  TScriptedUserDialogs FDialogs;
  QStringList FOpened;
  bool FShellOpenWorks = true;
  int64_t FToday = Today;

private:
  TSetup* FPreviousSetup = nullptr;
  TDayNumberClock FPreviousClock;
  TShellOpenFunction FPreviousShellOpen;
  int FPreviousTimeout = 0;
};

} // namespace

// --- Reading and evaluating the file, without the network ------------------------------------

TEST(ApplicationInfoFileReader, LinesEndAtLfCrOrCrLfAndBytesAreCharacters)
{
  struct Case {
    QByteArray Data;
    QStringList Lines;
  };
  // CR, LF and CRLF all end a line, and every byte becomes the character of the same code,
  // including NUL and bytes above 0x7F.
  const std::vector<Case> cases{
    {"", {}},
    {"a", {"a"}},
    {"a\r\nb\n", {"a", "b"}},
    {"a\rb\r\n\r\nc", {"a", "b", "", "c"}},
    {"a\n\rb", {"a", "", "b"}},    // LF CR is two line ends
    {"a\r\r\nb", {"a", "", "b"}},  // only the LF right after a CR belongs to it
    {"\n", {""}},
    {QByteArray("x\0y\xE9\xFF", 5), {QString(QStringLiteral("x")) + QChar(0) + QStringLiteral("y\u00E9\u00FF")}},
  };
  for (const Case& c : cases) {
    TApplicationInfoFileReader reader(c.Data);
    QStringList lines;
    // EndOfInfo is tested before each read, so empty input gives no lines at all.
    while (!reader.EndOfInfo())
      lines << reader.ReadInfoLine();
    EXPECT_EQ(lines, c.Lines) << c.Data.toStdString();
  }
}

TEST(EvaluateApplicationInfo, StagesAndTheLastUrlAndVersionThatCount)
{
  // Lines without '=', "Comment" keys, "version=9" and "Version =9" are all ignored: keys must
  // match exactly, including case and spacing. A bracketed line starts the part for that stage.
  const QStringList file{
    "[Fernhollow application info]", "Application=Kelvaro",
    "Version=1.0.0", "URL=https://a.example/release", "Comment=x=y", "no equals sign",
    "[Beta]", "Version=1.1.0-beta",
    "[RC]", "Version=1.0.1-rc", "URL=https://a.example/rc",
    "[Alpha]", "URL=https://a.example/alpha", "version=9", "Version =9", "Version=2.0.0-alpha",
  };
  struct Case {
    TDevelopmentStage Stage;
    QString Version;
    QString Url;
  };
  // The [RC] part follows [Beta], so with the beta stage chosen its later lines win.
  const std::vector<Case> cases{
    {dsRelease, "1.0.0", "https://a.example/release"},
    {dsReleaseCandidate, "1.0.1-rc", "https://a.example/rc"},
    {dsBeta, "1.0.1-rc", "https://a.example/rc"},
    {dsAlpha, "2.0.0-alpha", "https://a.example/alpha"},
  };
  // Release counts only the top part, RC adds [RC], and alpha counts every part, so its last
  // Version and URL lines win.
  for (const Case& c : cases) {
    const TApplicationInfo info = EvaluateApplicationInfo(file, "Kelvaro", c.Stage, "https://default.example/");
    EXPECT_EQ(info.Version, c.Version) << int(c.Stage);
    EXPECT_EQ(info.Url, c.Url) << int(c.Stage);
  }

  // Beta after release: only the first with "Release", the later beta one with "Beta/...".
  const QStringList betaFile{"[Fernhollow application info]", "Application=Kelvaro", "Version=1.0", "[Beta]",
                             "Version=1.1b"};
  EXPECT_EQ(EvaluateApplicationInfo(betaFile, "Kelvaro", dsRelease, "d").Version, "1.0");
  EXPECT_EQ(EvaluateApplicationInfo(betaFile, "Kelvaro", dsBeta, "d").Version, "1.1b");
  // No URL line: the default address; values are taken untrimmed.
  const QStringList plain{"[Fernhollow application info]", "Application=Kelvaro", "Version= 1.0 =x"};
  const TApplicationInfo info = EvaluateApplicationInfo(plain, "Kelvaro", dsRelease, "https://default.example/");
  EXPECT_EQ(info.Url, "https://default.example/");
  EXPECT_EQ(info.Version, " 1.0 =x");
}

TEST(EvaluateApplicationInfo, WrongHeaderApplicationOrNoVersion)
{
  struct Case {
    QStringList Lines;
    QString Message;
  };
  const QString header = "[Fernhollow application info]";
  // The header and the application name must match exactly, including case and trailing spaces. A
  // version that appears only in a part the stage does not count is the same as no version. Every
  // failure is raised as EHTTPClient with its own message.
  const std::vector<Case> cases{
    {{}, "Error: Invalid header in received application info"},
    {{"<!DOCTYPE html>", "<html>"}, "Error: Invalid header in received application info"},
    {{"[fernhollow application info]", "Application=Kelvaro", "Version=1"},
     "Error: Invalid header in received application info"},
    {{header}, "Error: Invalid application in received application info"},
    {{header, "Application=kelvaro", "Version=1"}, "Error: Invalid application in received application info"},
    {{header, "Application=Kelvaro ", "Version=1"}, "Error: Invalid application in received application info"},
    {{header, "Application=Kelvaro"}, "Error: No version found in received application info"},
    {{header, "Application=Kelvaro", "URL=https://a.example/", "[Beta]", "Version=1"},
     "Error: No version found in received application info"},
  };
  for (const Case& c : cases) {
    try {
      EvaluateApplicationInfo(c.Lines, "Kelvaro", dsRelease, "d");
      ADD_FAILURE() << "no error for " << c.Lines.join('|').toStdString();
    } catch (const EHTTPClient& e) {
      EXPECT_EQ(e.Message(), c.Message) << c.Lines.join('|').toStdString();
    }
  }
}

TEST(IsWebAddress, OnlyHttpAndHttpsWithAHost)
{
  // Only http and https count, in either case, and they need a host. Paths, bare names, other
  // schemes, a space, a bad percent escape and empty text are all rejected.
  const std::vector<std::pair<QString, bool>> cases{
    {"https://fernhollow.example/download", true},
    {"http://127.0.0.1:8080/x?y=1#z", true},
    {"HTTPS://Fernhollow.example/", true},
    {"file:///etc/passwd", false},
    {"/usr/bin/xterm", false},
    {"xterm", false},
    {"C:/Windows/notepad.exe", false},
    {"javascript:alert(1)", false},
    {"ftp://fernhollow.example/kelvaro.tgz", false},
    {"mailto:info@fernhollow.example", false},
    {"http:///path-without-host", false},
    {"http://", false},
    {"https://fernhollow.example/a b", false},
    {"https://fernhollow.example/%zz", false},
    {"", false},
  };
  for (const auto& [address, web] : cases)
    EXPECT_EQ(IsWebAddress(address), web) << address.toStdString();
}

TEST(FernhollowUrl, TheEnvironmentReplacesTheSiteAndGetsATrailingSlash)
{
  qunsetenv("KELVARO_SITE_URL");
  const QString builtIn = FernhollowUrl();
  EXPECT_TRUE(IsWebAddress(builtIn));
  EXPECT_TRUE(builtIn.startsWith("https://"));
  EXPECT_TRUE(builtIn.endsWith('/'));
  // The variable replaces the built-in site, and a trailing slash is added.
  qputenv("KELVARO_SITE_URL", "http://127.0.0.1:9/site");
  EXPECT_EQ(FernhollowUrl(), "http://127.0.0.1:9/site/");
  // The info file name is the program file's base name in lowercase, with its space
  // percent-encoded and "-x64.info" added, under system/files/app_info/; the folder is dropped.
  EXPECT_EQ(ApplicationInfoUrl("/opt/kelvaro/My Kelvaro.bin"),
            "http://127.0.0.1:9/site/system/files/app_info/my%20kelvaro-x64.info");
  // An empty variable counts as unset, so the built-in site comes back.
  qputenv("KELVARO_SITE_URL", "");
  EXPECT_EQ(FernhollowUrl(), builtIn);
  qunsetenv("KELVARO_SITE_URL");
}

// --- The check against a web server -------------------------------------------------------------

TEST_F(UpdateCheck, NewVersionAsksAndOpensTheReceivedPage)
{
  // The full success path: the version differs from the installed 0.1.0, the user answers Yes, and
  // the received URL is opened.
  FServer.Answer = HttpAnswer(200, "OK", InfoFile("Version=0.2.0\r\nURL=https://fernhollow.example/kelvaro\r\n"));
  FDialogs.Answers = {TQuestionAnswer::Yes};
  EXPECT_TRUE(CheckForUpdate(false));
  EXPECT_EQ(FDialogs.Asked, QStringList{NewVersionQuestion});
  // The question defaults to Yes and offers no Cancel.
  EXPECT_EQ(FDialogs.DefaultYes, std::vector<bool>{true});
  EXPECT_EQ(FDialogs.WithCancel, std::vector<bool>{false});
  EXPECT_EQ(FOpened, QStringList{"https://fernhollow.example/kelvaro"});
  EXPECT_TRUE(FDialogs.Shown.isEmpty());
  EXPECT_EQ(FSetup->UpdateLastCheck(), Today);

  // The file of this program, asked for with the program's user agent, fresh from the site.
  ASSERT_EQ(FServer.Requests.size(), 1);
  const QByteArray request = FServer.Requests[0];
  EXPECT_TRUE(request.startsWith("GET /site/system/files/app_info/kelvaro-x64.info HTTP/1.1\r\n")) << request.data();
  // The user agent is the title, the installed version, "Linux" and the CPU architecture.
  const QByteArray agent = "User-Agent: Kelvaro 0.1.0 Linux " + QSysInfo::currentCpuArchitecture().toLatin1();
  EXPECT_TRUE(request.contains(agent + "\r\n")) << request.data();
  // Compared in lowercase because HTTP header names are case-insensitive and the client may spell
  // this one differently.
  EXPECT_TRUE(request.toLower().contains("cache-control: no-cache")) << request.data();

  // No: nothing opened, but the check did its work.
  FDialogs.Answers = {TQuestionAnswer::No};
  FSetup->SetUpdateLastCheck(EarlierCheck);
  EXPECT_TRUE(CheckForUpdate(true));
  EXPECT_EQ(FOpened.size(), 1);
  EXPECT_EQ(FSetup->UpdateLastCheck(), Today);
}

TEST_F(UpdateCheck, ChosenStagesDecideVersionAndPage)
{
  // An older version counts too: any difference is news.
  FServer.Answer = HttpAnswer(200, "OK", InfoFile("Version=0.0.9\n[Alpha]\nVersion=0.2.0\nURL=https://a.example/alpha\n"));
  FDialogs.Answers = {TQuestionAnswer::Yes, TQuestionAnswer::Yes};
  FSetup->SetUpdateMinDevelopmentStage(dsBeta);
  EXPECT_TRUE(CheckForUpdate(false));
  FSetup->SetUpdateMinDevelopmentStage(dsAlpha);
  EXPECT_TRUE(CheckForUpdate(false));
  EXPECT_EQ(FDialogs.Asked,
            (QStringList{QStringLiteral("Kelvaro 0.0.9 is now available!\r\rOpen its download page at the "
                                        "Fernhollow site in your browser now?"),
                         NewVersionQuestion}));
  EXPECT_EQ(FOpened, (QStringList{FServer.SiteUrl() + "/", "https://a.example/alpha"}));
}

TEST_F(UpdateCheck, LatestVersionIsToldOnlyWhenMessagesAreOn)
{
  // Same version as installed: at start-up nothing is shown, but the check still succeeds and
  // records Today.
  FServer.Answer = HttpAnswer(200, "OK", InfoFile("Version=0.1.0\r\n"));
  EXPECT_TRUE(CheckForUpdate(false));
  EXPECT_TRUE(FDialogs.Shown.isEmpty());
  EXPECT_EQ(FSetup->UpdateLastCheck(), Today);
  EXPECT_TRUE(CheckForUpdate(true));
  EXPECT_EQ(FDialogs.Shown, QStringList{"Info: You already have the latest version: 0.1.0"});
  EXPECT_TRUE(FDialogs.Asked.isEmpty());
  EXPECT_TRUE(FOpened.isEmpty());
}

TEST_F(UpdateCheck, NegativeTodayLeavesTheLastCheck)
{
  FServer.Answer = HttpAnswer(200, "OK", InfoFile("Version=0.1.0\r\n"));
  // With a negative day from the clock, the check reports false even though the server answers,
  // and the stored last check stays unchanged.
  FToday = -3;
  EXPECT_FALSE(CheckForUpdate(false));
  EXPECT_EQ(FSetup->UpdateLastCheck(), EarlierCheck);
}

TEST_F(UpdateCheck, FailuresAreSilentAtStartUpAndShownOnRequest)
{
  const QString cannotConnect = "Error: Internet error:\rError: Cannot connect to the Fernhollow web site:\r";
  struct Case {
    const char* Name;
    QByteArray Answer;
    QString Shown;  // with messages: the "Internet error" box...
    QString Raised; // ...or the error that reaches the caller
  };
  // Content errors (HTML, other application, no counted version, empty body) are raised to the
  // caller. HTTP and connection errors are shown in the "Internet error" box. At start-up, both
  // kinds are silent.
  const std::vector<Case> cases{
    {"HTML page", HttpAnswer(200, "OK", "<!DOCTYPE html>\n<html><body>Moved</body></html>\n", "text/html"), {},
     "Error: Invalid header in received application info"},
    {"other application", HttpAnswer(200, "OK", "[Fernhollow application info]\nApplication=Other\nVersion=9\n"), {},
     "Error: Invalid application in received application info"},
    {"no version", HttpAnswer(200, "OK", InfoFile("[RC]\nVersion=0.2.0\n")), {},
     "Error: No version found in received application info"},
    {"empty file", HttpAnswer(200, "OK", ""), {}, "Error: Invalid header in received application info"},
    {"not found", HttpAnswer(404, "Not Found", "<html>404</html>", "text/html"), cannotConnect + "Error 404: Not Found",
     {}},
    {"server error", HttpAnswer(500, "Internal Server Error", InfoFile("Version=0.2.0\n")),
     cannotConnect + "Error 500: Internal Server Error", {}},
    {"no answer", {}, cannotConnect + "Error 4: No answer within 0.3 seconds", {}},
    // The announced length never arrives: the last line might be cut short.
    {"broken off",
     "HTTP/1.1 200 OK\r\nContent-Length: 500\r\nConnection: close\r\n\r\n" + InfoFile("Version=0.2"),
     cannotConnect + "Error 2: Connection closed", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    FServer.Answer = c.Answer;
    // Short only where nothing comes, so a slow machine cannot turn an answer into a timeout.
    SetUpdateCheckTimeout(c.Answer.isEmpty() ? 300 : 20000);
    FDialogs.Shown.clear();
    // Without messages, every failure returns false, shows nothing, and leaves the last check
    // unchanged.
    EXPECT_FALSE(CheckForUpdate(false));
    EXPECT_TRUE(FDialogs.Shown.isEmpty());
    EXPECT_EQ(FSetup->UpdateLastCheck(), EarlierCheck);

    // Exactly one of the two outcomes applies to each case: either a box is shown and nothing is
    // raised, or an error is raised and nothing is shown.
    try {
      EXPECT_FALSE(CheckForUpdate(true));
      EXPECT_TRUE(c.Raised.isEmpty());
      ASSERT_EQ(FDialogs.Shown.size(), 1);
      EXPECT_EQ(FDialogs.Shown[0], c.Shown);
    } catch (const EHTTPClient& e) {
      EXPECT_EQ(e.Message(), c.Raised);
      EXPECT_TRUE(FDialogs.Shown.isEmpty());
    }
    EXPECT_EQ(FSetup->UpdateLastCheck(), EarlierCheck);
  }
  EXPECT_TRUE(FDialogs.Asked.isEmpty());
  EXPECT_TRUE(FOpened.isEmpty());
}

TEST_F(UpdateCheck, RefusedConnection)
{
  // Listening and then closing leaves a port on which nothing listens, so the connection is
  // refused.
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
  const quint16 port = closed.serverPort();
  closed.close();
  qputenv("KELVARO_SITE_URL", QStringLiteral("http://127.0.0.1:%1/").arg(port).toUtf8());
  EXPECT_FALSE(CheckForUpdate(false));
  EXPECT_TRUE(FDialogs.Shown.isEmpty());
  EXPECT_FALSE(CheckForUpdate(true));
  EXPECT_EQ(FDialogs.Shown, QStringList{"Error: Internet error:\rError: Cannot connect to the Fernhollow web site:\r"
                                        "Error 1: Connection refused"});
  EXPECT_EQ(FSetup->UpdateLastCheck(), EarlierCheck);
}

TEST_F(UpdateCheck, NoProgramNameOrNoWebSiteFetchNothing)
{
  TSetupIdentity identity = TestIdentity();
  // Without an original file name there is no info file to ask for, so the check fails before any
  // request is made.
  identity.OriginalFilename.clear();
  TSetup unnamed(identity);
  // This swaps the setup only briefly, and FSetup is put back so that TearDown restores the right
  // previous setup.
  SetSetup(&unnamed);
  EXPECT_FALSE(CheckForUpdate(true));
  SetSetup(FSetup.get());

  // A file address as the site fails the web address test on the full info address, which the
  // message shows. Only the check with messages on shows it.
  qputenv("KELVARO_SITE_URL", "file:///etc/");
  EXPECT_FALSE(CheckForUpdate(false));
  EXPECT_FALSE(CheckForUpdate(true));
  EXPECT_EQ(FDialogs.Shown,
            (QStringList{"Error: Internet error:\rError: Application name undefined",
                         "Error: Internet error:\rError: Cannot connect to the Fernhollow web site:\r"
                         "Not a web address: file:///etc/system/files/app_info/kelvaro-x64.info"}));
  EXPECT_TRUE(FServer.Requests.isEmpty());
}

TEST_F(UpdateCheck, ReceivedAddressThatIsNoWebPageIsNotOpened)
{
  const QStringList addresses{"file:///etc/passwd", "/usr/bin/xterm", "javascript:alert(1)",
                              "ftp://fernhollow.example/kelvaro.tgz", "http:///nohost", ""};
  // An address that is not a web page is never opened. The error is shown even at start-up,
  // because the user already said Yes. The check still counts as done and records Today.
  for (const QString& address : addresses) {
    FServer.Answer = HttpAnswer(200, "OK", InfoFile("Version=0.2.0\nURL=" + address.toLatin1() + "\n"));
    FDialogs.Answers = {TQuestionAnswer::Yes};
    FDialogs.Shown.clear();
    FSetup->SetUpdateLastCheck(EarlierCheck);
    // Also at start-up: the user asked for the page and must learn why nothing opens.
    EXPECT_TRUE(CheckForUpdate(false));
    EXPECT_EQ(FDialogs.Shown, QStringList{"Error: The download address received is not a web address and was "
                                          "not opened:\r" + address});
    EXPECT_EQ(FSetup->UpdateLastCheck(), Today);
  }
  EXPECT_TRUE(FOpened.isEmpty());

  // A page the desktop cannot open is reported too.
  FShellOpenWorks = false;
  FServer.Answer = HttpAnswer(200, "OK", InfoFile("Version=0.2.0\nURL=https://a.example/\n"));
  FDialogs.Answers = {TQuestionAnswer::Yes};
  FDialogs.Shown.clear();
  EXPECT_TRUE(CheckForUpdate(false));
  EXPECT_EQ(FOpened, QStringList{"https://a.example/"});
  EXPECT_EQ(FDialogs.Shown, QStringList{"Error: Cannot open \"https://a.example/\""});
}

TEST_F(UpdateCheck, ReadingStopsAfter64KiB)
{
  // The version line past the limit is never read, nor the line cut by it.
  QByteArray body = InfoFile("Version=0.2.0\r\n");
  // Each filler line is 16 bytes, so the body stops between the limit minus 20 and the limit minus
  // 4. The next 44-byte line therefore starts before the limit and ends past it. Both that cut
  // line and the one after are dropped, so 0.2.0 stays the version and the question is asked.
  while (body.size() < MaxApplicationInfoSize - 20)
    body += "Comment=filler\r\n";
  body += "Version=0.1.0 and more text past the limit\r\nVersion=0.1.0\r\n";
  FServer.Answer = HttpAnswer(200, "OK", body);
  FDialogs.Answers = {TQuestionAnswer::No};
  EXPECT_TRUE(CheckForUpdate(false));
  EXPECT_EQ(FDialogs.Asked, QStringList{NewVersionQuestion});

  // Exactly the limit, complete: the last line stands.
  QByteArray full = InfoFile("");
  // A newline plus "Version=0.1.0" is 14 bytes, so the body is exactly the limit. Its last line
  // has no line end, yet it is read, because the body is complete.
  full += QByteArray(MaxApplicationInfoSize - full.size() - 14, 'x') + "\nVersion=0.1.0";
  ASSERT_EQ(full.size(), MaxApplicationInfoSize);
  FServer.Answer = HttpAnswer(200, "OK", full);
  EXPECT_TRUE(CheckForUpdate(true));
  EXPECT_EQ(FDialogs.Shown, QStringList{"Info: You already have the latest version: 0.1.0"});
}

TEST_F(UpdateCheck, TimersAndQueuedCallsRunWhileWaiting)
{
  // The server stays silent; a timer of the program answers for it, so the check can only
  // succeed when the waiting loop runs timers.
  QTimer answerer;
  // Every 5 ms, the timer answers any request that the silent server is holding.
  QObject::connect(&answerer, &QTimer::timeout, [&] {
    if (!FServer.Requests.isEmpty())
      FServer.AnswerWaiting(HttpAnswer(200, "OK", InfoFile("Version=0.1.0\n")));
  });
  answerer.start(5);
  bool queuedCallRan = false;
  // The queued call can only run if the check's wait processes queued events.
  QMetaObject::invokeMethod(&answerer, [&] { queuedCallRan = true; }, Qt::QueuedConnection);
  EXPECT_TRUE(CheckForUpdate(true));
  EXPECT_TRUE(queuedCallRan);
  EXPECT_EQ(FDialogs.Shown, QStringList{"Info: You already have the latest version: 0.1.0"});
}

// --- The dialog ------------------------------------------------------------------------------

TEST(CheckUpdateDialog, LastCheckText)
{
  // -1 means never checked. A day number too large for a date gives the out-of-range text instead
  // of failing.
  EXPECT_EQ(TCheckUpdateDialog::LastCheckText(-1), "Last check: never");
  EXPECT_EQ(TCheckUpdateDialog::LastCheckText(Today),
            "Last check: " + QLocale().toString(QDate(2024, 7, 27), QLocale::ShortFormat));
  EXPECT_EQ(TCheckUpdateDialog::LastCheckText(int64_t(1) << 50), "Last check: date out of range");
}

TEST_F(UpdateCheck, DialogLoadsSettingsAndStoresThemHoweverItCloses)
{
  TCheckUpdateDialog dialog;
  FSetup->SetUpdateMinDevelopmentStage(dsBeta);
  FSetup->SetUpdateAutoCheck(true);
  FSetup->SetUpdateFrequency(30);

  std::optional<TDevelopmentStage> stageWhileOpen;
  // The zero timer fires inside Run while the dialog is open, which is where the clicks have to
  // happen.
  QTimer::singleShot(0, &dialog, [&] {
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.windowTitle(), "Check for update");
    EXPECT_TRUE(dialog.VersionsRadioButton(dsBeta)->isChecked());
    EXPECT_TRUE(dialog.AutoCheckBox()->isChecked());
    EXPECT_EQ(dialog.FrequencyEdit()->Value(), 30);
    EXPECT_EQ(dialog.LastCheckLabel()->text(), TCheckUpdateDialog::LastCheckText(EarlierCheck));
    QTest::mouseClick(dialog.VersionsRadioButton(dsAlpha), Qt::LeftButton);
    // The stage is written to the setup as soon as its button is clicked, not when the dialog
    // closes.
    stageWhileOpen = FSetup->UpdateMinDevelopmentStage(); // stored at once
    dialog.FrequencyEdit()->SetValue(7);
    // The box was checked, so this click turns automatic checks off.
    QTest::mouseClick(dialog.AutoCheckBox(), Qt::LeftButton);
    QTest::mouseClick(dialog.CloseButton(), Qt::LeftButton);
  });
  dialog.Run();
  EXPECT_EQ(stageWhileOpen, dsAlpha);
  EXPECT_EQ(FSetup->UpdateMinDevelopmentStage(), dsAlpha);
  EXPECT_FALSE(FSetup->UpdateAutoCheck());
  EXPECT_EQ(FSetup->UpdateFrequency(), 7);

  // Escape closes it too, and the settings are still taken.
  FSetup->SetUpdateMinDevelopmentStage(dsRelease);
  QTimer::singleShot(0, &dialog, [&] {
    EXPECT_TRUE(dialog.VersionsRadioButton(dsRelease)->isChecked());
    EXPECT_FALSE(dialog.AutoCheckBox()->isChecked());
    dialog.AutoCheckBox()->setChecked(true);
    dialog.FrequencyEdit()->SetValue(99);
    // Escape closes the dialog, and the check box and frequency are still stored.
    QTest::keyClick(&dialog, Qt::Key_Escape);
  });
  dialog.Run();
  EXPECT_TRUE(FSetup->UpdateAutoCheck());
  EXPECT_EQ(FSetup->UpdateFrequency(), 99);
  EXPECT_EQ(FSetup->UpdateMinDevelopmentStage(), dsRelease);
}

TEST_F(UpdateCheck, DialogFrequencyFollowsTheCheckBox)
{
  FSetup->SetUpdateAutoCheck(false);
  TCheckUpdateDialog dialog;
  // The frequency label and edit are enabled only while automatic checking is on, and follow every
  // click on the box.
  QTimer::singleShot(0, &dialog, [&] {
    EXPECT_FALSE(dialog.FrequencyLabel()->isEnabled());
    EXPECT_FALSE(dialog.FrequencyEdit()->isEnabled());
    QTest::mouseClick(dialog.AutoCheckBox(), Qt::LeftButton);
    EXPECT_TRUE(dialog.FrequencyLabel()->isEnabled());
    EXPECT_TRUE(dialog.FrequencyEdit()->isEnabled());
    QTest::mouseClick(dialog.AutoCheckBox(), Qt::LeftButton);
    EXPECT_FALSE(dialog.FrequencyLabel()->isEnabled());
    EXPECT_FALSE(dialog.FrequencyEdit()->isEnabled());
    dialog.reject();
  });
  dialog.Run();
  // The label's buddy is the inner edit of the up-down control, so the label's shortcut focuses
  // the field the user types into.
  EXPECT_EQ(dialog.FrequencyLabel()->buddy(), dialog.FrequencyEdit()->Edit());
}

TEST_F(UpdateCheck, DialogCheckNowRefreshesTheLastCheckOnlyOnSuccess)
{
  auto* app = static_cast<TApplication*>(QCoreApplication::instance());
  QStringList handled;
  // A check raised from a button click cannot reach the test directly. It goes to the
  // application's exception handler, which collects the messages and is cleared again after Run.
  app->SetExceptionHandler([&](const std::exception& e) { handled << ExceptionMessage(e); });
  TCheckUpdateDialog dialog;
  const QString before = TCheckUpdateDialog::LastCheckText(EarlierCheck);
  std::vector<QString> labels;
  QTimer::singleShot(0, &dialog, [&] {
    // 404 is shown in the Internet error box and leaves the label unchanged. The HTML page raises
    // to the handler, again with no change. Only the valid file moves the label to Today.
    FServer.Answer = HttpAnswer(404, "Not Found", "");
    QTest::mouseClick(dialog.CheckNowButton(), Qt::LeftButton);
    labels.push_back(dialog.LastCheckLabel()->text());
    FServer.Answer = HttpAnswer(200, "OK", "<html></html>", "text/html");
    QTest::mouseClick(dialog.CheckNowButton(), Qt::LeftButton);
    labels.push_back(dialog.LastCheckLabel()->text());
    FServer.Answer = HttpAnswer(200, "OK", InfoFile("Version=0.1.0\n"));
    QTest::mouseClick(dialog.CheckNowButton(), Qt::LeftButton);
    labels.push_back(dialog.LastCheckLabel()->text());
    dialog.accept();
  });
  dialog.Run();
  app->SetExceptionHandler(nullptr);
  EXPECT_EQ(labels, (std::vector<QString>{before, before, TCheckUpdateDialog::LastCheckText(Today)}));
  EXPECT_EQ(handled, QStringList{"Error: Invalid header in received application info"});
  EXPECT_EQ(FDialogs.Shown,
            (QStringList{"Error: Internet error:\rError: Cannot connect to the Fernhollow web site:\rError 404: Not Found",
                         "Info: You already have the latest version: 0.1.0"}));
}
