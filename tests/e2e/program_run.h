#pragma once

// One run of the real program for an end-to-end test: a folder of its own (HOME, the XDG
// folders and a program folder holding a link of the built program, so its setup files land
// there), an X server of its own (Xvfb, no window manager), and the program started in it.
// Windows are found and driven with xdotool; every wait polls a condition up to a limit.
//
// Every process started here dies with this object, and with the test program if that dies.

#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>

namespace kelvaro::e2e {

// Generous limits: the machine may be busy with other builds.
inline constexpr int StartLimitMs = 60000;
inline constexpr int WindowLimitMs = 20000;
inline constexpr int ExitLimitMs = 30000;

// How a device list names a device in the setup files ("MidiInEnabledDevices=", ...): its
// indexed name, length-prefixed; several entries are written one after the other.
QString EnabledDeviceEntry(const std::string& ADeviceName);

// Polls ACondition every 50 milliseconds; true as soon as it holds, false after ALimitMs.
bool WaitUntil(const std::function<bool()>& ACondition, int ALimitMs);

class TProgramRun {
public:
  // Raises std::runtime_error when the folder or the X server cannot be set up.
  TProgramRun();
  ~TProgramRun();
  TProgramRun(const TProgramRun&) = delete;
  TProgramRun& operator=(const TProgramRun&) = delete;

  QString Folder() const;
  QString ProgramDir() const;
  QString Display() const { return FDisplay; }
  // Keep the folder after the run (to look at a failure).
  void KeepFolder();

  // A main setup file of this program version that turns the start-up update check off, so
  // the first start shows neither the first-run box nor the update dialog, and the default
  // setup file with ASetupLines ("Key=value") after its header and version.
  void WriteSetupFiles(const QStringList& ASetupLines);

  // Starts the program with AArguments; AEnvironment is added to the run's environment.
  void Start(const QStringList& AArguments, const QProcessEnvironment& AEnvironment = {});
  bool Running() const;
  qint64 ProcessId() const;
  void Terminate(); // SIGTERM
  // True once the program ended within ALimitMs.
  bool WaitForExit(int ALimitMs);
  // After WaitForExit: the exit code; -1 while running or after a crash or a kill.
  int ExitCode() const;
  // What the program wrote to its standard error so far.
  QString ErrorOutput() const;

  // X window ids of the visible windows whose name matches the regular expression.
  QStringList Windows(const QString& ANamePattern) const;
  // The first visible such window, waiting up to ALimitMs; empty when none came.
  QString WaitForWindow(const QString& ANamePattern, int ALimitMs = WindowLimitMs) const;
  bool WaitForNoWindow(const QString& ANamePattern, int ALimitMs = WindowLimitMs) const;
  // The window's _NET_WM_WINDOW_TYPE as Qt set it: "NORMAL", "DIALOG", ...
  QString WindowType(const QString& AWindow) const;
  // The main window: visible, named "Kelvaro", an ordinary window (the message boxes share its
  // name but are dialogs).
  QString WaitForMainWindow(int ALimitMs = StartLimitMs) const;
  // Gives AWindow the keyboard (there is no window manager to do it); false when it did not take it.
  bool Focus(const QString& AWindow) const;
  // xdotool key names, e.g. "alt+x", "Escape", "Return", "Tab".
  bool Key(const QString& AKeys) const;
  // Visible windows of every name, for spotting a menu that opened.
  QStringList AllWindows() const;
  // Opens a menu of the focused window with AMenuKeys ("alt+v") and, once it shows, picks the
  // entry of AEntryKey ("w"); false when the menu did not open.
  bool PickMenuEntry(const QString& AMenuKeys, const QString& AEntryKey) const;

  // Saves the screen as a PNG file in the folder and returns its path; empty on failure.
  QString Screenshot(const QString& AName) const;
  // Saves AWindow ("root" for the screen) as a PNG file at AFileName.
  bool SaveImage(const QString& AFileName, const QString& AWindow = QStringLiteral("root")) const;
  // Position and size on the screen; without a window manager there is no frame around it.
  QRect WindowGeometry(const QString& AWindow) const;
  bool MoveWindow(const QString& AWindow, int ALeft, int ATop) const;
  // Types AText as keys into the focused window.
  bool Type(const QString& AText) const;

  // A file beside the program, as lines without the byte order mark and line ends. Empty
  // when the file does not exist (check with ProgramFileExists).
  bool ProgramFileExists(const QString& AName) const;
  QStringList ProgramFileLines(const QString& AName) const;

private:
  // Runs a helper program to its end, killed after ALimitMs; its standard output when it
  // ended with code 0, else nothing (AOk false).
  QString RunTool(const QString& AProgram, const QStringList& AArguments, bool* AOk = nullptr,
                  int ALimitMs = 10000) const;

  std::unique_ptr<QTemporaryDir> FFolder;
  std::unique_ptr<QProcess> FXvfb;
  std::unique_ptr<QProcess> FProgram;
  QString FDisplay;
  QProcessEnvironment FToolEnvironment;
};

// After a failed test: keeps the run's folder, takes a screenshot and prints where both are,
// with what the program wrote to its standard error.
void ReportFailedRun(TProgramRun& ARun);

} // namespace kelvaro::e2e
