#pragma once

#include "shell/lists.h"
#include "shell/version.h"

#include <QDate>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <span>
#include <utility>

namespace kelvaro {

class TSetup;

// --- Groups -------------------------------------------------------------------------------

// An item's group says which files it is written to and read from.
constexpr uint8_t SetupGroupOptions = 0;       // options of the program and its windows
constexpr uint8_t SetupGroupVersion = 1;       // the Version item
constexpr uint8_t SetupGroupProgram = 2;       // program-wide, main setup file only
constexpr uint8_t SetupGroupWindows = 3;       // window records, also in desktop files
constexpr uint8_t SetupGroupUsedStrings = 128; // reopen lists

// A set of group numbers 0..255.
class TSetupGroupSet {
public:
  constexpr TSetupGroupSet() = default;
  constexpr TSetupGroupSet(std::initializer_list<uint8_t> AGroups)
  {
    for (const uint8_t group : AGroups)
      Include(group);
  }
  static constexpr TSetupGroupSet Range(uint8_t AFirst, uint8_t ALast)
  {
    TSetupGroupSet result;
    for (int group = AFirst; group <= ALast; ++group)
      result.Include(static_cast<uint8_t>(group));
    return result;
  }
  static constexpr TSetupGroupSet All() { return Range(0, 255); }

  constexpr TSetupGroupSet& Include(uint8_t AGroup)
  {
    FBits[AGroup / 64] |= uint64_t(1) << (AGroup % 64);
    return *this;
  }
  constexpr bool Contains(uint8_t AGroup) const { return (FBits[AGroup / 64] >> (AGroup % 64)) & 1; }
  constexpr TSetupGroupSet operator+(const TSetupGroupSet& AOther) const
  {
    TSetupGroupSet result = *this;
    for (size_t i = 0; i < FBits.size(); ++i)
      result.FBits[i] |= AOther.FBits[i];
    return result;
  }
  constexpr bool operator==(const TSetupGroupSet&) const = default;

private:
  std::array<uint64_t, 4> FBits{};
};

// The group sets of the four kinds of file. A setup, reopen-list or desktop file consumes its
// Version line separately, so group 1 is in none of the read sets; reading the main setup file
// ignores groups.
inline constexpr TSetupGroupSet SetupFileWriteGroups = TSetupGroupSet::Range(0, 1) + TSetupGroupSet::Range(3, 127);
inline constexpr TSetupGroupSet SetupFileReadGroups = TSetupGroupSet{0} + TSetupGroupSet::Range(3, 127);
inline constexpr TSetupGroupSet ReopenFileWriteGroups{SetupGroupVersion, SetupGroupUsedStrings};
inline constexpr TSetupGroupSet ReopenFileReadGroups{SetupGroupUsedStrings};
inline constexpr TSetupGroupSet MainSetupFileWriteGroups{SetupGroupVersion, SetupGroupProgram};
inline constexpr TSetupGroupSet DesktopFileWriteGroups{SetupGroupVersion, SetupGroupWindows};
inline constexpr TSetupGroupSet DesktopFileReadGroups{SetupGroupWindows};

// --- Items --------------------------------------------------------------------------------

// One key of the setup files, serving a program variable that it does not own.
class TSetupItem {
public:
  TSetupItem(const QString& AName, uint8_t AGroup) : FName(AName), FGroup(AGroup) {}
  TSetupItem(const TSetupItem&) = delete;
  TSetupItem& operator=(const TSetupItem&) = delete;
  virtual ~TSetupItem() = default;

  // Parses the text and stores the value; false leaves the variable as it was, unless the
  // kind says otherwise.
  virtual bool SetValueStr(const QString& AStr) = 0;
  // The current value as written to a file. Items linked to a window override it to take the
  // window's current state first.
  virtual QString GetValueStr() = 0;

  const QString& Name() const { return FName; }
  uint8_t Group() const { return FGroup; }

protected:
  QString FName;
  uint8_t FGroup;
};

// The whole value text as it is, trailing blanks included.
class TSetupString : public TSetupItem {
public:
  TSetupString(const QString& AName, uint8_t AGroup, QString* ADataPtr)
    : TSetupItem(AName, AGroup), FDataPtr(ADataPtr) {}

  bool SetValueStr(const QString& AStr) override;
  QString GetValueStr() override;

protected:
  QString* FDataPtr;
};

// Signed decimal with optional sign, blanks around it trimmed, within FMin..FMax.
class TSetupNumber : public TSetupItem {
public:
  bool SetValueStr(const QString& AStr) override;
  // Stores a number already checked against FMin..FMax.
  virtual void SetNumber(int64_t ANumber) = 0;

  int64_t Min() const { return FMin; }
  int64_t Max() const { return FMax; }

protected:
  // EBug when AMin..AMax is empty or reaches outside ATypeMin..ATypeMax, the range of the
  // variable's type.
  TSetupNumber(const QString& AName, uint8_t AGroup, int64_t AMin, int64_t AMax, int64_t ATypeMin, int64_t ATypeMax);

  int64_t FMin;
  int64_t FMax;
};

class TSetupInt64 : public TSetupNumber {
public:
  TSetupInt64(const QString& AName, uint8_t AGroup, int64_t* ADataPtr,
              int64_t AMin = std::numeric_limits<int64_t>::min(), int64_t AMax = std::numeric_limits<int64_t>::max());
  void SetNumber(int64_t ANumber) override { *FDataPtr = ANumber; }
  QString GetValueStr() override { return QString::number(*FDataPtr); }

protected:
  int64_t* FDataPtr;
};

class TSetupInteger : public TSetupNumber {
public:
  TSetupInteger(const QString& AName, uint8_t AGroup, int32_t* ADataPtr,
                int64_t AMin = std::numeric_limits<int32_t>::min(), int64_t AMax = std::numeric_limits<int32_t>::max());
  void SetNumber(int64_t ANumber) override { *FDataPtr = static_cast<int32_t>(ANumber); }
  QString GetValueStr() override { return QString::number(*FDataPtr); }

protected:
  int32_t* FDataPtr;
};

class TSetupLongWord : public TSetupNumber {
public:
  TSetupLongWord(const QString& AName, uint8_t AGroup, uint32_t* ADataPtr,
                 int64_t AMin = 0, int64_t AMax = std::numeric_limits<uint32_t>::max());
  void SetNumber(int64_t ANumber) override { *FDataPtr = static_cast<uint32_t>(ANumber); }
  QString GetValueStr() override { return QString::number(*FDataPtr); }

protected:
  uint32_t* FDataPtr;
};

class TSetupWord : public TSetupNumber {
public:
  TSetupWord(const QString& AName, uint8_t AGroup, uint16_t* ADataPtr,
             int64_t AMin = 0, int64_t AMax = std::numeric_limits<uint16_t>::max());
  void SetNumber(int64_t ANumber) override { *FDataPtr = static_cast<uint16_t>(ANumber); }
  QString GetValueStr() override { return QString::number(*FDataPtr); }

protected:
  uint16_t* FDataPtr;
};

class TSetupByte : public TSetupNumber {
public:
  TSetupByte(const QString& AName, uint8_t AGroup, uint8_t* ADataPtr,
             int64_t AMin = 0, int64_t AMax = std::numeric_limits<uint8_t>::max());
  void SetNumber(int64_t ANumber) override { *FDataPtr = static_cast<uint8_t>(ANumber); }
  QString GetValueStr() override { return QString::number(*FDataPtr); }

protected:
  // For kinds that keep their own variable of another type and override both operations.
  TSetupByte(const QString& AName, uint8_t AGroup, int64_t AMin, int64_t AMax);

  uint8_t* FDataPtr = nullptr;
};

// "0" or "1".
class TSetupBoolean : public TSetupByte {
public:
  TSetupBoolean(const QString& AName, uint8_t AGroup, bool* ADataPtr);
  void SetNumber(int64_t ANumber) override { *FBooleanPtr = ANumber != 0; }
  QString GetValueStr() override { return *FBooleanPtr ? QStringLiteral("1") : QStringLiteral("0"); }

protected:
  bool* FBooleanPtr;
};

// A colour as 32 bits (lowest byte red, then green, then blue): written as 8 upper-case
// hexadecimal digits; read after leading blanks as 1 to 16 hexadecimal digits whose value fits
// in 32 bits, nothing else.
class TSetupColor : public TSetupItem {
public:
  TSetupColor(const QString& AName, uint8_t AGroup, uint32_t* ADataPtr)
    : TSetupItem(AName, AGroup), FDataPtr(ADataPtr) {}

  bool SetValueStr(const QString& AStr) override;
  QString GetValueStr() override;

protected:
  uint32_t* FDataPtr;
};

// "X,Y": the text before the first "," is X, the rest Y, each trimmed signed 32-bit decimal.
class TSetupPoint : public TSetupItem {
public:
  TSetupPoint(const QString& AName, uint8_t AGroup, QPoint* ADataPtr)
    : TSetupItem(AName, AGroup), FDataPtr(ADataPtr) {}

  bool SetValueStr(const QString& AStr) override;
  QString GetValueStr() override;

protected:
  QPoint* FDataPtr;
};

// Every element as "0" or "1", joined by ",". Reading wants exactly FHigh+1 values; only blanks
// may follow the last. Each value is stored as soon as it is read, so a rejected text may have
// changed the leading elements.
class TSetupBooleanArray : public TSetupItem {
public:
  TSetupBooleanArray(const QString& AName, uint8_t AGroup, std::span<bool> AData);

  bool SetValueStr(const QString& AStr) override;
  QString GetValueStr() override;

protected:
  bool* FDataPtr;
  int FHigh; // last index
};

// The Version key. Written: this program's version. Read: the file's version, compared with
// the program's (see TSetup).
class TSetupVersion : public TSetupString {
public:
  TSetupVersion(const QString& AName, uint8_t AGroup, TSetup* ASetup);

  bool SetValueStr(const QString& AStr) override;
  QString GetValueStr() override;

  const QString& OpenedStr() const { return FOpenedStr; }
  TVersion OpenedVersion() const { return FOpenedVersion; }

protected:
  QString FOpenedStr;
  TVersion FOpenedVersion = 0;
  TSetup* FSetup;
};

// The SetupFile key of the main setup file; remembers whether a file named one.
class TSetupSetupFileName : public TSetupString {
public:
  using TSetupString::TSetupString;

  bool SetValueStr(const QString& AStr) override;

  bool Opened() const { return FOpened; }

protected:
  bool FOpened = false;
};

// One slot of a most-recently-used list, by position. Reading pads the list with empty
// entries up to the slot; formatting pads it to the slot too, so a written file always holds
// every slot.
class TSetupStringInUsedStringList : public TSetupItem {
public:
  TSetupStringInUsedStringList(const QString& AName, TUsedStringList* AStrings, int AIndex)
    : TSetupItem(AName, SetupGroupUsedStrings), FStrings(AStrings), FIndex(AIndex) {}

  bool SetValueStr(const QString& AStr) override;
  QString GetValueStr() override;

protected:
  TUsedStringList* FStrings;
  int FIndex; // 0-based
};

// --- Program identity, clock, shell --------------------------------------------------------

enum TSetupFileActionOnDestroy { sfaodSave, sfaodDefault, sfaodNothing };
enum TDevelopmentStage : uint8_t { dsRelease, dsReleaseCandidate, dsBeta, dsAlpha };
using TUpdateFrequency = uint8_t; // days, 1..99
using TUpdateDate = int64_t;      // a day number (below); -1 = never

// What the program knows of itself; on Windows this came from the version resource.
struct TSetupIdentity {
  QString ApplicationTitle; // "Kelvaro"
  QString ProductVersion;   // must parse as a version and print back the same; empty gives 0
  QString OriginalFilename; // the program file's name; names the update check's info file
  QString ApplicationFile;  // the running program file, for its date; may be empty

  // Title: the application object's name, else "Kelvaro". Version and file name: from the
  // build. Program file: the application object's, when there is one.
  static TSetupIdentity FromBuild();
};

// Day numbers count days since 1899-12-30 (day 0), the epoch of the Windows date type, so
// values stored by the program on either platform mean the same day.
int64_t DateToDayNumber(const QDate& ADate);
QDate DayNumberToDate(int64_t ADayNumber); // invalid when out of QDate's range
// Today's local date as a day number, from the installed clock.
int64_t TodayDayNumber();
using TDayNumberClock = std::function<int64_t()>;
// Tests replace the clock; an empty one restores the system's. Returns the previous one.
TDayNumberClock SetDayNumberClock(TDayNumberClock AClock);

// Opening a document, program or web address with the desktop. The core has no desktop, so
// the GUI installs the function (QDesktopServices); without one every attempt fails with 31.
// ErrorCode is one of ShellOpenErrorText's codes, or any other number the function reports.
struct TShellOpenResult {
  bool Success = false;
  int ErrorCode = 0;
};
using TShellOpenFunction =
  std::function<TShellOpenResult(const QString& AFile, const QString& AParameters, const QString& ADirectory)>;
TShellOpenFunction SetShellOpenFunction(TShellOpenFunction AFunction); // returns the previous one
TShellOpenResult ShellOpenWith(const QString& AFile, const QString& AParameters, const QString& ADirectory);
QString ShellOpenErrorText(int AErrorCode); // empty for a code outside the table

// The maker's web site, with a trailing "/"; the environment variable KELVARO_SITE_URL, when
// set, replaces it.
QString FernhollowUrl();

// --- The setup store ------------------------------------------------------------------------

// Every persisted option, window record and recently-used list of the program: owns its
// items, knows its files, reads them at install and writes them at the end of the run.
//
// Creating a setup takes two steps because the data folder depends on the virtual
// UseLocalAppData: construct it, then FindApplicationDataDir (CreateSetup does both; Install
// does the second when it was skipped).
//
// The end of the run is SaveOnDestroy. The destructor runs it when nobody did, but by then a
// subclass's own fields are gone: a class whose items serve its own fields runs
// SaveOnDestroy first thing in its destructor.
class TSetup : public TObjectList<TSetupItem> {
public:
  explicit TSetup(const TSetupIdentity& AIdentity = TSetupIdentity::FromBuild());
  ~TSetup() override;

  template <typename TSetupClass, typename... TArgs>
  static std::unique_ptr<TSetupClass> CreateSetup(TArgs&&... AArgs)
  {
    auto setup = std::make_unique<TSetupClass>(std::forward<TArgs>(AArgs)...);
    setup->FindApplicationDataDir();
    return setup;
  }

  // Where the files live: the program folder, unless the program is installed (its key file
  // names this program's folder as "InstallDir") or the program folder cannot be written: then
  // a folder "Fernhollow/<title>" below $XDG_DATA_HOME (UseLocalAppData) or $XDG_CONFIG_HOME.
  // Also sets the three file names. Runs once.
  void FindApplicationDataDir();

  virtual bool UseLocalAppData() const { return false; }
  // Each subclass first calls its base.
  virtual void AddItems();
  // A warning when an unwritable program folder moved the files, AddItems, then the main
  // setup file, the reopen-list file, the command line ("/s" file) and the current setup file.
  virtual void Install();

  // Reads a setup, reopen-list or desktop file: EError "File has invalid header" when it is
  // not this program's; every other problem is shown and reading goes on.
  void OpenSetupFile(const QString& AFileName, const TSetupGroupSet& AGroups);
  // Replaces the file (UTF-8 with byte-order mark, CR LF) by the header and the items of
  // AGroups in store order. EInOutError when the file system fails; the old file then stays.
  void SaveSetupFile(const QString& AFileName, const TSetupGroupSet& AGroups);
  // Keys APrefix + 1 .. APrefix + MaxCount, group 128.
  void AddUsedStrings(const QString& APrefix, TUsedStringList* AStrings);

  // The end of the run: the current setup file by FSetupFileActionOnDestroy, then the
  // reopen-list file, then the main setup file. An input/output error ends it quietly; other
  // errors pass on. Runs once.
  void SaveOnDestroy();

  // Adds a new item and returns it; the store owns it.
  template <typename TItem, typename... TArgs>
  TItem* AddNew(TArgs&&... AArgs)
  {
    auto item = std::make_unique<TItem>(std::forward<TArgs>(AArgs)...);
    TItem* result = item.get();
    Add(std::move(item));
    return result;
  }

  QString BareProductVersionStr() const { return VersionToStr(FBareProductVersion); }
  QString ProductVersionStr() const { return BareProductVersionStr(); }
  QString ApplicationID() const { return FApplicationTitle + QLatin1Char(' ') + BareProductVersionStr(); }
  TVersion IniFileVersion() const;

  // Message boxes with the application title as caption.
  void ShowError(const QString& AStr) const;
  void ShowInfo(const QString& AStr) const;
  void ShowWarning(const QString& AStr) const;

  // Opens a file with the desktop, working folder = the file's folder; shows why it failed.
  void ShellOpenFile(const QString& AFileName, const QString& AParameters) const;
  // Opens a web address or file; on failure shows "Cannot open "<text>"".
  void ShellOpenStr_ShowError(const QString& AStr) const;
  void OpenFernhollowUrl() const;
  void OpenDonateUrl() const;

  // At start-up, after the main window is up: the update dialog on a first run (or when the
  // main setup file could not be read), else a silent check when one is due.
  void StartupUpdateCheck();

  // The command line; argument 0 is the program. Defaults to the application object's.
  void SetArguments(const QStringList& AArguments) { FArguments = AArguments; }
  const QStringList& Arguments() const { return FArguments; }

  const QString& ApplicationFileDateTimeStr() const { return FApplicationFileDateTimeStr; }
  const QString& ApplicationTitle() const { return FApplicationTitle; }
  const QString& OriginalFilename() const { return FOriginalFilename; }
  TVersion BareProductVersion() const { return FBareProductVersion; }
  const QString& ApplicationDataDir() const { return FApplicationDataDir; }
  const QString& IniFileName() const { return FIniFileName; }
  const QString& MruFileName() const { return FMruFileName; }
  const QString& SetupFileName() const { return FSetupFileName; }
  void SetSetupFileName(const QString& AValue) { FSetupFileName = AValue; }
  TUsedStringList& SetupFileNames() { return FSetupFileNames; }
  TSetupFileActionOnDestroy SetupFileActionOnDestroy() const { return FSetupFileActionOnDestroy; }
  void SetSetupFileActionOnDestroy(TSetupFileActionOnDestroy AValue) { FSetupFileActionOnDestroy = AValue; }
  bool AutoSaveSetup() const { return FAutoSaveSetup; }
  void SetAutoSaveSetup(bool AValue) { FAutoSaveSetup = AValue; }
  bool IniFileOpened() const { return FIniFileOpened; }
  bool StpFileOpened() const { return FStpFileOpened; }
  bool BareProductVersionChanged() const { return FBareProductVersionChanged; }
  bool UpdateAutoCheck() const { return FUpdateAutoCheck; }
  void SetUpdateAutoCheck(bool AValue) { FUpdateAutoCheck = AValue; }
  TUpdateFrequency UpdateFrequency() const { return FUpdateFrequency; }
  void SetUpdateFrequency(TUpdateFrequency AValue) { FUpdateFrequency = AValue; }
  TDevelopmentStage UpdateMinDevelopmentStage() const { return TDevelopmentStage(FUpdateMinDevelopmentStage); }
  void SetUpdateMinDevelopmentStage(TDevelopmentStage AValue) { FUpdateMinDevelopmentStage = AValue; }
  TUpdateDate UpdateLastCheck() const { return FUpdateLastCheck; }
  void SetUpdateLastCheck(TUpdateDate AValue) { FUpdateLastCheck = AValue; }

protected:
  // The update check lives with the windows (it needs the network and a dialog); the class
  // that has them overrides these two. Here they do nothing.
  virtual void ShowUpdateDialog() {}
  virtual void RunSilentUpdateCheck() {}

  void ReadMainSetupFile();

private:
  friend class TSetupVersion;

  enum class TLineResult { Blank, Taken, Rejected };
  // Hands one line to the first item with its key (and, with AGroups, a group in the set).
  TLineResult ApplyLine(const QString& ALine, const TSetupGroupSet* AGroups);
  QString FileHeader() const { return QLatin1Char('[') + FApplicationTitle + QLatin1Char(']'); }
  QString DefaultSetupFileName() const;

  QString FApplicationFileDateTimeStr;
  QString FApplicationTitle;
  QString FOriginalFilename;
  TVersion FBareProductVersion = 0;
  TSetupVersion* FSetupIniFileVersion = nullptr;
  TSetupSetupFileName* FSetupSetupFileName = nullptr;
  QString FApplicationDataDir; // with a trailing "/"
  QString FIniFileName;
  QString FMruFileName;
  QString FSetupFileName;
  TUsedStringList FSetupFileNames{10};
  TSetupFileActionOnDestroy FSetupFileActionOnDestroy = sfaodSave;
  bool FAutoSaveSetup = true;
  bool FIniFileOpened = false;
  bool FStpFileOpened = false;
  bool FBareProductVersionChanged = true;
  bool FUpdateAutoCheck = true;
  TUpdateFrequency FUpdateFrequency = 30;
  uint8_t FUpdateMinDevelopmentStage = dsRelease; // a TDevelopmentStage; a byte for its item
  TUpdateDate FUpdateLastCheck = -1;

  QStringList FArguments;
  bool FApplicationDataDirFound = false;
  bool FProgramDirUnwritable = false; // the files moved to the user's folder for that reason
  bool FSavedOnDestroy = false;
};

// The one setup of the run. EBug when none is set.
TSetup& Setup();
// Not owned; nullptr clears it. Returns the previous one.
TSetup* SetSetup(TSetup* ASetup);

} // namespace kelvaro
