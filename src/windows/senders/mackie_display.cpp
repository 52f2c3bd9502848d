#include "windows/senders/mackie_display.h"

#include "midi/midi_in_devices.h"
#include "windows/senders/mackie_monitor_setup.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QPalette>

#include <algorithm>
#include <cstdlib>

namespace kelvaro {

namespace {

constexpr uint8_t displayTextCommand = 0x12;
constexpr int minimumLength = 9;

} // namespace

TMackieDisplayChange TMackieDisplay::HandleExclusiveMessage(const TDynamicByteArray& ABytes)
{
  const size_t length = ABytes.size();
  if (length < minimumLength)
    return {};
  if (ABytes[0] != 0xF0 || ABytes[1] != 0x00 || ABytes[2] != 0x00 || ABytes[3] != 0x66)
    return {};
  if (ABytes[4] >= 0x80 || ABytes[5] != displayTextCommand || ABytes[length - 1] != 0xF7)
    return {};
  // A status byte inside the message means it was cut or merged with another one.
  for (size_t i = 1; i + 1 < length; ++i)
    if (ABytes[i] >= 0x80)
      return {};
  const int position = ABytes[6];
  if (position >= TextLength)
    return {};
  const int count = int(length) - 8;
  const int written = std::min(count, TextLength - position);
  std::copy_n(ABytes.begin() + 7, written, FText.begin() + position);
  TMackieDisplayChange change;
  change.Line1 = position < LineLength;
  change.Line2 = position + count > LineLength;
  return change;
}

QString TMackieDisplay::LineText(int ALine) const
{
  QString line(LineLength, QLatin1Char(' '));
  const int start = ALine * LineLength;
  for (int i = 0; i < LineLength; ++i) {
    const uint8_t code = FText[size_t(start + i)];
    if (code >= 0x20 && code < 0x7F)
      line[i] = QLatin1Char(char(code));
  }
  return line;
}

QString MackieMonitorCaption(int ATag, const TMidiInDevice* ADevice)
{
  return QStringLiteral("Mackie monitor ") + QString::number(ATag + 1) + QStringLiteral(": ") +
         (ADevice ? ADevice->DeviceNameWithEnabledStatus() : QStringLiteral("[None]"));
}

QString MackieMonitorLegend()
{
  return QStringLiteral("   1      2      3      4      5      6      7      8   ");
}

QColor MackieColorToQColor(uint32_t AColor, const QPalette& APalette)
{
  const uint32_t kind = AColor >> 24;
  if (kind == 0xFF) {
    // The system colour numbers of the stored form, mapped to the nearest palette role.
    using R = QPalette::ColorRole;
    struct TSystemColor {
      uint32_t Number;
      QPalette::ColorGroup Group;
      R Role;
    };
    static const TSystemColor systemColors[] = {
      {0, QPalette::Active, R::Mid},               // scroll bar
      {1, QPalette::Active, R::Window},            // desktop
      {2, QPalette::Active, R::Highlight},         // active caption
      {3, QPalette::Inactive, R::Highlight},       // inactive caption
      {4, QPalette::Active, R::Window},            // menu
      {5, QPalette::Active, R::Base},              // window
      {6, QPalette::Active, R::Shadow},            // window frame
      {7, QPalette::Active, R::WindowText},        // menu text
      {8, QPalette::Active, R::Text},              // window text
      {9, QPalette::Active, R::HighlightedText},   // caption text
      {10, QPalette::Active, R::Button},           // active border
      {11, QPalette::Inactive, R::Button},         // inactive border
      {12, QPalette::Active, R::Dark},             // application workspace
      {13, QPalette::Active, R::Highlight},        // highlight
      {14, QPalette::Active, R::HighlightedText},  // highlight text
      {15, QPalette::Active, R::Button},           // button face
      {16, QPalette::Active, R::Dark},             // button shadow
      {17, QPalette::Disabled, R::Text},           // grey text
      {18, QPalette::Active, R::ButtonText},       // button text
      {19, QPalette::Inactive, R::HighlightedText}, // inactive caption text
      {20, QPalette::Active, R::Light},            // button highlight
      {21, QPalette::Active, R::Shadow},           // 3D dark shadow
      {22, QPalette::Active, R::Midlight},         // 3D light
      {23, QPalette::Active, R::ToolTipText},      // info text
      {24, QPalette::Active, R::ToolTipBase},      // info background
      {26, QPalette::Active, R::Link},             // hot light
      {27, QPalette::Active, R::Highlight},        // gradient active caption
      {28, QPalette::Inactive, R::Highlight},      // gradient inactive caption
      {29, QPalette::Active, R::Highlight},        // menu highlight
      {30, QPalette::Active, R::Window},           // menu bar
    };
    const uint32_t number = AColor & 0xFFFFFF;
    for (const TSystemColor& color : systemColors)
      if (color.Number == number)
        return APalette.color(color.Group, color.Role);
    return APalette.color(QPalette::Active, QPalette::WindowText);
  }
  return QColor(int(AColor & 0xFF), int((AColor >> 8) & 0xFF), int((AColor >> 16) & 0xFF));
}

uint32_t QColorToMackieColor(const QColor& AColor)
{
  return uint32_t(AColor.red()) | (uint32_t(AColor.green()) << 8) | (uint32_t(AColor.blue()) << 16);
}

QFont MackieMonitorFont(const TMackieMonitorWindowSetupRec& ASetup)
{
  QFont font;
  if (!ASetup.FontName.isEmpty() && QFontDatabase::hasFamily(ASetup.FontName)) {
    font = QFont(ASetup.FontName);
  } else {
    font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
  }
  font.setPointSize(std::clamp(ASetup.FontSize, int32_t(MackieMinFontSize), int32_t(MackieMaxFontSize)));
  font.setBold((ASetup.FontStyle & fsBold) != 0);
  font.setItalic((ASetup.FontStyle & fsItalic) != 0);
  font.setUnderline((ASetup.FontStyle & fsUnderline) != 0);
  font.setStrikeOut((ASetup.FontStyle & fsStrikeOut) != 0);
  return font;
}

uint8_t MackieFontStyle(const QFont& AFont)
{
  uint8_t style = 0;
  if (AFont.bold())
    style |= fsBold;
  if (AFont.italic())
    style |= fsItalic;
  if (AFont.underline())
    style |= fsUnderline;
  if (AFont.strikeOut())
    style |= fsStrikeOut;
  return style;
}

namespace {

// AOffset becomes the offset that brings AEdge onto a target nearer than ABest.
void SnapOffset(int AEdge, const std::vector<int>& ATargets, int& ABest, int& AOffset)
{
  for (int target : ATargets) {
    const int distance = std::abs(target - AEdge);
    if (distance < ABest) {
      ABest = distance;
      AOffset = target - AEdge;
    }
  }
}

} // namespace

QPoint SnapFramePosition(const QRect& AFrame, const QRect& AArea, const std::vector<QRect>& AOthers, int ABuffer)
{
  // Edges as exclusive coordinates: a frame at x with width w ends at x + w.
  const int left = AFrame.x();
  const int right = AFrame.x() + AFrame.width();
  const int top = AFrame.y();
  const int bottom = AFrame.y() + AFrame.height();
  // The screen holds the window from inside; another window's two edges attract both of ours.
  std::vector<int> leftTargets{AArea.x()};
  std::vector<int> rightTargets{AArea.x() + AArea.width()};
  std::vector<int> topTargets{AArea.y()};
  std::vector<int> bottomTargets{AArea.y() + AArea.height()};
  for (const QRect& other : AOthers) {
    const int otherRight = other.x() + other.width();
    const int otherBottom = other.y() + other.height();
    // Only a window beside or above this one, within reach, attracts it.
    if (top <= otherBottom + ABuffer && bottom >= other.y() - ABuffer)
      for (std::vector<int>* targets : {&leftTargets, &rightTargets})
        targets->insert(targets->end(), {other.x(), otherRight});
    if (left <= otherRight + ABuffer && right >= other.x() - ABuffer)
      for (std::vector<int>* targets : {&topTargets, &bottomTargets})
        targets->insert(targets->end(), {other.y(), otherBottom});
  }
  const QPoint position = AFrame.topLeft();
  int bestX = ABuffer + 1;
  int dx = 0;
  SnapOffset(left, leftTargets, bestX, dx);
  SnapOffset(right, rightTargets, bestX, dx);
  int bestY = ABuffer + 1;
  int dy = 0;
  SnapOffset(top, topTargets, bestY, dy);
  SnapOffset(bottom, bottomTargets, bestY, dy);
  return position + QPoint(dx, dy);
}

} // namespace kelvaro
