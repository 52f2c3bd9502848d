#pragma once

// The options of one Mackie monitor: input device, stay on top, title bar, font, colours,
// legend, transparency and snapping. Loaded from a record when run, written back only on OK.

#include "windows/senders/mackie_monitor_setup.h"

#include <QComboBox>
#include <QDialog>
#include <QFont>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;

namespace kelvaro {

class TIntegerUpDownEdit;
class TMidiInDeviceList;

// A colour box: "Custom...", then the standard, extended and system colours, each with its
// stored value (00BBGGRR, system colours FF0000nn). A stored value not in the list shows as a
// custom entry and is given back unchanged.
class TMackieColorBox : public QComboBox {
  Q_OBJECT
public:
  explicit TMackieColorBox(QWidget* AParent = nullptr);

  uint32_t Selected() const;
  void SetSelected(uint32_t AColor);
  // Asks for a custom colour; true with AColor set when the user chose one. Tests replace it.
  std::function<bool(QColor& AColor)> ColorChooser;

private:
  void Activated(int AIndex);
  void AddColor(const QString& AName, uint32_t AColor);
  int FLastIndex = 0;
};

class TMackieMonitorOptionsDialog : public QDialog {
  Q_OBJECT
public:
  explicit TMackieMonitorOptionsDialog(QWidget* AParent = nullptr);

  // Caption "Mackie monitor N: options"; runs on ASetup and stores into it on OK.
  bool Execute(int AIndex, TMidiInDeviceList& AMidiInDevices, TMackieMonitorSetupRec& ASetup);

  // The two halves of Execute, for tests that drive the controls without a modal loop.
  void Load(TMidiInDeviceList& AMidiInDevices, const TMackieMonitorSetupRec& ASetup);
  void Store(TMackieMonitorSetupRec& ASetup) const;

  // Asks for a font among the fixed-pitch ones; true with AFont set when confirmed. Tests
  // replace it.
  std::function<bool(QFont& AFont)> FontChooser;

  QComboBox* DeviceComboBox() const { return FDeviceComboBox; }
  QCheckBox* StayOnTopCheckBox() const { return FStayOnTopCheckBox; }
  QButtonGroup* CaptionGroup() const { return FCaptionGroup; }
  QPushButton* FontButton() const { return FFontButton; }
  QLabel* FontLabel() const { return FFontLabel; }
  TMackieColorBox* ForegroundBox() const { return FForegroundBox; }
  TMackieColorBox* BackgroundBox() const { return FBackgroundBox; }
  QCheckBox* LegendCheckBox() const { return FLegendCheckBox; }
  QCheckBox* TransparentCheckBox() const { return FTransparentCheckBox; }
  QLabel* OpacityLabel() const { return FOpacityLabel; }
  TIntegerUpDownEdit* OpacityEdit() const { return FOpacityEdit; }
  QCheckBox* SnapCheckBox() const { return FSnapCheckBox; }
  QLabel* ZoneLabel() const { return FZoneLabel; }
  TIntegerUpDownEdit* ZoneEdit() const { return FZoneEdit; }

private:
  void ChooseFont();
  void ShowFont();
  void UpdateEnabled();

  const TMidiInDeviceList* FMidiInDevices = nullptr;
  int FFilledDeviceIndex = 0;
  // The font as stored: name, style bits and size; the dialog changes them only when confirmed.
  QString FFontName;
  uint8_t FFontStyle = 0;
  int32_t FFontSize = 9;

  QComboBox* FDeviceComboBox = nullptr;
  QCheckBox* FStayOnTopCheckBox = nullptr;
  QButtonGroup* FCaptionGroup = nullptr;
  QPushButton* FFontButton = nullptr;
  QLabel* FFontLabel = nullptr;
  TMackieColorBox* FForegroundBox = nullptr;
  TMackieColorBox* FBackgroundBox = nullptr;
  QCheckBox* FLegendCheckBox = nullptr;
  QCheckBox* FTransparentCheckBox = nullptr;
  QLabel* FOpacityLabel = nullptr;
  TIntegerUpDownEdit* FOpacityEdit = nullptr;
  QCheckBox* FSnapCheckBox = nullptr;
  QLabel* FZoneLabel = nullptr;
  TIntegerUpDownEdit* FZoneEdit = nullptr;
};

} // namespace kelvaro
