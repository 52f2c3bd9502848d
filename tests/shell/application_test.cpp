/*
 * Checks that TApplication passes exceptions thrown from timers, queued calls and signal handlers
 * to the installed handler as ExceptionMessage texts, and that the event loop keeps running
 * afterwards, even when the handler itself throws.
 */
#include "shell/application.h"
#include "shell/errors.h"

#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace kelvaro;

namespace {

TApplication& App()
{
  // Relies on the test program's main having created a TApplication, because the cast is
  // unchecked.
  return *static_cast<TApplication*>(QCoreApplication::instance());
}

// Collects each reported message while the object lives. The destructor removes the handler so
// later tests are unaffected.
struct CaughtExceptions {
  QStringList Messages;
  CaughtExceptions()
  {
    App().SetExceptionHandler([this](const std::exception& e) { Messages << ExceptionMessage(e); });
  }
  ~CaughtExceptions() { App().SetExceptionHandler(nullptr); }
};

} // namespace

TEST(Application, TitleIsKelvaro)
{
  EXPECT_EQ(App().applicationName(), QStringLiteral("Kelvaro"));
}

TEST(Application, ExceptionsFromTimersAndQueuedCallsReachTheHandler)
{
  CaughtExceptions caught;
  QTimer::singleShot(0, [] { throw EError(QStringLiteral("from a timer")); });
  QMetaObject::invokeMethod(&App(), [] { throw EBug(QStringLiteral("from a queued call")); }, Qt::QueuedConnection);
  // A thrown non-std value still reaches the handler and is reported as an unknown bug.
  QMetaObject::invokeMethod(&App(), [] { throw 42; }, Qt::QueuedConnection);
  bool stillRunning = false;
  // This call is queued after the throwing calls, so its running shows the event loop went on.
  // Messages arrive in posting order.
  QMetaObject::invokeMethod(&App(), [&] { stillRunning = true; }, Qt::QueuedConnection);
  QTest::qWait(50);
  EXPECT_TRUE(stillRunning);
  EXPECT_EQ(caught.Messages, (QStringList{QStringLiteral("Error: from a timer"), QStringLiteral("Bug: from a queued call"),
                                          QStringLiteral("Bug: Unknown exception")}));
}

TEST(Application, ExceptionFromAnEventHandlerReachesTheHandler)
{
  CaughtExceptions caught;
  QPushButton button;
  QObject::connect(&button, &QPushButton::clicked, [] { throw EError(QStringLiteral("clicked")); });
  button.show();
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(caught.Messages, QStringList{QStringLiteral("Error: clicked")});
}

TEST(Application, AThrowingHandlerDoesNotEndTheProgram)
{
  App().SetExceptionHandler([](const std::exception&) { throw std::runtime_error("handler failed"); });
  QTimer::singleShot(0, [] { throw EError(QStringLiteral("x")); });
  bool nextEventRan = false;
  QTimer::singleShot(1, [&] { nextEventRan = true; });
  QTest::qWait(30);
  // The reset keeps the throwing handler from reaching later tests.
  App().SetExceptionHandler(nullptr);
  EXPECT_TRUE(nextEventRan);
}
