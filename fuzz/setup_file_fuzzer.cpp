// Setup files are edited by hand and copied between machines: any content, read as the main
// setup file or as a setup file, must give values or the documented messages, never a crash.
// Whatever was read must write a file that reads back without a message and writes again
// byte for byte the same.
//
// The first byte chooses: bit 0 puts a valid header and version line in front of the rest,
// so that the fuzzer reaches the item parsers without having to find the header first.

#include "shell/program_identity.h"
#include "shell/setup.h"
#include "shell/user_dialogs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace kelvaro;

namespace {

class TCountingDialogs : public TUserDialogs {
public:
  void ShowError(const QString&) override { ++Shown; }
  void ShowInfo(const QString&) override { ++Shown; }
  void ShowWarning(const QString&) override { ++Shown; }
  TQuestionAnswer AskQuestion(const QString&, bool, bool, int) override { std::abort(); } // reading never asks

  int Shown = 0;
};

TSetupIdentity FuzzIdentity()
{
  TSetupIdentity identity;
  identity.ApplicationTitle = QStringLiteral("Kelvaro");
  identity.ProductVersion = QStringLiteral("1.2.3");
  identity.OriginalFilename = QStringLiteral("kelvaro");
  return identity;
}

// An item of every kind.
class TFuzzSetup : public TSetup {
public:
  TFuzzSetup() : TSetup(FuzzIdentity()) {}
  ~TFuzzSetup() override
  {
    SetSetupFileActionOnDestroy(sfaodNothing);
    try {
      SaveOnDestroy();
    } catch (...) {
      std::abort();
    }
  }

  void AddItems() override
  {
    TSetup::AddItems();
    AddNew<TSetupString>(QStringLiteral("Name"), SetupGroupOptions, &FName);
    AddNew<TSetupInteger>(QStringLiteral("Count"), SetupGroupOptions, &FCount, -1000, 1000);
    AddNew<TSetupLongWord>(QStringLiteral("Capacity"), SetupGroupOptions, &FCapacity);
    AddNew<TSetupWord>(QStringLiteral("Interval"), SetupGroupOptions, &FInterval, 10, 1000);
    AddNew<TSetupBoolean>(QStringLiteral("Flag"), SetupGroupOptions, &FFlag);
    AddNew<TSetupColor>(QStringLiteral("Color"), SetupGroupOptions, &FColor);
    AddNew<TSetupPoint>(QStringLiteral("WindowPosition"), SetupGroupWindows, &FPosition);
    AddNew<TSetupBooleanArray>(QStringLiteral("Visible"), SetupGroupOptions, FVisible);
    AddNew<TSetupByte>(QStringLiteral("Layout"), 5, &FLayout, 0, 2);
    AddUsedStrings(QStringLiteral("DesktopFile"), &FDesktopFiles);
  }

private:
  QString FName;
  int32_t FCount = 0;
  uint32_t FCapacity = 0;
  uint16_t FInterval = 100;
  bool FFlag = false;
  uint32_t FColor = 0;
  QPoint FPosition;
  std::array<bool, 8> FVisible{};
  uint8_t FLayout = 0;
  TUsedStringList FDesktopFiles{3};
};

void WriteFile(const QString& AFileName, const QByteArray& ABytes)
{
  QFile file(AFileName);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(ABytes) != ABytes.size())
    std::abort(); // the fuzzer's own folder failed; nothing to learn from this input
}

QByteArray ReadFile(const QString& AFileName)
{
  QFile file(AFileName);
  if (!file.open(QIODevice::ReadOnly))
    std::abort();
  return file.readAll();
}

QTemporaryDir& Folder()
{
  // Every run writes several files through a synced temporary file: in memory where possible.
  static QTemporaryDir dir(QFile::exists(QStringLiteral("/dev/shm")) ? QStringLiteral("/dev/shm/kelvaro-setup-fuzz-XXXXXX")
                                                                     : QDir::tempPath() + QStringLiteral("/kelvaro-setup-fuzz-XXXXXX"));
  static const bool prepared = [] {
    // No key file anywhere: the data folder is the program folder, the temporary one.
    qputenv("HOME", dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_CONFIG_DIRS", (dir.path() + QStringLiteral("/machine")).toUtf8());
    SetProgramIdentity(dir.path() + QStringLiteral("/kelvaro"));
    return true;
  }();
  (void)prepared;
  return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
  if (ASize == 0)
    return 0;
  const QString dir = Folder().path() + QLatin1Char('/');
  TCountingDialogs dialogs;
  SetUserDialogs(&dialogs);

  QByteArray input(reinterpret_cast<const char*>(AData + 1), qsizetype(ASize - 1));
  if (AData[0] & 1)
    input.prepend("\xEF\xBB\xBF[Kelvaro]\r\nVersion=1.2.3\r\n");

  // As the main setup file: Install never fails on it.
  QFile::remove(dir + QStringLiteral("kelvaro.mru"));
  QFile::remove(dir + QStringLiteral("kelvaro.stp"));
  WriteFile(dir + QStringLiteral("kelvaro.ini"), input);
  {
    auto setup = TSetup::CreateSetup<TFuzzSetup>();
    setup->SetArguments({});
    try {
      setup->Install();
    } catch (...) {
      std::abort();
    }
  }

  // As a setup file of any group, then written and read back.
  const QString inName = dir + QStringLiteral("in.stp");
  const QString firstName = dir + QStringLiteral("first.stp");
  const QString secondName = dir + QStringLiteral("second.stp");
  WriteFile(inName, input);
  {
    auto setup = TSetup::CreateSetup<TFuzzSetup>();
    setup->AddItems();
    try {
      setup->OpenSetupFile(inName, TSetupGroupSet::All());
    } catch (const EError& e) {
      if (e.Message() != QLatin1String("Error: File has invalid header"))
        std::abort();
      SetUserDialogs(nullptr);
      return 0;
    }
    setup->SaveSetupFile(firstName, TSetupGroupSet::All());
  }
  const int shownBefore = dialogs.Shown;
  {
    auto setup = TSetup::CreateSetup<TFuzzSetup>();
    setup->AddItems();
    setup->OpenSetupFile(firstName, TSetupGroupSet::All());
    setup->SaveSetupFile(secondName, TSetupGroupSet::All());
  }
  if (dialogs.Shown != shownBefore || ReadFile(firstName) != ReadFile(secondName))
    std::abort();

  SetUserDialogs(nullptr);
  return 0;
}
