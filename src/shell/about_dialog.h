#pragma once

#include "shell/small_dialogs.h"

#include <QDialog>
#include <QPixmap>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QFrame;
class QLabel;
class QTimer;

namespace kelvaro {

// The about dialog's animation without widgets or timers: the dialog calls Tick whenever its
// timer expires and shows the state. Two phases alternate, scrolling first. Scrolling: the
// thanks text moves one pixel left per tick from the line's right edge until it has passed
// completely. Logo: the logo moves 5 pixels per tick for 30 to 60 ticks, turning near the
// limits 25/281 of the panel's width in from either edge.
class TAboutAnimation {
public:
  enum TPhase { apScrolling, apLogo };

  static constexpr int ScrollingInterval = 30; // milliseconds
  static constexpr int LogoInterval = 250;     // milliseconds
  static constexpr int LogoStep = 5;           // pixels
  static constexpr int LogoTurnDistance = 4;   // pixels short of a limit
  static constexpr int LogoTicksMin = 30;
  static constexpr int LogoTicksMax = 60;

  // The number of ticks of a logo phase, LogoTicksMin..LogoTicksMax.
  using TLogoTicks = std::function<int()>;

  // Widths in pixels: the panel, the logo, the scrolling line and the thanks text in it. The
  // logo starts centred in the panel, moving left or right. Without ALogoTicks the counts are
  // random.
  TAboutAnimation(int APanelWidth, int ALogoWidth, int ALineWidth, int ATextWidth, bool AMoveLeft,
                  TLogoTicks ALogoTicks = {});

  void Tick();

  TPhase Phase() const { return FPhase; }
  int Interval() const { return FPhase == apScrolling ? ScrollingInterval : LogoInterval; }
  bool ThanksVisible() const { return FPhase == apScrolling; }
  int TextLeft() const { return FTextLeft; } // in the line
  int LogoLeft() const { return FLogoLeft; } // in the panel
  bool MovingLeft() const { return FMovingLeft; }
  int LogoTicksLeft() const { return FLogoTicksLeft; }
  int LeftLimit() const { return FLeftLimit; }
  int RightLimit() const { return FRightLimit; }

private:
  void StartScrolling();

  int FLineWidth;
  int FTextWidth;
  int FLeftLimit;
  int FRightLimit;
  TLogoTicks FLogoTicks;
  TPhase FPhase = apScrolling;
  int FTextLeft = 0;
  int FLogoLeft = 0;
  bool FMovingLeft;
  int FLogoTicksLeft = 0;
};

// Odd day numbers start the logo to the left.
inline bool LogoStartsLeft(int64_t ADayNumber)
{
  return ADayNumber % 2 != 0;
}

// What the about dialog tells of the running program.
struct TAboutFacts {
  QString Title;
  QString Version;
  QString ProgramFile;  // full name
  QString Modified;     // the program file's date and time, "???" when unknown
  int64_t ProcessId = 0;
  uint64_t MemoryReserved = 0; // bytes
  uint64_t MemoryUsed = 0;     // bytes

  // Of this process, now.
  static TAboutFacts FromProgram();
};

// "Version 0.1.0 (64-bit) for Linux": the word size and the system this build runs on.
QString AboutVersionText(const QString& AVersion);
// "Copyright © 2024-2025 Fernhollow"; one year when both are the same.
QString AboutCopyrightText(int AFirstYear, int AThisYear);
// "Memory: 1234 KiB reserved, 567 KiB used", rounded down.
QString AboutMemoryText(uint64_t AReserved, uint64_t AUsed);

// Drawn here rather than loaded, so the program carries no image files: the program's icon
// (a MIDI socket) and the maker's logo, for a height in pixels.
QPixmap PaintProgramIcon(int ASize);
QPixmap PaintMakerLogo(int AHeight);

class TScrollingLine;

// "About " + title: an information panel over an OK button. The animation's timer runs only
// while the dialog is the active window.
class TAboutDialog : public QDialog {
  Q_OBJECT
public:
  TAboutDialog(int AFirstYear, const QString& AContributors, const TAboutFacts& AFacts = TAboutFacts::FromProgram(),
               QWidget* AParent = nullptr);
  ~TAboutDialog() override;

  const TAboutAnimation& Animation() const { return *FAnimation; }
  QTimer* Timer() const { return FTimer; }
  QFrame* Panel() const { return FPanel; }
  QLabel* Logo() const { return FLogo; }
  QLabel* ThanksLabel() const { return FThanksLabel; }
  // The panel's labels from top to bottom, the thanks label and the moving ones left out.
  const std::vector<QLabel*>& InfoLabels() const { return FInfoLabels; }

  // One expiry of the timer.
  void TimerTick();

protected:
  void changeEvent(QEvent* AEvent) override;

private:
  void ShowAnimation();

  std::unique_ptr<TAboutAnimation> FAnimation;
  QTimer* FTimer = nullptr;             // child
  QFrame* FPanel = nullptr;             // child
  QWidget* FLogoLane = nullptr;         // child of the panel
  QLabel* FLogo = nullptr;              // child of the lane
  QLabel* FThanksLabel = nullptr;       // child of the panel
  TScrollingLine* FScroller = nullptr;  // child of the panel
  std::vector<QLabel*> FInfoLabels;     // children of the panel
};

// Where the about dialog was last closed during this run.
TRememberedPlace& AboutPlace();

void ShowAboutDialog(int AFirstYear, const QString& AContributors);

} // namespace kelvaro
