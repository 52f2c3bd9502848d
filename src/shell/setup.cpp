/*
 * Reads and writes the program's setup as text files of "name=value" lines. Each name belongs to a
 * TSetupItem subclass that parses a value into the variable it points at and formats it back, and
 * each item carries a group, so one file can take or give only some groups. TSetup is the list of
 * these items. Install finds the data folder, adds the items, then reads the main setup file, the
 * reopen-list file and the setup file, in that order; the destructor writes them back according to
 * FSetupFileActionOnDestroy. Process-wide hooks (a day-number clock, a shell-open function and the
 * installed TSetup that Setup() returns) let tests replace the system date, the desktop and the
 * instance.
 */
#include "shell/setup.h"

#include "shell/errors.h"
#include "shell/program_identity.h"
#include "shell/text_files.h"
#include "shell/user_dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <unistd.h>

// Two levels are needed so that a macro argument such as KELVARO_VERSION_MAJOR is expanded to its
// value before "#" turns it into text; one level would give the macro's name.
#define KELVARO_STRINGIZE_TEXT(x) #x
#define KELVARO_STRINGIZE(x) KELVARO_STRINGIZE_TEXT(x)

namespace kelvaro {

namespace {

// Blanks as the platform's trimming knows them: the space and every control character.
bool IsBlank(QChar AChar)
{
  // Everything up to and including U+0020 counts, so tab, CR, LF and NUL are blanks, while a
  // no-break space is not.
  return AChar.unicode() <= u' ';
}

QString TrimLeftBlanks(const QString& AStr)
{
  qsizetype start = 0;
  while (start < AStr.size() && IsBlank(AStr[start]))
    ++start;
  return AStr.mid(start);
}

QString TrimRightBlanks(const QString& AStr)
{
  qsizetype end = AStr.size();
  while (end > 0 && IsBlank(AStr[end - 1]))
    --end;
  return AStr.left(end);
}

QString TrimBlanks(const QString& AStr)
{
  // "  a b\t" becomes "a b": blanks inside the text stay.
  return TrimRightBlanks(TrimLeftBlanks(AStr));
}

// An optional sign and decimal digits, nothing else; false on overflow.
bool StrToInt64Strict(const QString& AStr, int64_t& AValue)
{
  qsizetype pos = 0;
  bool negative = false;
  // No blanks are allowed anywhere; callers trim first, so " 5" fails here but passes through
  // TrimBlanks.
  if (pos < AStr.size() && (AStr[pos] == u'-' || AStr[pos] == u'+')) {
    negative = AStr[pos] == u'-';
    ++pos;
  }
  // An empty string or a lone sign such as "-" is not a number.
  if (pos == AStr.size())
    return false;
  // A negative value may reach a magnitude one larger than the positive maximum, so that the int64
  // minimum can be read.
  const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1 : uint64_t(std::numeric_limits<int64_t>::max());
  uint64_t magnitude = 0;
  for (; pos < AStr.size(); ++pos) {
    const char16_t c = AStr[pos].unicode();
    if (c < u'0' || c > u'9')
      return false;
    const unsigned digit = c - u'0';
    // The check is magnitude * 10 + digit <= limit, rearranged so that it cannot overflow. With
    // the positive limit 9223372036854775807 and magnitude 922337203685477580, digit 7 passes (the
    // bound is 922337203685477580) and digit 8 fails.
    if (magnitude > (limit - digit) / 10)
      return false;
    magnitude = magnitude * 10 + digit;
  }
  // The negation is done in unsigned arithmetic, so a magnitude of 2^63 wraps to the bit pattern
  // of the int64 minimum instead of overflowing a signed value.
  AValue = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

bool StrToInt32Trimmed(const QString& AStr, int32_t& AValue)
{
  int64_t value = 0;
  // Read as 64 bits and then range checked, so "2147483648" fails rather than wrapping.
  if (!StrToInt64Strict(TrimBlanks(AStr), value) || value < std::numeric_limits<int32_t>::min() ||
      value > std::numeric_limits<int32_t>::max())
    return false;
  AValue = static_cast<int32_t>(value);
  return true;
}

// Leading blanks removed, cut at the first "=", the key without trailing blanks; a line
// without "=" is a key with an empty value. False for a blank line.
bool SplitSetupLine(const QString& ALine, QString& AKey, QString& AValue)
{
  const QString line = TrimLeftBlanks(ALine);
  if (line.isEmpty())
    return false;
  const qsizetype equals = line.indexOf(QLatin1Char('='));
  // " Width = 10 " gives the key "Width" and the value " 10 ": the value keeps its blanks and each
  // item trims as it needs. For "a=b=c", the value is "b=c".
  AKey = TrimRightBlanks(equals < 0 ? line : line.left(equals));
  AValue = equals < 0 ? QString() : line.mid(equals + 1);
  return true;
}

bool FileExists(const QString& AFileName)
{
  const QFileInfo info(AFileName);
  // An empty name is refused before the file system is asked, and a folder never counts as a file.
  return !AFileName.isEmpty() && info.exists() && !info.isDir();
}

// The folder part with its trailing "/", empty when there is none.
QString FolderOf(const QString& AFileName)
{
  // Without a "/", lastIndexOf gives -1 and left(0) gives the empty string. "/a/b.txt" gives
  // "/a/".
  return AFileName.left(AFileName.lastIndexOf(QLatin1Char('/')) + 1);
}

// $NAME and ${NAME}; a variable that is not set stays as written.
QString ExpandEnvironmentStrings(const QString& AStr)
{
  QString result;
  qsizetype pos = 0;
  while (pos < AStr.size()) {
    if (AStr[pos] != u'$') {
      result += AStr[pos++];
      continue;
    }
    // "${NAME}" needs its closing brace, while "$NAME" ends at the first character that cannot be
    // part of a name.
    const bool braced = pos + 1 < AStr.size() && AStr[pos + 1] == u'{';
    const qsizetype nameStart = pos + (braced ? 2 : 1);
    qsizetype nameEnd = nameStart;
    // Names are ASCII letters, digits and "_" only, which makes the toLatin1 conversion below
    // exact.
    while (nameEnd < AStr.size() && (AStr[nameEnd].isLetterOrNumber() || AStr[nameEnd] == u'_') &&
           AStr[nameEnd].unicode() < 0x80)
      ++nameEnd;
    const bool closed = !braced || (nameEnd < AStr.size() && AStr[nameEnd] == u'}');
    const QString name = AStr.mid(nameStart, nameEnd - nameStart);
    const qsizetype end = nameEnd + (braced && closed ? 1 : 0);
    // An empty name, a missing "}" or an unset variable copies the text unchanged: "$" alone stays
    // "$", and "${ABC" stays "${ABC".
    if (name.isEmpty() || !closed || !qEnvironmentVariableIsSet(name.toLatin1().constData())) {
      result += AStr.mid(pos, end - pos);
    } else {
      // With HOME set to "/home/u", "${HOME}/x" becomes "/home/u/x".
      result += qEnvironmentVariable(name.toLatin1().constData());
    }
    // At least one character is consumed in every round, so the loop always ends.
    pos = std::max(end, pos + 1);
  }
  return result;
}

// An XDG base folder: the variable when it holds an absolute path, else the default below the
// home folder; empty without either.
QString XdgBaseDir(const char* AVariable, const char* ADefaultBelowHome)
{
  const QString value = qEnvironmentVariable(AVariable);
  // A relative value is ignored, as the XDG base directory rules require.
  if (!value.isEmpty() && QDir::isAbsolutePath(value))
    return value;
  const QString home = qEnvironmentVariable("HOME");
  return home.isEmpty() ? QString() : home + QLatin1Char('/') + QLatin1String(ADefaultBelowHome);
}

QStringList XdgConfigDirs()
{
  QString value = qEnvironmentVariable("XDG_CONFIG_DIRS");
  if (value.isEmpty())
    value = QStringLiteral("/etc/xdg");
  QStringList result;
  // A colon-separated list. Empty and relative entries are dropped, and "/etc/xdg" stands in when
  // the variable is empty.
  for (const QString& dir : value.split(QLatin1Char(':'), Qt::SkipEmptyParts))
    if (QDir::isAbsolutePath(dir))
      result << dir;
  return result;
}

// "InstallDir" from the first key file that can be read, the user's before the machine's;
// empty when there is none or it lacks the value.
QString ReadInstallDir(const QString& ATitle)
{
  QStringList configDirs = XdgConfigDirs();
  const QString userDir = XdgBaseDir("XDG_CONFIG_HOME", ".config");
  if (!userDir.isEmpty())
    configDirs.prepend(userDir);
  for (const QString& dir : configDirs) {
    const QString fileName = dir + QStringLiteral("/Fernhollow/") + ATitle + QStringLiteral(".conf");
    if (!FileExists(fileName))
      continue;
    try {
      TTextFileReader reader(fileName);
      while (!reader.EndOfFile()) {
        QString key, value;
        if (SplitSetupLine(reader.ReadLine(), key, value) &&
            key.compare(QLatin1String("InstallDir"), Qt::CaseInsensitive) == 0)
          return TrimBlanks(value);
      }
      // The first readable file ends the search even without the key: a later folder is not tried.
      return QString();
    } catch (const EInOutError&) {
      // Unreadable: as a key that cannot be opened, so the next place is tried.
    }
  }
  return QString();
}

// access() also answers for a read-only file system, which the permission bits do not show.
bool FolderWritable(const QString& AFolder)
{
  // The path is encoded with the local file name encoding before the system call.
  return ::access(QFile::encodeName(AFolder).constData(), W_OK) == 0;
}

QString SameFolderForm(const QString& AFolder)
{
  // Case-folded and cleaned, so "/Opt/App/" and "/opt/app" are the same folder here.
  return QDir::cleanPath(ExpandEnvironmentStrings(AFolder)).toLower();
}

TDayNumberClock& dayNumberClock()
{
  // Function-local statics are built on first use, so a hook may be set before or after any other
  // static setup.
  static TDayNumberClock clock;
  return clock;
}

TShellOpenFunction& shellOpenFunction()
{
  static TShellOpenFunction function;
  return function;
}

TSetup* installedSetup = nullptr; // main thread only

// Day 0 is 1899-12-30, so 1899-12-31 is day 1 and 1900-01-01 is day 2.
const QDate dayNumberEpoch(1899, 12, 30);

} // namespace

// --- Items ----------------------------------------------------------------------------------

bool TSetupString::SetValueStr(const QString& AStr)
{
  *FDataPtr = AStr;
  // Any text is accepted, blanks included.
  return true;
}

QString TSetupString::GetValueStr()
{
  return *FDataPtr;
}

TSetupNumber::TSetupNumber(const QString& AName, uint8_t AGroup, int64_t AMin, int64_t AMax, int64_t ATypeMin,
                           int64_t ATypeMax)
  : TSetupItem(AName, AGroup), FMin(AMin), FMax(AMax)
{
  // The constructor refuses a range that is inverted or wider than the target type, so SetValueStr
  // can store any number that passes its own range check without truncation.
  if (AMin > AMax || AMin < ATypeMin || AMax > ATypeMax)
    throw EBug(QStringLiteral("Setup item %1: range %2..%3 does not fit its type").arg(AName).arg(AMin).arg(AMax));
}

bool TSetupNumber::SetValueStr(const QString& AStr)
{
  int64_t number = 0;
  // For a byte with the range 1..99, " 42 " stores 42, while "100" or "4x" returns false and
  // leaves the variable as it was.
  if (!StrToInt64Strict(TrimBlanks(AStr), number) || number < FMin || number > FMax)
    return false;
  SetNumber(number);
  return true;
}

TSetupInt64::TSetupInt64(const QString& AName, uint8_t AGroup, int64_t* ADataPtr, int64_t AMin, int64_t AMax)
  : TSetupNumber(AName, AGroup, AMin, AMax, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()),
    FDataPtr(ADataPtr)
{
}

TSetupInteger::TSetupInteger(const QString& AName, uint8_t AGroup, int32_t* ADataPtr, int64_t AMin, int64_t AMax)
  : TSetupNumber(AName, AGroup, AMin, AMax, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()),
    FDataPtr(ADataPtr)
{
}

TSetupLongWord::TSetupLongWord(const QString& AName, uint8_t AGroup, uint32_t* ADataPtr, int64_t AMin, int64_t AMax)
  : TSetupNumber(AName, AGroup, AMin, AMax, 0, std::numeric_limits<uint32_t>::max()), FDataPtr(ADataPtr)
{
}

TSetupWord::TSetupWord(const QString& AName, uint8_t AGroup, uint16_t* ADataPtr, int64_t AMin, int64_t AMax)
  : TSetupNumber(AName, AGroup, AMin, AMax, 0, std::numeric_limits<uint16_t>::max()), FDataPtr(ADataPtr)
{
}

TSetupByte::TSetupByte(const QString& AName, uint8_t AGroup, uint8_t* ADataPtr, int64_t AMin, int64_t AMax)
  : TSetupNumber(AName, AGroup, AMin, AMax, 0, std::numeric_limits<uint8_t>::max()), FDataPtr(ADataPtr)
{
}

// No data pointer is stored, for subclasses such as TSetupBoolean that keep their own.
TSetupByte::TSetupByte(const QString& AName, uint8_t AGroup, int64_t AMin, int64_t AMax)
  : TSetupNumber(AName, AGroup, AMin, AMax, 0, std::numeric_limits<uint8_t>::max())
{
}

// The range 0..1 means only "0" and "1" pass the number check.
TSetupBoolean::TSetupBoolean(const QString& AName, uint8_t AGroup, bool* ADataPtr)
  : TSetupByte(AName, AGroup, int64_t{0}, int64_t{1}), FBooleanPtr(ADataPtr)
{
}

bool TSetupColor::SetValueStr(const QString& AStr)
{
  const QString digits = TrimLeftBlanks(AStr);
  // At most 16 hex digits fit in 64 bits, so the loop cannot overflow, and the check after it then
  // limits the value to 32 bits. Only leading blanks are trimmed, so a trailing blank is rejected.
  if (digits.isEmpty() || digits.size() > 16)
    return false;
  uint64_t value = 0;
  for (const QChar c : digits) {
    const char16_t u = c.unicode();
    unsigned digit = 0;
    if (u >= u'0' && u <= u'9')
      digit = u - u'0';
    else if (u >= u'a' && u <= u'f')
      digit = u - u'a' + 10;
    else if (u >= u'A' && u <= u'F')
      digit = u - u'A' + 10;
    else
      return false;
    value = value * 16 + digit;
  }
  // "1FFFFFFFF" has nine digits and is rejected here.
  if (value > std::numeric_limits<uint32_t>::max())
    return false;
  *FDataPtr = static_cast<uint32_t>(value);
  return true;
}

QString TSetupColor::GetValueStr()
{
  // Eight uppercase digits with zero padding: 255 is written as "000000FF".
  return QStringLiteral("%1").arg(*FDataPtr, 8, 16, QLatin1Char('0')).toUpper();
}

bool TSetupPoint::SetValueStr(const QString& AStr)
{
  // The text is split at the first comma: " 10 , -20 " gives (10, -20), and "1,2,3" fails because
  // "2,3" is not a number.
  const qsizetype comma = AStr.indexOf(QLatin1Char(','));
  if (comma < 0)
    return false;
  int32_t x = 0;
  int32_t y = 0;
  if (!StrToInt32Trimmed(AStr.left(comma), x) || !StrToInt32Trimmed(AStr.mid(comma + 1), y))
    return false;
  *FDataPtr = QPoint(x, y);
  return true;
}

QString TSetupPoint::GetValueStr()
{
  return QString::number(FDataPtr->x()) + QLatin1Char(',') + QString::number(FDataPtr->y());
}

TSetupBooleanArray::TSetupBooleanArray(const QString& AName, uint8_t AGroup, std::span<bool> AData)
  : TSetupItem(AName, AGroup), FDataPtr(AData.data()), FHigh(static_cast<int>(AData.size()) - 1)
{
  if (AData.empty())
    throw EBug(QStringLiteral("Setup item %1 has no elements").arg(AName));
}

bool TSetupBooleanArray::SetValueStr(const QString& AStr)
{
  qsizetype pos = 0;
  for (int i = 0; i <= FHigh; ++i) {
    if (i > 0) {
      if (pos >= AStr.size() || AStr[pos] != u',')
        return false;
      ++pos;
    }
    if (pos >= AStr.size() || (AStr[pos] != u'0' && AStr[pos] != u'1'))
      return false;
    FDataPtr[i] = AStr[pos] == u'1';
    ++pos;
  }
  for (; pos < AStr.size(); ++pos)
    if (!IsBlank(AStr[pos]))
      return false;
  return true;
}

QString TSetupBooleanArray::GetValueStr()
{
  QString result;
  // n digits plus n - 1 commas fit into 2 * n characters.
  result.reserve(2 * (FHigh + 1));
  for (int i = 0; i <= FHigh; ++i) {
    if (i > 0)
      result += QLatin1Char(',');
    result += FDataPtr[i] ? QLatin1Char('1') : QLatin1Char('0');
  }
  return result;
}

TSetupVersion::TSetupVersion(const QString& AName, uint8_t AGroup, TSetup* ASetup)
  : TSetupString(AName, AGroup, &FOpenedStr), FSetup(ASetup)
{
}

bool TSetupVersion::SetValueStr(const QString& AStr)
{
  FOpenedStr = TrimBlanks(AStr);
  try {
    // A version that cannot be parsed counts as version 0 and rejects the line.
    FOpenedVersion = StrToVersion(FOpenedStr);
  } catch (const EConvertError&) {
    FOpenedVersion = 0;
    return false;
  }
  if (FOpenedVersion == FSetup->FBareProductVersion)
    FSetup->FBareProductVersionChanged = false;
  else
    FSetup->ShowInfo(QStringLiteral("Setup file version (") + VersionToStr(FOpenedVersion) +
                     QStringLiteral(") does not match program version (") + FSetup->BareProductVersionStr() +
                     QStringLiteral(").\r(This is normal if you have just installed a new program version.)"));
  return true;
}

QString TSetupVersion::GetValueStr()
{
  // Always the running program's version, whatever was read.
  return FSetup->BareProductVersionStr();
}

bool TSetupSetupFileName::SetValueStr(const QString& AStr)
{
  // Marks that a setup file name came from a file; ReadMainSetupFile uses Opened() for this.
  FOpened = true;
  return TSetupString::SetValueStr(AStr);
}

bool TSetupStringInUsedStringList::SetValueStr(const QString& AStr)
{
  // Slot FIndex is kept at its place in the list: with FIndex 3 and one string present, two empty
  // strings are appended before AStr lands at index 3.
  if (FIndex < FStrings->size()) {
    FStrings->replace(FIndex, AStr);
  } else {
    while (FStrings->size() < FIndex)
      FStrings->append(QString());
    FStrings->append(AStr);
  }
  return true;
}

QString TSetupStringInUsedStringList::GetValueStr()
{
  // Reading a missing slot also grows the list, so the slot is always valid.
  while (FStrings->size() <= FIndex)
    FStrings->append(QString());
  return FStrings->at(FIndex);
}

// --- Identity, clock, shell -----------------------------------------------------------------

TSetupIdentity TSetupIdentity::FromBuild()
{
  TSetupIdentity identity;
  identity.ApplicationTitle = QCoreApplication::applicationName();
  if (identity.ApplicationTitle.isEmpty())
    identity.ApplicationTitle = QStringLiteral("Kelvaro");
  // The numbers as the build wrote them, so that one the version text cannot carry fails.
  identity.ProductVersion = QString::fromLatin1(KELVARO_STRINGIZE(KELVARO_VERSION_MAJOR) "." KELVARO_STRINGIZE(
    KELVARO_VERSION_MINOR) "." KELVARO_STRINGIZE(KELVARO_VERSION_PATCH));
  identity.OriginalFilename = QStringLiteral(KELVARO_ORIGINAL_FILENAME);
  if (QCoreApplication::instance())
    identity.ApplicationFile = QCoreApplication::applicationFilePath();
  return identity;
}

int64_t DateToDayNumber(const QDate& ADate)
{
  return dayNumberEpoch.daysTo(ADate);
}

QDate DayNumberToDate(int64_t ADayNumber)
{
  // Far beyond any calendar QDate can show; keeps the addition below from overflowing.
  constexpr int64_t limit = int64_t(1) << 40;
  if (ADayNumber < -limit || ADayNumber > limit)
    return QDate();
  return dayNumberEpoch.addDays(ADayNumber);
}

int64_t TodayDayNumber()
{
  const TDayNumberClock& clock = dayNumberClock();
  // A set clock replaces the system date, for example to test the update schedule.
  return clock ? clock() : DateToDayNumber(QDate::currentDate());
}

TDayNumberClock SetDayNumberClock(TDayNumberClock AClock)
{
  // The previous clock is returned, so a caller can put it back.
  return std::exchange(dayNumberClock(), std::move(AClock));
}

TShellOpenFunction SetShellOpenFunction(TShellOpenFunction AFunction)
{
  return std::exchange(shellOpenFunction(), std::move(AFunction));
}

TShellOpenResult ShellOpenWith(const QString& AFile, const QString& AParameters, const QString& ADirectory)
{
  const TShellOpenFunction& function = shellOpenFunction();
  if (!function)
    return {false, 31};
  return function(AFile, AParameters, ADirectory);
}

QString ShellOpenErrorText(int AErrorCode)
{
  switch (AErrorCode) {
  case 2: return QStringLiteral("File not found");
  case 3: return QStringLiteral("Path not found");
  case 5: return QStringLiteral("Access denied");
  case 8: return QStringLiteral("Out of memory");
  case 26: return QStringLiteral("Sharing violation");
  case 27: return QStringLiteral("Incomplete or invalid file name association");
  case 28: return QStringLiteral("DDE time-out");
  case 29: return QStringLiteral("DDE failure");
  case 30: return QStringLiteral("DDE busy");
  case 31: return QStringLiteral("No application associated with the given file name extension");
  case 32: return QStringLiteral("DLL not found");
  // An unknown code gives an empty text; ShellOpenFile then shows the number instead.
  default: return QString();
  }
}

QString FernhollowUrl()
{
  // Tests point the program at a web server of their own.
  QString url = qEnvironmentVariable("KELVARO_SITE_URL");
  if (url.isEmpty())
    return QStringLiteral("https://fernhollow.example/");
  if (!url.endsWith(QLatin1Char('/')))
    url += QLatin1Char('/');
  return url;
}

// --- TSetup ---------------------------------------------------------------------------------

TSetup::TSetup(const TSetupIdentity& AIdentity) : TObjectList<TSetupItem>(128, 128)
{
  const QFileInfo programFile(AIdentity.ApplicationFile);
  FApplicationFileDateTimeStr = !AIdentity.ApplicationFile.isEmpty() && programFile.exists()
                                  ? QLocale().toString(programFile.lastModified(), QLocale::ShortFormat)
                                  : QStringLiteral("???");
  FApplicationTitle = AIdentity.ApplicationTitle;
  FOriginalFilename = AIdentity.OriginalFilename;
  if (!AIdentity.ProductVersion.isEmpty()) {
    bool valid = false;
    // The version text must come back unchanged from VersionToStr, so a form that parses but
    // formats differently is rejected like a form that does not parse.
    try {
      FBareProductVersion = StrToVersion(AIdentity.ProductVersion);
      valid = VersionToStr(FBareProductVersion) == AIdentity.ProductVersion;
    } catch (const EConvertError&) {
    }
    if (!valid)
      throw EError(QStringLiteral("Invalid ProductVersion"));
  }
  if (QCoreApplication::instance())
    FArguments = QCoreApplication::arguments();
}

TSetup::~TSetup()
{
  // Exceptions must not leave a destructor: standard exceptions go to the application handler, and
  // any other kind is dropped.
  try {
    SaveOnDestroy();
  } catch (const std::exception& e) {
    ApplicationHandleException(e);
  } catch (...) {
  }
  // Setup() then throws EBug instead of returning a destroyed object.
  if (installedSetup == this)
    installedSetup = nullptr;
}

void TSetup::FindApplicationDataDir()
{
  // Runs once; Install calls it, and later calls keep the first result.
  if (FApplicationDataDirFound)
    return;
  FApplicationDataDirFound = true;

  // The program folder is the default, kept when the program is not installed and its folder can
  // be written.
  FApplicationDataDir = ProgramDir();
  const QString installDir = ReadInstallDir(FApplicationTitle);
  const bool installed = !installDir.isEmpty() && SameFolderForm(installDir) == SameFolderForm(ProgramDir());
  // A program folder the user cannot write (installed without its key file, or read-only)
  // would lose every setup file at exit: the user's folder takes them instead.
  const bool unwritable = !installed && !ProgramDir().isEmpty() && !FolderWritable(ProgramDir());
  if (installed || unwritable) {
    // UseLocalAppData chooses the XDG data folder; otherwise, or when that folder is empty, the
    // config folder is used.
    QString base = UseLocalAppData() ? XdgBaseDir("XDG_DATA_HOME", ".local/share") : QString();
    if (base.isEmpty())
      base = XdgBaseDir("XDG_CONFIG_HOME", ".config");
    if (!base.isEmpty()) {
      const QString folder = base + QStringLiteral("/Fernhollow/") + FApplicationTitle;
      // If the folder cannot be made, the files stay in the program folder and no warning about it
      // follows.
      if (QDir().mkpath(folder)) {
        FApplicationDataDir = folder + QLatin1Char('/');
        FProgramDirUnwritable = unwritable;
      }
    }
  }
  // All three names depend on the folder chosen, so they are set only here.
  FIniFileName = FApplicationDataDir + ProgramBaseName() + QStringLiteral(".ini");
  FMruFileName = FApplicationDataDir + ProgramBaseName() + QStringLiteral(".mru");
  FSetupFileName = DefaultSetupFileName();
}

QString TSetup::DefaultSetupFileName() const
{
  return FApplicationDataDir + ProgramBaseName() + QStringLiteral(".stp");
}

void TSetup::AddItems()
{
  // Items are saved in the order they are added, so "Version" follows the header line, where
  // OpenSetupFile expects it.
  FSetupIniFileVersion = AddNew<TSetupVersion>(QStringLiteral("Version"), SetupGroupVersion, this);
  FSetupSetupFileName = AddNew<TSetupSetupFileName>(QStringLiteral("SetupFile"), SetupGroupProgram, &FSetupFileName);
  // Adds "SetupFile1" to "SetupFileN", one item per slot of the list.
  AddUsedStrings(QStringLiteral("SetupFile"), &FSetupFileNames);
  AddNew<TSetupBoolean>(QStringLiteral("AutoSaveSetup"), SetupGroupProgram, &FAutoSaveSetup);
  AddNew<TSetupBoolean>(QStringLiteral("UpdateAutoCheck"), SetupGroupProgram, &FUpdateAutoCheck);
  AddNew<TSetupByte>(QStringLiteral("UpdateFrequency"), SetupGroupProgram, &FUpdateFrequency, 1, 99);
  AddNew<TSetupByte>(QStringLiteral("UpdateMinDevelopmentStage"), SetupGroupProgram, &FUpdateMinDevelopmentStage,
                     dsRelease, dsAlpha);
  AddNew<TSetupInt64>(QStringLiteral("UpdateLastCheck"), SetupGroupProgram, &FUpdateLastCheck, -1,
                      std::numeric_limits<int64_t>::max());
}

void TSetup::Install()
{
  // The folder must be known before any file name is used.
  FindApplicationDataDir();
  if (FProgramDirUnwritable)
    ShowWarning(QStringLiteral("Cannot write to the program folder ") + ProgramDir() + QLatin1Char('\r') +
                FApplicationTitle + QStringLiteral(" keeps its setup files in ") + FApplicationDataDir);
  AddItems();
  try {
    ReadMainSetupFile();
    if (FileExists(FMruFileName)) {
      try {
        OpenSetupFile(FMruFileName, ReopenFileReadGroups);
      } catch (const EBug&) {
        throw;
      } catch (const Exception& e) {
        // Not a reason to stop the program: the lists start empty and the file is rewritten.
        ShowError(FMruFileName + QLatin1Char('\r') + ExceptionMessage(e));
      }
    }
    for (qsizetype i = 1; i + 1 < FArguments.size(); ++i)
      if (FArguments[i].toLower() == QLatin1String("/s"))
        FSetupFileName = FArguments[i + 1];
    if (FileExists(FSetupFileName)) {
      try {
        OpenSetupFile(FSetupFileName, SetupFileReadGroups);
        FStpFileOpened = true;
        // A setup file that was read goes into its reopen list.
        FSetupFileNames.UseStr(FSetupFileName, false);
      } catch (const EBug&) {
        throw;
      } catch (const Exception& e) {
        // Not this program's setup file, or one it cannot read: go on with the defaults, never write over it, and
        // let the main setup file point at the default setup file again.
        ShowError(FSetupFileName + QLatin1Char('\r') + ExceptionMessage(e) + QLatin1Char('\r') +
                  FApplicationTitle + QStringLiteral(" will use its default setup."));
        FSetupFileName = DefaultSetupFileName();
        // sfaodNothing makes SaveOnDestroy leave the setup file alone.
        FSetupFileActionOnDestroy = sfaodNothing;
      }
    }
  } catch (...) {
    // The current setup file was not (completely) read: saving the defaults over it at the
    // end of this failed start would lose the user's setup.
    FSetupFileActionOnDestroy = sfaodNothing;
    throw;
  }
}

void TSetup::ReadMainSetupFile()
{
  QString fileName = FIniFileName;
  // An older main setup file next to the program is moved into the data folder; if it cannot be
  // moved, it is read where it is.
  if (!FileExists(fileName)) {
    // Before installation the main setup file lived next to the program.
    const QString oldName = ProgramDir() + ProgramBaseName() + QStringLiteral(".ini");
    if (!FileExists(oldName)) {
      ShowInfo(QStringLiteral("Apparently this program has not been run before,\rbecause it cannot find its main "
                              "setup file.\r\rThe program will use its default setup."));
      return;
    }
    if (!QFile::rename(oldName, fileName)) {
      ShowWarning(QStringLiteral("Cannot rename ") + oldName + QStringLiteral(" to ") + fileName);
      fileName = oldName;
    }
  }

  TTextFileReader reader(fileName);
  if (reader.EndOfFile()) {
    ShowError(QStringLiteral("Empty main setup file.\r") + FApplicationTitle + QStringLiteral(" will use its default setup."));
    return;
  }
  const QString header = TrimBlanks(reader.ReadLine()).toLower();
  // Either the file header or "[<program base name>]" is accepted, in any case.
  if (header != FileHeader().toLower() &&
      header != (QLatin1Char('[') + ProgramBaseName() + QLatin1Char(']')).toLower()) {
    ShowError(QStringLiteral("Main setup file has invalid header.\r") + FApplicationTitle +
              QStringLiteral(" will use its default setup."));
    return;
  }
  while (!reader.EndOfFile()) {
    const QString line = reader.ReadLine();
    // Lines of another program version may name keys this one no longer has.
    if (ApplyLine(line, nullptr) == TLineResult::Rejected && !FBareProductVersionChanged)
      ShowError(QStringLiteral("Incorrect item in main setup file:\r") + line);
  }
  FIniFileOpened = true;
  // When no SetupFile line was read, the setup file also counts as opened.
  if (!FSetupSetupFileName || !FSetupSetupFileName->Opened())
    FStpFileOpened = true;
}

TSetup::TLineResult TSetup::ApplyLine(const QString& ALine, const TSetupGroupSet* AGroups)
{
  QString key, value;
  if (!SplitSetupLine(ALine, key, value))
    return TLineResult::Blank;
  // The first item whose name matches in any case wins. A null group set allows every group; a
  // name whose item is outside AGroups counts as unknown and is rejected.
  for (const auto& item : *this)
    if ((!AGroups || AGroups->Contains(item->Group())) && key.compare(item->Name(), Qt::CaseInsensitive) == 0)
      return item->SetValueStr(value) ? TLineResult::Taken : TLineResult::Rejected;
  return TLineResult::Rejected;
}

void TSetup::OpenSetupFile(const QString& AFileName, const TSetupGroupSet& AGroups)
{
  TTextFileReader reader(AFileName);
  // A wrong header throws, so Install can report it and keep the defaults.
  if (TrimBlanks(reader.ReadLine()).toLower() != FileHeader().toLower())
    throw EError(QStringLiteral("File has invalid header"));
  const QString versionLine = reader.ReadLine();
  QString key, value;
  // The second line is only checked for being a version line and is not applied to any item; a
  // wrong one is reported, and reading goes on.
  if (!SplitSetupLine(versionLine, key, value) || key.toLower() != QLatin1String("version"))
    ShowError(QStringLiteral("Version expected in file:\r") + versionLine);
  while (!reader.EndOfFile()) {
    const QString line = reader.ReadLine();
    if (ApplyLine(line, &AGroups) == TLineResult::Rejected)
      ShowError(QStringLiteral("Incorrect item in file:\r") + line);
  }
}

void TSetup::SaveSetupFile(const QString& AFileName, const TSetupGroupSet& AGroups)
{
  TTextFileWriter writer(AFileName, true, eolDos);
  writer.WriteLine(FileHeader());
  for (const auto& item : *this) {
    if (!AGroups.Contains(item->Group()))
      continue;
    // The format has no escaping: a line break would split the entry, and the next start
    // would read its tail as an item of its own. Such a value is left out.
    const QString value = item->GetValueStr();
    if (!value.contains(QLatin1Char('\r')) && !value.contains(QLatin1Char('\n')))
      writer.WriteLine(item->Name() + QLatin1Char('=') + value);
  }
  writer.Close();
}

void TSetup::AddUsedStrings(const QString& APrefix, TUsedStringList* AStrings)
{
  for (int i = 0; i < AStrings->MaxCount(); ++i)
    AddNew<TSetupStringInUsedStringList>(APrefix + QString::number(i + 1), AStrings, i);
}

void TSetup::SaveOnDestroy()
{
  // Runs once, however often it is called; the destructor calls it too.
  if (FSavedOnDestroy)
    return;
  FSavedOnDestroy = true;
  try {
    switch (FSetupFileActionOnDestroy) {
    case sfaodSave:
      // With auto-save off or no name, the setup file is not written, but the reopen-list and main
      // setup files still are.
      if (FAutoSaveSetup && !FSetupFileName.isEmpty()) {
        SaveSetupFile(FSetupFileName, SetupFileWriteGroups);
        FSetupFileNames.UseStr(FSetupFileName, false);
      }
      break;
    case sfaodDefault:
      // The next start finds no setup file and so uses the defaults.
      FSetupFileName = DefaultSetupFileName();
      QFile::remove(FSetupFileName);
      break;
    case sfaodNothing:
      break;
    }
    if (!FMruFileName.isEmpty())
      SaveSetupFile(FMruFileName, ReopenFileWriteGroups);
    if (!FIniFileName.isEmpty())
      SaveSetupFile(FIniFileName, MainSetupFileWriteGroups);
  } catch (const EInOutError&) {
    // A full disk or a read-only folder at exit: nothing left to tell the user with.
  }
}

TVersion TSetup::IniFileVersion() const
{
  // 0 until AddItems has made the version item.
  return FSetupIniFileVersion ? FSetupIniFileVersion->OpenedVersion() : 0;
}

void TSetup::ShowError(const QString& AStr) const
{
  UserDialogs().ShowError(AStr);
}

void TSetup::ShowInfo(const QString& AStr) const
{
  UserDialogs().ShowInfo(AStr);
}

void TSetup::ShowWarning(const QString& AStr) const
{
  UserDialogs().ShowWarning(AStr);
}

void TSetup::ShellOpenFile(const QString& AFileName, const QString& AParameters) const
{
  // The file's own folder becomes the working folder of the program that opens it.
  const TShellOpenResult result = ShellOpenWith(AFileName, AParameters, FolderOf(AFileName));
  if (result.Success)
    return;
  const QString reason = ShellOpenErrorText(result.ErrorCode);
  ShowError(QStringLiteral("Cannot open ") + AFileName + QLatin1Char('\r') +
            (reason.isEmpty() ? QStringLiteral("Error ") + QString::number(result.ErrorCode) : reason));
}

void TSetup::ShellOpenStr_ShowError(const QString& AStr) const
{
  if (!ShellOpenWith(AStr, QString(), QString()).Success)
    ShowError(QStringLiteral("Cannot open \"") + AStr + QLatin1Char('"'));
}

void TSetup::OpenFernhollowUrl() const
{
  ShellOpenStr_ShowError(FernhollowUrl());
}

void TSetup::OpenDonateUrl() const
{
  ShellOpenStr_ShowError(FernhollowUrl() + QStringLiteral("donate"));
}

void TSetup::StartupUpdateCheck()
{
  // Without a main setup file read, this counts as a first run, and the user is asked through the
  // dialog instead.
  if (!FIniFileOpened) {
    ShowUpdateDialog();
    return;
  }
  if (!FUpdateAutoCheck)
    return;
  const int64_t today = TodayDayNumber();
  // With a frequency of 7 and the last check on day 45000, a check runs from day 45007 on, but not
  // on day 45006. A day number below 0 never runs one.
  if (today >= 0 && today - FUpdateFrequency >= FUpdateLastCheck)
    RunSilentUpdateCheck();
}

TSetup& Setup()
{
  // Calling this before SetSetup, or after the installed setup is destroyed, is a program error.
  if (!installedSetup)
    throw EBug(QStringLiteral("No setup"));
  return *installedSetup;
}

TSetup* SetSetup(TSetup* ASetup)
{
  // Returns the setup it replaces, so the caller can put that one back.
  return std::exchange(installedSetup, ASetup);
}

} // namespace kelvaro
