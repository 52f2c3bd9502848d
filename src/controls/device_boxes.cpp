/*
 * Fills Qt combo boxes from a MIDI device list and answers questions about the selected device. It
 * also provides the 128 General MIDI program names for a program box. A device box holds only a
 * reference to its list. The list produces both the item texts and the index to select, and the
 * box copies them in under a QSignalBlocker, so a refill never emits currentIndexChanged. Every
 * query about the selection goes through SelectedDevice, which maps the current index back to a
 * device through the same list.
 */
#include "controls/device_boxes.h"

#include <QSignalBlocker>

namespace kelvaro {

TMidiDeviceComboBox::TMidiDeviceComboBox(const TMidiDeviceList& AMidiDevices, QWidget* AParent)
  : QComboBox(AParent), FMidiDevices(AMidiDevices)
{
  // Filling here means the box already shows the list's choice before any window can connect to
  // its change signal.
  MostSuitableSetup();
}

void TMidiDeviceComboBox::MostSuitableSetup()
{
  // The blocker lives to the end of the method. Without it, clear(), addItems and setCurrentIndex
  // would each emit currentIndexChanged, and a connected handler would see the passing
  // intermediate indexes.
  const QSignalBlocker blocker(this);
  QStringList items;
  // This is an output of the list's call. If it comes back as -1, setCurrentIndex(-1) leaves no
  // item selected.
  int itemIndex = -1;
  // The list, not the box, decides both the item texts and which index becomes selected.
  FMidiDevices.MostSuitableSetupComboBoxAndDevice(items, itemIndex);
  clear();
  addItems(items);
  setCurrentIndex(itemIndex);
}

void TMidiDeviceComboBox::UpdateDeviceComboBox()
{
  const QSignalBlocker blocker(this);
  QStringList items;
  // The index is passed in and out. The list gets the current selection and returns the index to
  // restore after the refill. It must be read before clear(), which discards the selection.
  int itemIndex = currentIndex();
  FMidiDevices.UpdateDeviceComboBox(items, itemIndex);
  clear();
  addItems(items);
  setCurrentIndex(itemIndex);
}

bool TMidiDeviceComboBox::DeviceOpen() const
{
  const TMidiDevice* device = SelectedDevice();
  // The null test comes first, so with nothing selected the answer is false and no device is
  // dereferenced.
  return device && device->IsOpen();
}

bool TMidiDeviceComboBox::DeviceEnabled() const
{
  const TMidiDevice* device = SelectedDevice();
  // Same null guard as DeviceOpen: with no selection, this answers false.
  return device && device->Enabled();
}

// The only constructor takes an out-device list, so the header's Device() can cast SelectedDevice
// down to TMidiOutDevice.
TMidiOutDeviceComboBox::TMidiOutDeviceComboBox(const TMidiOutDeviceList& AMidiOutDevices, QWidget* AParent)
  : TMidiDeviceComboBox(AMidiOutDevices, AParent)
{
}

// Takes only an in-device list, which is what lets Device() cast to TMidiInDevice.
TMidiInDeviceComboBox::TMidiInDeviceComboBox(const TMidiInDeviceList& AMidiInDevices, QWidget* AParent)
  : TMidiDeviceComboBox(AMidiInDevices, AParent)
{
}

// The table is a function-local static, built once on the first call and shared by every caller
// afterwards. Array index 0 holds program number 0, which is shown to the user as program 1.
const std::array<QString, 128>& GeneralMidiProgramNames()
{
  static const std::array<QString, 128> names{
      QStringLiteral("Acoustic Grand Piano"), QStringLiteral("Bright Acoustic Piano"), QStringLiteral("Electric Grand Piano"),
      QStringLiteral("Honky-Tonk Piano"), QStringLiteral("Electric Piano 1"), QStringLiteral("Electric Piano 2"),
      QStringLiteral("Harpsichord"), QStringLiteral("Clavi"), QStringLiteral("Celesta"),
      QStringLiteral("Glockenspiel"), QStringLiteral("Music Box"), QStringLiteral("Vibraphone"),
      QStringLiteral("Marimba"), QStringLiteral("Xylophone"), QStringLiteral("Tubular Bells"),
      QStringLiteral("Dulcimer"), QStringLiteral("Drawbar Organ"), QStringLiteral("Percussive Organ"),
      QStringLiteral("Rock Organ"), QStringLiteral("Church Organ"), QStringLiteral("Reed Organ"),
      QStringLiteral("Accordion"), QStringLiteral("Harmonica"), QStringLiteral("Tango Accordion"),
      QStringLiteral("Acoustic Guitar (nylon)"), QStringLiteral("Acoustic Guitar (steel)"), QStringLiteral("Electric Guitar (jazz)"),
      QStringLiteral("Electric Guitar (clean)"), QStringLiteral("Electric Guitar (muted)"), QStringLiteral("Overdriven Guitar"),
      QStringLiteral("Distortion Guitar"), QStringLiteral("Guitar Harmonics"), QStringLiteral("Acoustic Bass"),
      QStringLiteral("Electric Bass (finger)"), QStringLiteral("Electric Bass (pick)"), QStringLiteral("Fretless Bass"),
      QStringLiteral("Slap Bass 1"), QStringLiteral("Slap Bass 2"), QStringLiteral("Synth Bass 1"),
      QStringLiteral("Synth Bass 2"), QStringLiteral("Violin"), QStringLiteral("Viola"),
      QStringLiteral("Cello"), QStringLiteral("Contrabass"), QStringLiteral("Tremolo Strings"),
      QStringLiteral("Pizzicato Strings"), QStringLiteral("Orchestral Harp"), QStringLiteral("Timpani"),
      QStringLiteral("String Ensemble 1"), QStringLiteral("String Ensemble 2"), QStringLiteral("SynthStrings 1"),
      QStringLiteral("SynthStrings 2"), QStringLiteral("Choir Aahs"), QStringLiteral("Voice Oohs"),
      QStringLiteral("Synth Voice"), QStringLiteral("Orchestral Hit"), QStringLiteral("Trumpet"),
      QStringLiteral("Trombone"), QStringLiteral("Tuba"), QStringLiteral("Muted Trumpet"),
      QStringLiteral("French Horn"), QStringLiteral("Brass Section"), QStringLiteral("SynthBrass 1"),
      QStringLiteral("SynthBrass 2"), QStringLiteral("Soprano Sax"), QStringLiteral("Alto Sax"),
      QStringLiteral("Tenor Sax"), QStringLiteral("Baritone Sax"), QStringLiteral("Oboe"),
      QStringLiteral("English Horn"), QStringLiteral("Bassoon"), QStringLiteral("Clarinet"),
      QStringLiteral("Piccolo"), QStringLiteral("Flute"), QStringLiteral("Recorder"),
      QStringLiteral("Pan Flute"), QStringLiteral("Blown Bottle"), QStringLiteral("Shakuhachi"),
      QStringLiteral("Whistle"), QStringLiteral("Ocarina"), QStringLiteral("Lead 1 (square)"),
      QStringLiteral("Lead 2 (sawtooth)"), QStringLiteral("Lead 3 (calliope)"), QStringLiteral("Lead 4 (chiff)"),
      QStringLiteral("Lead 5 (charang)"), QStringLiteral("Lead 6 (voice)"), QStringLiteral("Lead 7 (fifths)"),
      QStringLiteral("Lead 8 (bass+lead)"), QStringLiteral("Pad 1 (new age)"), QStringLiteral("Pad 2 (warm)"),
      QStringLiteral("Pad 3 (polysynth)"), QStringLiteral("Pad 4 (choir)"), QStringLiteral("Pad 5 (bowed)"),
      QStringLiteral("Pad 6 (metallic)"), QStringLiteral("Pad 7 (halo)"), QStringLiteral("Pad 8 (sweep)"),
      QStringLiteral("FX 1 (rain)"), QStringLiteral("FX 2 (soundtrack)"), QStringLiteral("FX 3 (crystal)"),
      QStringLiteral("FX 4 (atmosphere)"), QStringLiteral("FX 5 (brightness)"), QStringLiteral("FX 6 (goblins)"),
      QStringLiteral("FX 7 (echoes)"), QStringLiteral("FX 8 (sci-fi)"), QStringLiteral("Sitar"),
      QStringLiteral("Banjo"), QStringLiteral("Shamisen"), QStringLiteral("Koto"),
      QStringLiteral("Kalimba"), QStringLiteral("Bag Pipe"), QStringLiteral("Fiddle"),
      QStringLiteral("Shanai"), QStringLiteral("Tinkle Bell"), QStringLiteral("Agogo"),
      QStringLiteral("Steel Drums"), QStringLiteral("Woodblock"), QStringLiteral("Taiko Drum"),
      QStringLiteral("Melodic Tom"), QStringLiteral("Synth Drum"), QStringLiteral("Reverse Cymbal"),
      QStringLiteral("Guitar Fret Noise"), QStringLiteral("Breath Noise"), QStringLiteral("Seashore"),
      QStringLiteral("Bird Tweet"), QStringLiteral("Telephone Ring"), QStringLiteral("Helicopter"),
      QStringLiteral("Applause"), QStringLiteral("Gunshot"),
  };
  // The reference stays valid for the rest of the program, because it points at the static table.
  return names;
}

QString ProgramItemText(int AProgramNumber)
{
  // Program 0 gives "1: Acoustic Grand Piano" and program 127 gives "128: Gunshot". Because at()
  // is used, a number outside 0..127 throws std::out_of_range instead of reading past the table.
  return QString::number(AProgramNumber + 1) + QStringLiteral(": ") + GeneralMidiProgramNames().at(AProgramNumber);
}

TMidiProgramComboBox::TMidiProgramComboBox(QWidget* AParent) : QComboBox(AParent)
{
  // Thirty rows let a large part of the 128 programs show in the popup without scrolling.
  setMaxVisibleItems(30);
  QStringList items;
  // Each item index equals its program number, so currentIndex() is directly the number to send.
  for (int i = 0; i < 128; ++i)
    items << ProgramItemText(i);
  addItems(items);
  // Starts at program 0. This runs during construction, before any window has connected a handler.
  setCurrentIndex(0);
}

} // namespace kelvaro
