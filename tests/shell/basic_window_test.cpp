/*
 * Checks the shell window base: how TMyEvent's readers slice its single Info value, how
 * BroadcastToWindows visits parentless windows and reaches children only through each parent's
 * HandleBroadcast, that CanClose can veto close(), and the font and DPI scaling helpers,
 * ShowRestored and ShellOpen. TLoggingWindow writes each broadcast it receives into a shared
 * QStringList, so the order of visits can be compared directly. TUrlCatcher is registered as the
 * handler for http and https, so the addresses ShellOpen produces are collected in its list.
 */
#include "shell/basic_window.h"

#include <QDesktopServices>
#include <QLabel>
#include <QStatusBar>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <memory>

using namespace kelvaro;

namespace {

// Logs every broadcast it gets, then passes it on as the base does.
class TLoggingWindow : public TBasicWindow {
public:
  // ALog is held by reference, so the list must outlive the window. All windows in a test share
  // one log, so their entries interleave in visit order.
  TLoggingWindow(QStringList& ALog, const QString& AName, QWidget* AParent = nullptr)
    : TBasicWindow(AParent), FLog(ALog), FName(AName)
  {
  }

  void HandleBroadcast(const TMyEvent& AEvent) override
  {
    // An entry reads like "second.a:24:7": the window name, the event's Message, then InfoInteger,
    // which is the low 32 bits of Info read as signed.
    FLog << QStringLiteral("%1:%2:%3").arg(FName).arg(AEvent.Message).arg(AEvent.InfoInteger());
    // Calling the base is what passes the event on to this window's children. Without this call,
    // second.a.x in the broadcast test would never be logged.
    TBasicWindow::HandleBroadcast(AEvent);
  }

  // Stores who asked, then answers from FCanClose. The close test expects the window itself as
  // ASender when close() is called on it.
  bool CanClose(QObject* ASender) override
  {
    FCloseAskedBy = ASender;
    return FCanClose;
  }

  bool FCanClose = true;
  QObject* FCloseAskedBy = nullptr;

private:
  QStringList& FLog;
  QString FName;
};

} // namespace

// Info is 0x123456789ABCDEF0. The byte reader keeps 0xF0. The 16-bit readers keep 0xDEF0, which
// reads as 57072 unsigned or as 57072 - 65536 = -8464 signed. The 32-bit readers keep 0x9ABCDEF0
// as a negative int32.
TEST(MyEvent, EachReaderTakesTheLowBitsOfOneValue)
{
  TMyEvent event;
  event.Info = static_cast<intptr_t>(0x12345678'9ABCDEF0LL);
  EXPECT_EQ(event.InfoByte(), 0xF0);
  EXPECT_EQ(event.InfoWord(), 0xDEF0);
  EXPECT_EQ(event.InfoSmallInt(), int16_t(-8464)); // 0xDEF0
  EXPECT_EQ(event.InfoLongInt(), int32_t(0x9ABCDEF0u));
  EXPECT_EQ(event.InfoInteger(), event.InfoLongInt());
  EXPECT_TRUE(event.InfoBoolean());

  // InfoBoolean looks only at the low byte: 0x100 has a bit set, yet it reads as false.
  event.Info = 0x100; // low byte 0
  EXPECT_FALSE(event.InfoBoolean());
  // -1 has every bit set, so each unsigned reader gives its own maximum and each signed reader
  // gives -1.
  event.Info = -1;
  EXPECT_EQ(event.InfoByte(), 0xFF);
  EXPECT_EQ(event.InfoSmallInt(), -1);
  EXPECT_EQ(event.InfoWord(), 0xFFFF);

  int target = 0;
  // PtrInfo and InfoPtr carry a pointer through the integer Info and back to the same address.
  event.Info = TMyEvent::PtrInfo(&target);
  EXPECT_EQ(event.InfoPtr(), &target);
}

TEST(BasicWindow, BroadcastReachesParentlessWindowsLastCreatedFirstAndTheirChildren)
{
  QStringList log;
  auto first = std::make_unique<TLoggingWindow>(log, QStringLiteral("first"));
  auto second = std::make_unique<TLoggingWindow>(log, QStringLiteral("second"));
  auto gone = std::make_unique<TLoggingWindow>(log, QStringLiteral("gone"));
  // The creation order is first, second, gone, third, and the broadcast is expected to visit them
  // newest first.
  auto third = std::make_unique<TLoggingWindow>(log, QStringLiteral("third"));
  // Children: reached through their parent's HandleBroadcast only, last created first;
  // a child that is no TBasicWindow is skipped, a grandchild is reached through its parent.
  auto* childA = new TLoggingWindow(log, QStringLiteral("second.a"), second.get());
  new QLabel(second.get());
  new TLoggingWindow(log, QStringLiteral("second.b"), second.get());
  new TLoggingWindow(log, QStringLiteral("second.a.x"), childA);
  // Destroying gone before the broadcast shows that a deleted parentless window drops out of the
  // walk and is never logged.
  gone.reset();

  QObject sender;
  BroadcastToWindows(&sender, 24, 7);
  EXPECT_EQ(log, (QStringList{"third:24:7", "second:24:7", "second.b:24:7", "second.a:24:7", "second.a.x:24:7",
                              "first:24:7"}));

  // A window that loses its parent is reached directly; one that gains a parent is not.
  log.clear();
  // childA now leads the parentless windows, ahead of second and first, and takes its own child
  // second.a.x along. third is reached only as first's child, right after first logs.
  childA->setParent(nullptr);
  // A widget without a parent is no longer deleted by its former parent, so the unique_ptr takes
  // ownership here.
  std::unique_ptr<TLoggingWindow> ownedA(childA);
  // first now deletes third as a Qt child, so third's unique_ptr must give up ownership or third
  // would be deleted twice.
  TLoggingWindow* adopted = third.release();
  adopted->setParent(first.get());
  // There is no sender and no info argument, and the log shows 0 for the info.
  BroadcastToWindows(nullptr, 1);
  EXPECT_EQ(log, (QStringList{"second.a:1:0", "second.a.x:1:0", "second:1:0", "second.b:1:0", "first:1:0",
                              "third:1:0"}));
}

TEST(BasicWindow, HandlerMayDestroyAnotherWindowDuringTheBroadcast)
{
  QStringList log;
  auto victim = std::make_unique<TLoggingWindow>(log, QStringLiteral("victim"));
  // killer is created last, so it is visited first and destroys victim from inside its handler.
  // The walk must then skip victim instead of reaching it, which leaves the log empty.
  struct TKiller : TBasicWindow {
    std::unique_ptr<TLoggingWindow>* Victim;
    void HandleBroadcast(const TMyEvent&) override { Victim->reset(); }
  };
  auto killer = std::make_unique<TKiller>();
  killer->Victim = &victim;
  BroadcastToWindows(nullptr, 24);
  EXPECT_FALSE(victim);
  EXPECT_TRUE(log.isEmpty());
}

// close() asks CanClose first. A false answer keeps the window shown and makes close() return
// false.
TEST(BasicWindow, CanCloseDecidesWhetherTheWindowCloses)
{
  QStringList log;
  TLoggingWindow window(log, QStringLiteral("w"));
  window.show();
  window.FCanClose = false;
  EXPECT_FALSE(window.close());
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.FCloseAskedBy, &window);
  window.FCanClose = true;
  EXPECT_TRUE(window.close());
  EXPECT_FALSE(window.isVisible());
}

// With a 26-pixel font, each 13 units become one font height, so 130 gives ten heights and 0 stays
// 0. The ASSERT makes sure the scaling really enlarges, so an unscaled value cannot pass.
TEST(BasicWindow, ScalingByFontFollowsTheFontHeight)
{
  TBasicWindow window;
  QFont font = window.font();
  font.setPixelSize(26);
  window.setFont(font);
  const int height = QFontMetrics(window.font()).height();
  ASSERT_GT(height, 13);
  EXPECT_EQ(window.ScaleByFont(13), height);
  EXPECT_EQ(window.ScaleByFont(130), 10 * height);
  EXPECT_EQ(window.ScaleByFont(0), 0);

  // 130x65 becomes 10 and 5 font heights, the same rule as ScaleByFont applied to width and
  // height.
  window.resize(130, 65);
  window.ScaleFormSize();
  EXPECT_EQ(window.size(), QSize(10 * height, 5 * height));

  QStatusBar statusBar;
  auto* panelA = new QLabel(QStringLiteral("a"));
  auto* panelB = new QLabel(QStringLiteral("b"));
  auto* last = new QLabel(QStringLiteral("last"));
  for (QLabel* panel : {panelA, panelB, last})
    panel->setMinimumWidth(13);
  statusBar.addWidget(panelA);
  statusBar.addWidget(panelB);
  statusBar.addPermanentWidget(last);
  // Only the normal panels are widened to one font height. The permanent panel keeps its 13.
  window.ScaleStatusBarPanels(&statusBar);
  EXPECT_EQ(panelA->minimumWidth(), height);
  EXPECT_EQ(panelB->minimumWidth(), height);
  EXPECT_EQ(last->minimumWidth(), 13);
}

TEST(BasicWindow, ScaleByDpiIsAtLeastOne)
{
  // The expected value is the logical DPI times N/96, rounded. So 960 gives ten times the DPI, and
  // 0 is raised to 1.
  const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInch();
  EXPECT_EQ(ScaleByDpi(0), 1);
  EXPECT_EQ(ScaleByDpi(960), qRound(dpi * 10));
}

TEST(BasicWindow, ShowRestoredBringsBackAMinimisedWindow)
{
  TBasicWindow window;
  window.showMinimized();
  ASSERT_TRUE(window.isMinimized());
  ShowRestored(&window);
  EXPECT_FALSE(window.isMinimized());
  EXPECT_TRUE(window.isVisible());
}

namespace {

class TUrlCatcher : public QObject {
  Q_OBJECT
public:
  QList<QUrl> Urls;
public slots:
  void Open(const QUrl& AUrl) { Urls << AUrl; }
};

} // namespace

TEST(BasicWindow, ShellOpenHandsTheTextToTheDesktopAsAnAddress)
{
  TUrlCatcher catcher;
  QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "Open");
  QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "Open");
  EXPECT_TRUE(ShellOpen(QStringLiteral("https://example.org/kelvaro")));
  EXPECT_TRUE(ShellOpen(QStringLiteral("example.org")));
  // The handlers are removed again so they do not stay registered for the other tests in this run.
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
  EXPECT_EQ(catcher.Urls, (QList<QUrl>{QUrl(QStringLiteral("https://example.org/kelvaro")), QUrl(QStringLiteral("http://example.org"))}));
}

#include "basic_window_test.moc"
