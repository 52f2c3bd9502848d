// The device tests need an application object: returned input buffers and output completions
// reach the main thread as posted events. One for the whole program, created before any test.

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <memory>

namespace {

class TCoreApplicationEnvironment : public ::testing::Environment {
public:
  void SetUp() override { FApplication = std::make_unique<QCoreApplication>(FArgc, FArgv); }
  void TearDown() override { FApplication.reset(); }

private:
  int FArgc = 1;
  char FName[24] = "kelvaro_midi_tests";
  char* FArgv[2] = {FName, nullptr};
  std::unique_ptr<QCoreApplication> FApplication;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new TCoreApplicationEnvironment);

} // namespace
