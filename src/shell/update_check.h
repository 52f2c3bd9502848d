#pragma once

// The update check: fetches the application-info file from the maker's web site, compares the
// version named there with the program's own and offers to open the download page. Main
// thread only; while the file is on its way a local event loop runs timers and queued calls
// (MIDI input keeps draining) but no user input.

#include "shell/errors.h"
#include "shell/setup.h"

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <array>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace kelvaro {

class TIntegerUpDownEdit;

// Every failure of the update check.
class EHTTPClient : public EError {
public:
  using EError::EError;
};

// How long the check waits for the whole answer, milliseconds; 20000 unless a test changes it.
// Returns the previous value.
int SetUpdateCheckTimeout(int AMilliseconds);
// What is read of an answer at most; the rest is never read.
constexpr int MaxApplicationInfoSize = 64 * 1024;

// The address is a web page the check may open or fetch: http or https with a host, parsed
// strictly. Anything else (a local file, a program, another scheme) is refused.
bool IsWebAddress(const QString& AAddress);

// The info file's address on the maker's site for AOriginalFilename ("kelvaro" gives
// ".../system/files/app_info/kelvaro-x64.info").
QString ApplicationInfoUrl(const QString& AOriginalFilename);
// "Kelvaro 1.2.3 Linux x86_64".
QString UpdateCheckUserAgent();

// One download of the application-info file. The constructor fetches the whole file (at most
// MaxApplicationInfoSize bytes) and fails with EHTTPClient when it cannot; the lines are then
// read from what arrived.
class TApplicationInfoFileReader {
public:
  TApplicationInfoFileReader();
  // Reads lines from bytes already at hand.
  explicit TApplicationInfoFileReader(const QByteArray& AData) : FBuffer(AData) {}

  bool EndOfInfo() const { return FBufferIndex >= FBuffer.size(); }
  // Up to the next LF, CR or CR LF; each byte is the character with the same code.
  QString ReadInfoLine();

private:
  QByteArray FBuffer;
  qsizetype FBufferIndex = 0; // next byte to read
};

// What the received lines name.
struct TApplicationInfo {
  QString Url;     // the download page; the default address when no line names one
  QString Version; // the newest version of the stages asked for
};

// Checks the header lines and picks the last "URL" and "Version" among the lines of stages up
// to AMinDevelopmentStage. EHTTPClient on a wrong header, a wrong application or no version.
TApplicationInfo EvaluateApplicationInfo(const QStringList& ALines, const QString& AApplicationTitle,
                                         TDevelopmentStage AMinDevelopmentStage, const QString& ADefaultUrl);

// The whole check with the installed Setup() and UserDialogs(); true when it got an answer
// (and UpdateLastCheck is today). Network failures are shown only with AShowMessages; a
// malformed answer raises EHTTPClient with AShowMessages and is silent without.
bool CheckForUpdate(bool AShowMessages);

// The settings of the update check, with a button that checks at once.
class TCheckUpdateDialog : public QDialog {
  Q_OBJECT
public:
  explicit TCheckUpdateDialog(QWidget* AParent = nullptr);

  // Loads the settings, shows the dialog modally and takes the automatic check and its
  // frequency back, whichever button closed it.
  void Run();

  QRadioButton* VersionsRadioButton(int AIndex) const { return FVersionsButtons.at(AIndex); }
  QCheckBox* AutoCheckBox() const { return FAutoCheckBox; }
  QLabel* FrequencyLabel() const { return FFrequencyLabel; }
  TIntegerUpDownEdit* FrequencyEdit() const { return FFrequencyEdit; }
  QLabel* LastCheckLabel() const { return FLastCheckLabel; }
  QPushButton* CheckNowButton() const { return FCheckNowButton; }
  QPushButton* CloseButton() const { return FCloseButton; }

  // "Last check: " and the date, "never" or "date out of range".
  static QString LastCheckText(TUpdateDate ALastCheck);

private:
  void UpdateFrequencyEnabled();
  void UpdateLastCheckLabel();
  void CheckNowClick();

  std::array<QRadioButton*, 4> FVersionsButtons{}; // by TDevelopmentStage
  QCheckBox* FAutoCheckBox = nullptr;
  QLabel* FFrequencyLabel = nullptr;
  TIntegerUpDownEdit* FFrequencyEdit = nullptr;
  QLabel* FLastCheckLabel = nullptr;
  QPushButton* FCheckNowButton = nullptr;
  QPushButton* FCloseButton = nullptr;
};

} // namespace kelvaro
