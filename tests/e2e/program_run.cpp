/*
 * Sets up one sandboxed end-to-end run of the program and drives it. The constructor creates a
 * temporary folder beside the build with home, XDG and program subfolders, places a hard link (or
 * copy) of the built program there, and starts a private Xvfb whose display number it reads from
 * the server's standard output. Start launches the program with every home and XDG path pointed
 * into that folder and its output sent to files. Window lookups and input go through RunTool,
 * which runs xdotool, xprop or import with the saved display, and the waits for windows and for
 * exit poll through WaitUntil.
 */
#include "program_run.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QThread>

#include <csignal>
#include <iostream>
#include <stdexcept>
#include <sys/prctl.h>
#include <unistd.h>

namespace kelvaro::e2e {

namespace {

// Child processes die with the test program, whatever ends it.
void dieWithParent()
{
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}

// Throws rather than returning a result, so a folder that cannot be made aborts the constructor.
void makeDir(const QString& APath)
{
  if (!QDir().mkpath(APath))
    throw std::runtime_error("cannot create " + APath.toStdString());
}

} // namespace

QString EnabledDeviceEntry(const std::string& ADeviceName)
{
  // Example: "dev" becomes "0/dev", five UTF-16 units, so the entry is "5:0/dev".
  const QString indexed = QStringLiteral("0/") + QString::fromStdString(ADeviceName);
  return QString::number(indexed.size()) + QLatin1Char(':') + indexed;
}

void ReportFailedRun(TProgramRun& ARun)
{
  // Done first so that the screenshot and the logs outlive this object's destruction.
  ARun.KeepFolder();
  const QString screenshot = ARun.Screenshot(QStringLiteral("failure"));
  std::cout << "Run folder kept: " << ARun.Folder().toStdString() << '\n'
            << "Screenshot: " << (screenshot.isEmpty() ? std::string("(none)") : screenshot.toStdString()) << '\n'
            << "Program's error output:\n"
            << ARun.ErrorOutput().toStdString() << std::endl;
}

bool WaitUntil(const std::function<bool()>& ACondition, int ALimitMs)
{
  // The condition runs at least once, even with a zero limit, and false comes only after a failed
  // check past the deadline, so a wait can overrun ALimitMs by one sleep plus one check.
  QDeadlineTimer deadline(ALimitMs);
  while (!ACondition()) {
    if (deadline.hasExpired())
      return false;
    // Blocks the calling thread; the conditions that need process output read it themselves.
    QThread::msleep(50);
  }
  return true;
}

TProgramRun::TProgramRun()
{
  // Beside the build, so the program can be hard-linked rather than copied.
  FFolder = std::make_unique<QTemporaryDir>(QDir::currentPath() + QStringLiteral("/run-XXXXXX"));
  if (!FFolder->isValid())
    throw std::runtime_error("cannot create a folder in " + QDir::currentPath().toStdString());
  for (const char* dir : {"home/.config", "home/.local/share", "runtime", "config-dirs", "program"})
    makeDir(Folder() + QLatin1Char('/') + QLatin1String(dir));
  // Owner-only access, as the XDG base directory rules require of XDG_RUNTIME_DIR.
  QFile::setPermissions(Folder() + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  // The program keeps its setup files beside itself: each run gets its own program file.
  const QString built = QStringLiteral(KELVARO_E2E_PROGRAM);
  const QString program = ProgramDir() + QStringLiteral("kelvaro");
  // Linking fails across file systems, for example; the copy is the fallback.
  if (::link(QFile::encodeName(built).constData(), QFile::encodeName(program).constData()) != 0 &&
      !QFile::copy(built, program))
    throw std::runtime_error("cannot place the program " + built.toStdString());

  // -displayfd picks a free display and writes its number to our pipe. -noreset: a server
  // resets when its last client leaves, and a program started again at that moment (a second
  // run in the same test) finds no display.
  FXvfb = std::make_unique<QProcess>();
  // The modifier runs in the child before exec, so the death signal belongs to the child.
  FXvfb->setChildProcessModifier(&dieWithParent);
  FXvfb->setProcessChannelMode(QProcess::SeparateChannels);
  // Only standard error goes to the log, because -displayfd 1 writes the number to standard
  // output, which stays a pipe.
  FXvfb->setStandardErrorFile(Folder() + QStringLiteral("/xvfb.log"));
  FXvfb->start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                         QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                                         QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                         QStringLiteral("-noreset")});
  if (!FXvfb->waitForStarted(StartLimitMs))
    throw std::runtime_error("cannot start Xvfb");
  QByteArray number;
  const bool gotDisplay = WaitUntil(
    [&] {
      // Output can arrive in pieces, so it accumulates across polls until a newline ends the
      // number.
      FXvfb->waitForReadyRead(50);
      number += FXvfb->readAllStandardOutput();
      // Stops early when Xvfb has exited; without a newline in the output, that case then throws
      // below.
      return number.contains('\n') || FXvfb->state() == QProcess::NotRunning;
    },
    StartLimitMs);
  if (!gotDisplay || !number.contains('\n'))
    throw std::runtime_error("Xvfb named no display");
  // Example: output "99\n" trims to "99", giving ":99".
  FDisplay = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
  // Helpers get the system environment plus DISPLAY only, not the program's sandboxed paths.
  FToolEnvironment = QProcessEnvironment::systemEnvironment();
  FToolEnvironment.insert(QStringLiteral("DISPLAY"), FDisplay);
}

TProgramRun::~TProgramRun()
{
  // The program first: it would otherwise notice its display going away.
  if (FProgram && FProgram->state() != QProcess::NotRunning) {
    FProgram->kill();
    FProgram->waitForFinished(ExitLimitMs);
  }
  // The X server is asked to end, so that it removes its lock and socket: a killed one leaves
  // them behind, and the next server that picks the same number cannot listen there.
  if (FXvfb && FXvfb->state() != QProcess::NotRunning) {
    FXvfb->terminate();
    // Five seconds of grace for a clean exit, then a kill.
    if (!FXvfb->waitForFinished(5000)) {
      FXvfb->kill();
      FXvfb->waitForFinished(ExitLimitMs);
    }
  }
}

QString TProgramRun::Folder() const
{
  return FFolder->path();
}

QString TProgramRun::ProgramDir() const
{
  // The trailing slash lets callers append bare file names.
  return Folder() + QStringLiteral("/program/");
}

void TProgramRun::KeepFolder()
{
  FFolder->setAutoRemove(false);
}

void TProgramRun::WriteSetupFiles(const QStringList& ASetupLines)
{
  const auto write = [this](const QString& AName, const QStringList& ALines) {
    QFile file(ProgramDir() + AName);
    // Each file begins with the section header and the version line, then the given lines.
    const QStringList lines = QStringList{QStringLiteral("[Kelvaro]"), QStringLiteral("Version=" KELVARO_E2E_VERSION)} + ALines;
    const QString text = lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    // Opening WriteOnly truncates an existing file; the file is UTF-8 with a byte order mark and
    // CRLF line ends, which ProgramFileLines strips again.
    if (!file.open(QIODevice::WriteOnly) || file.write("\xEF\xBB\xBF" + text.toUtf8()) < 0)
      throw std::runtime_error("cannot write " + file.fileName().toStdString());
  };
  write(QStringLiteral("kelvaro.ini"), {QStringLiteral("UpdateAutoCheck=0")});
  write(QStringLiteral("kelvaro.stp"), ASetupLines);
}

void TProgramRun::Start(const QStringList& AArguments, const QProcessEnvironment& AEnvironment)
{
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Removes variables that would steer the program to another MIDI setting, platform, session bus
  // or Wayland display.
  for (const char* name : {"KELVARO_MIDI", "KELVARO_VIRTUAL_FAULTS", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS",
                           "SESSION_MANAGER", "WAYLAND_DISPLAY"})
    environment.remove(QLatin1String(name));
  const QString home = Folder() + QStringLiteral("/home");
  environment.insert(QStringLiteral("HOME"), home);
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
  environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
  environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), Folder() + QStringLiteral("/config-dirs"));
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), Folder() + QStringLiteral("/runtime"));
  environment.insert(QStringLiteral("DISPLAY"), FDisplay);
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  // A closed port: the update check fails at once and nothing leaves the machine.
  environment.insert(QStringLiteral("KELVARO_SITE_URL"), QStringLiteral("http://127.0.0.1:9/"));
  // Inserted last, so the caller's values override the ones above, DISPLAY included.
  environment.insert(AEnvironment);

  FProgram = std::make_unique<QProcess>();
  FProgram->setChildProcessModifier(&dieWithParent);
  FProgram->setProcessEnvironment(environment);
  FProgram->setWorkingDirectory(Folder());
  // To files, so a talkative program never fills a pipe nobody reads while a test waits.
  FProgram->setStandardOutputFile(Folder() + QStringLiteral("/program.out"));
  FProgram->setStandardErrorFile(Folder() + QStringLiteral("/program.err"));
  // Started from its link in the program folder, where it finds the setup files written by
  // WriteSetupFiles.
  FProgram->start(ProgramDir() + QStringLiteral("kelvaro"), AArguments);
  if (!FProgram->waitForStarted(StartLimitMs))
    throw std::runtime_error("cannot start the program: " + FProgram->errorString().toStdString());
}

bool TProgramRun::Running() const
{
  return FProgram && FProgram->state() != QProcess::NotRunning;
}

qint64 TProgramRun::ProcessId() const
{
  // 0 before Start has been called.
  return FProgram ? FProgram->processId() : 0;
}

void TProgramRun::Terminate()
{
  if (Running())
    FProgram->terminate();
}

bool TProgramRun::WaitForExit(int ALimitMs)
{
  // True at once when the program was never started; each poll waits up to 50 ms for the end, plus
  // WaitUntil's own 50 ms sleep.
  return !FProgram || WaitUntil([this] { return FProgram->waitForFinished(50); }, ALimitMs);
}

int TProgramRun::ExitCode() const
{
  // -1 covers never started, still running, and a crash or kill, since the exit code means nothing
  // then.
  if (!FProgram || FProgram->state() != QProcess::NotRunning || FProgram->exitStatus() != QProcess::NormalExit)
    return -1;
  return FProgram->exitCode();
}

QString TProgramRun::ErrorOutput() const
{
  QFile file(Folder() + QStringLiteral("/program.err"));
  // Reads whatever the file holds at the moment; empty when it cannot be opened.
  return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

QString TProgramRun::RunTool(const QString& AProgram, const QStringList& AArguments, bool* AOk, int ALimitMs) const
{
  QProcess tool;
  tool.setChildProcessModifier(&dieWithParent);
  tool.setProcessEnvironment(FToolEnvironment);
  tool.start(AProgram, AArguments);
  // The limit applies separately to starting and to finishing, so a tool may take up to twice
  // ALimitMs; a tool still running is killed by the QProcess destructor.
  const bool ended = tool.waitForStarted(ALimitMs) && tool.waitForFinished(ALimitMs);
  const bool ok = ended && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
  if (AOk)
    *AOk = ok;
  // Output is read only after the tool ended; a failed tool gives an empty string, whatever it
  // printed.
  return ok ? QString::fromLocal8Bit(tool.readAllStandardOutput()) : QString();
}

QStringList TProgramRun::Windows(const QString& ANamePattern) const
{
  // Empty parts are dropped, so no match, or a failed search, gives an empty list.
  return RunTool(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), ANamePattern})
    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList TProgramRun::AllWindows() const
{
  // Menus have no name; every window has a class.
  return RunTool(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"), QString()})
    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString TProgramRun::WaitForWindow(const QString& ANamePattern, int ALimitMs) const
{
  QString window;
  WaitUntil(
    [&] {
      const QStringList windows = Windows(ANamePattern);
      // Several windows can match; only the first listed is kept.
      window = windows.isEmpty() ? QString() : windows.first();
      return !window.isEmpty();
    },
    ALimitMs);
  return window;
}

bool TProgramRun::WaitForNoWindow(const QString& ANamePattern, int ALimitMs) const
{
  return WaitUntil([&] { return Windows(ANamePattern).isEmpty(); }, ALimitMs);
}

QString TProgramRun::WindowType(const QString& AWindow) const
{
  // "_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_DIALOG"; Qt may list more than one.
  const QString text = RunTool(QStringLiteral("xprop"),
                               {QStringLiteral("-id"), AWindow, QStringLiteral("_NET_WM_WINDOW_TYPE")});
  // Static so the pattern is compiled once; only the first listed type is returned.
  static const QRegularExpression first(QStringLiteral("= _NET_WM_WINDOW_TYPE_(\\w+)"));
  const QRegularExpressionMatch match = first.match(text);
  return match.hasMatch() ? match.captured(1) : QString();
}

QString TProgramRun::WaitForMainWindow(int ALimitMs) const
{
  QString window;
  WaitUntil(
    [&] {
      // Message boxes share this name, so the window type decides which match is the main window.
      for (const QString& candidate : Windows(QStringLiteral("^Kelvaro$")))
        if (WindowType(candidate) == QLatin1String("NORMAL")) {
          window = candidate;
          return true;
        }
      return false;
    },
    ALimitMs);
  return window;
}

bool TProgramRun::Focus(const QString& AWindow) const
{
  bool ok = false;
  // --sync makes xdotool wait until the focus has actually moved.
  RunTool(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), AWindow}, &ok);
  return ok;
}

bool TProgramRun::Key(const QString& AKeys) const
{
  bool ok = false;
  RunTool(QStringLiteral("xdotool"), {QStringLiteral("key"), AKeys}, &ok);
  return ok;
}

bool TProgramRun::PickMenuEntry(const QString& AMenuKeys, const QString& AEntryKey) const
{
  // The menu is a window of its own, without a name.
  const qsizetype before = AllWindows().size();
  // The menu has no name, so a rise in the count of visible windows after the keys is taken as the
  // menu having opened.
  return Key(AMenuKeys) && WaitUntil([&] { return AllWindows().size() > before; }, WindowLimitMs) && Key(AEntryKey);
}

QString TProgramRun::Screenshot(const QString& AName) const
{
  const QString fileName = Folder() + QLatin1Char('/') + AName + QStringLiteral(".png");
  return SaveImage(fileName) ? fileName : QString();
}

bool TProgramRun::SaveImage(const QString& AFileName, const QString& AWindow) const
{
  bool ok = false;
  // The display is passed explicitly; "root" captures the whole screen.
  RunTool(QStringLiteral("import"), {QStringLiteral("-display"), FDisplay, QStringLiteral("-window"), AWindow, AFileName},
          &ok);
  return ok;
}

QRect TProgramRun::WindowGeometry(const QString& AWindow) const
{
  // "X=10\nY=20\nWIDTH=300\nHEIGHT=200\n..."
  const QString text =
    RunTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), AWindow});
  QMap<QString, int> values;
  // Keeps each KEY=VALUE line; a value that is not a number becomes 0.
  for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals > 0)
      values.insert(line.left(equals), line.mid(equals + 1).toInt());
  }
  // Without WIDTH the tool failed or printed nothing, so a null rectangle is returned.
  if (!values.contains(QStringLiteral("WIDTH")))
    return {};
  return QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")), values.value(QStringLiteral("WIDTH")),
               values.value(QStringLiteral("HEIGHT")));
}

bool TProgramRun::MoveWindow(const QString& AWindow, int ALeft, int ATop) const
{
  // Not "--sync": it waits for a change and hangs when the window stands there already.
  bool ok = false;
  RunTool(QStringLiteral("xdotool"),
          {QStringLiteral("windowmove"), AWindow, QString::number(ALeft), QString::number(ATop)}, &ok);
  // The move is only requested; this polls the geometry until the top-left corner reports the new
  // position.
  return ok && WaitUntil([&] { return WindowGeometry(AWindow).topLeft() == QPoint(ALeft, ATop); }, WindowLimitMs);
}

bool TProgramRun::Type(const QString& AText) const
{
  bool ok = false;
  // "--" keeps text starting with '-' from being read as an xdotool option.
  RunTool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--"), AText}, &ok);
  return ok;
}

bool TProgramRun::ProgramFileExists(const QString& AName) const
{
  return QFile::exists(ProgramDir() + AName);
}

QStringList TProgramRun::ProgramFileLines(const QString& AName) const
{
  QFile file(ProgramDir() + AName);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  QString text = QString::fromUtf8(file.readAll());
  // Removes the byte order mark that WriteSetupFiles adds.
  if (text.startsWith(QChar(0xFEFF)))
    text.remove(0, 1);
  // Empty parts are skipped, so blank lines in the file vanish from the result.
  return text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

} // namespace kelvaro::e2e
