/*
 * Checks that LoadKnobCursors turns the cursor resources into custom cursors 1 to 3, reports a
 * resource it cannot find through the scripted dialogs while still loading the rest, and that
 * AddKnobSetupItems adds two setup items which write into the global KnobSettings only when a
 * value is in range. Tests that change the global cursors or settings put the defaults back before
 * they end, so later tests see the same state.
 */
#include "controls/knob_settings.h"

#include "shell/setup.h"

#include "support/scripted_user_dialogs.h"

#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

using namespace kelvaro;

namespace {

// Turns the registered cursor into an image so that two cursors can be compared pixel by pixel.
QImage CursorImage(int ANumber)
{
  return KnobCursor(ANumber).pixmap().toImage();
}

} // namespace

TEST(KnobCursors, TheThreeResourcesBecomeCustomCursorsOneToThree)
{
  // Collects the messages that would have been shown in Shown, so the tests can check that none or
  // exactly one appeared.
  kelvaro::testing::TScriptedUserDialogs dialogs;
  LoadKnobCursors();
  EXPECT_TRUE(dialogs.Shown.isEmpty());
  for (int number : {CircularKnobCursor, HorizontalKnobCursor, VerticalKnobCursor}) {
    SCOPED_TRACE(number);
    EXPECT_TRUE(KnobCursorRegistered(number));
    EXPECT_EQ(CursorImage(number).size(), QSize(32, 32));
    EXPECT_EQ(KnobCursor(number).hotSpot(), QPoint(16, 16));
  }
  EXPECT_NE(CursorImage(1), CursorImage(2));
  EXPECT_NE(CursorImage(2), CursorImage(3));
  // Number 4 is not registered, so KnobCursor falls back to the plain arrow.
  EXPECT_FALSE(KnobCursorRegistered(4));
  EXPECT_EQ(KnobCursor(4).shape(), Qt::ArrowCursor);
}

TEST(KnobCursors, AMissingCursorIsReportedAndTheOthersAreStillLoaded)
{
  kelvaro::testing::TScriptedUserDialogs dialogs;
  const QStringList resources = KnobCursorResources();
  // Cursors 2 and 3 get each other's images here, so that their loading shows.
  LoadKnobCursors({QStringLiteral(":/cursors/NOSUCHKNOB"), resources[2], resources[1]});
  EXPECT_EQ(dialogs.Shown, QStringList{QStringLiteral("Error: Error: cannot find knob cursor 1")});
  EXPECT_EQ(CursorImage(2), QPixmap(resources[2]).toImage());
  EXPECT_EQ(CursorImage(3), QPixmap(resources[1]).toImage());
  // Loads the default resources again, so cursor 2 gets its own image back and later tests see the
  // normal cursors.
  LoadKnobCursors();
  EXPECT_EQ(CursorImage(2), QPixmap(resources[1]).toImage());
}

TEST(KnobSettings, SetupItemsKeepTheirRanges)
{
  TSetupIdentity identity;
  identity.ApplicationTitle = QStringLiteral("Kelvaro");
  TSetup setup(identity);
  AddKnobSetupItems(setup);
  ASSERT_EQ(setup.Count(), 2);
  TSetupItem* mode = setup.Items(0);
  TSetupItem* pixels = setup.Items(1);
  EXPECT_EQ(mode->Name(), KnobMouseModeKey);
  EXPECT_EQ(pixels->Name(), KnobMousePixelsKey);

  struct Case {
    TSetupItem* Item;
    const char* Text;
    bool Accepted;
  };
  // Mode accepts 2 but rejects 3 and -1; pixels accepts both 2 and 999 but rejects 1 and 1000,
  // just outside that span.
  const Case cases[] = {
      {mode, "2", true},     {mode, "3", false},     {mode, "-1", false},
      {pixels, "2", true},   {pixels, "999", true},  {pixels, "1", false}, {pixels, "1000", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(c.Item->SetValueStr(QString::fromLatin1(c.Text)), c.Accepted);
  }
  // The last accepted values stay.
  EXPECT_EQ(KnobSettings().MouseMode, 2);
  EXPECT_EQ(KnobSettings().MousePixels, 999);
  EXPECT_EQ(mode->GetValueStr(), QStringLiteral("2"));
  // Resets the global settings so other tests start from the defaults.
  KnobSettings() = TKnobSettings();
}
