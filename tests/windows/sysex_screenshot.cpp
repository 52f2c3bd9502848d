// Draws the SysEx window and its dialogs into PNGs, for looking at them at different screen
// resolutions:
//   QT_QPA_PLATFORM=offscreen QT_FONT_DPI=192 kelvaro_sysex_screenshot /tmp/sysex_192
// writes /tmp/sysex_192_window.png and the others beside it.
#include "controls/device_boxes.h"
#include "controls/integer_up_down_edit.h"
#include "midi/midi_in_devices.h"
#include "midi/midi_out_devices.h"
#include "midi/services/virtual_midi_services.h"
#include "shell/application.h"
#include "shell/lists.h"
#include "shell/qt_user_dialogs.h"
#include "sysex/midi_byte_processors.h"
#include "windows/sysex/midi_sysex_window.h"
#include "windows/sysex/sysex_dialogs.h"
#include "windows/sysex/sysex_grid.h"
#include "windows/sysex/sysex_options.h"

#include <QAbstractItemView>
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <memory>

using namespace kelvaro;

namespace {

// Processes events for 20 ms before rendering the widget, then writes it as an image; returns
// whether saving worked.
bool Grab(QWidget& AWidget, const QString& AFileName)
{
  QTest::qWait(20);
  return AWidget.grab().save(AFileName);
}

bool Save(QWidget& AWindow, const QString& AFileName)
{
  // The window is shown for the grab and hidden again; a window never exposed gives false with no
  // file written.
  AWindow.show();
  if (!QTest::qWaitForWindowExposed(&AWindow))
    return false;
  const bool saved = Grab(AWindow, AFileName);
  AWindow.hide();
  return saved;
}

} // namespace

int main(int argc, char** argv)
{
  TApplication app(argc, argv);
  // The application object exists before the argument check; a wrong count gives exit code 2.
  if (argc != 2) {
    std::fprintf(stderr, "usage: kelvaro_sysex_screenshot FILE-PREFIX\n");
    return 2;
  }
  const QString prefix = QString::fromLocal8Bit(argv[1]);
  TQtUserDialogs dialogs;
  SetUserDialogs(&dialogs);
  // The virtual backend replaces the MIDI services for the run; the previous services are put back
  // after the block.
  std::unique_ptr<TMidiServices> previous = SetMidiServices(std::make_unique<TVirtualMidiServices>());
  InitMachineClock();

  bool saved = true;
  {
    TMidiInDeviceList in;
    in.EnableNonMappers(true);
    in.OpenEnabledDevices();
    TMidiOutDeviceList out;
    // Enables every output so that index 2 can be chosen below.
    out.SetDevicesEnabled(std::vector<bool>(size_t(out.Count()), true));
    out.OpenEnabledDevices(nullptr);
    TUsedStringList sysExNames(10);
    TUsedStringList probeNames(10);
    // Set before the window is built, so it opens with the character view on.
    MidiSysExOptions().ShowChar = true;
    TMidiSysExWindow window(in, out, sysExNames, probeNames);
    window.OutDeviceComboBox()->setCurrentIndex(2); // the discarding synthesizer

    TDynamicByteArrayArray messages = {
      HexTextToMessages(QStringLiteral("F0 41 10 42 12 40 00 7F 00 41 F7")).front(),
      HexTextToMessages(QStringLiteral("F0 7E 7F 06 01 F7")).front(),
      HexTextToMessages(QStringLiteral("F0 43 10 4C 00 00 7E 00 F7")).front(),
    };
    // A Roland-style header followed by the text's characters and two more bytes, so the grid
    // shows a longer, readable message.
    TDynamicByteArray text = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x10, 0x00, 0x00};
    // Zero bytes are skipped, so no NUL can go into the message.
    for (char c : QByteArrayLiteral("Kelvaro SysEx"))
      if (c)
        text.push_back(uint8_t(c));
    text.push_back(0x2F);
    text.push_back(0xF7);
    messages.push_back(text);
    window.Model()->InsertMessages(0, messages);
    window.Grid()->SelectRows(1, 1, 1);
    // Row 1, column 4 becomes the current cell, so the byte dialog below can name it.
    window.Grid()->selectionModel()->setCurrentIndex(window.Model()->index(1, 4), QItemSelectionModel::ClearAndSelect);
    // Highlights columns 4 and 9 so the images show highlighted columns.
    window.ToggleHighlight(4);
    window.ToggleHighlight(9);

    QGuiApplication::clipboard()->setText(QStringLiteral("F0 41 10 42 12 40 00 7F 00 41 F7 ; GS reset\r\n"
                                                         "F0 7E 7F 09 01 F7 ; GM on\r\n"
                                                         "F0 7E 7F 06 01 F7 / identity request"));
    window.PasteProbeList();
    window.ProbeComboBox()->setEditText(QStringLiteral("F0 41 10 42 12 40 00 7F 00 00 F7 ; reset"));
    // Corrects the box's Roland line, so the first image shows the correction notice.
    window.CorrectProbe();
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
      return 1;
    // Grab comes first in each "&&", so every image is still attempted after one has failed.
    saved = Grab(window, prefix + QStringLiteral("_window.png")) && saved;
    window.ProbeComboBox()->showPopup();
    // The popup is its own top-level window, so its window is grabbed, not the combo box.
    saved = Grab(*window.ProbeComboBox()->view()->window(), prefix + QStringLiteral("_probe_list.png")) && saved;
    window.ProbeComboBox()->hidePopup();

    // Binary besides hexadecimal, decimal lengths, whole rows.
    window.FindAction(QStringLiteral("&View"), QStringLiteral("&Binary"))->trigger();
    window.FindAction(QStringLiteral("&View"), QStringLiteral("&Character"))->trigger();
    window.FindAction(QStringLiteral("&View"), QStringLiteral("He&xadecimal length"))->trigger();
    window.FindAction(QStringLiteral("&View"), QStringLiteral("Select &row"))->trigger();
    window.Grid()->SelectRows(0, 1, 0);
    saved = Grab(window, prefix + QStringLiteral("_window_binary.png")) && saved;
    window.hide();

    TRolandSysExDialog* roland = window.RolandDialog();
    roland->DeviceEdit()->SetValue(16);
    roland->ModelEdit()->setText(QStringLiteral("42"));
    roland->LengthEdit()->SetValue(3);
    roland->AddressEdit()->setText(QStringLiteral("40 00 7F"));
    roland->DataMemo()->setPlainText(QStringLiteral("00"));
    saved = Save(*roland, prefix + QStringLiteral("_roland.png")) && saved;

    // The progress of three messages with a second after each, taken after the first.
    TMidiSysExSendDialog* send = window.SendDialog();
    QTimer grabber;
    grabber.setInterval(0);
    // The timer fires inside the send dialog's modal loop; after the first message has gone it
    // grabs the dialog once, then cancels the remaining sends.
    QObject::connect(&grabber, &QTimer::timeout, [&] {
      if (send->isVisible() && send->MessagesSent() >= 1) {
        grabber.stop();
        saved = Grab(*send, prefix + QStringLiteral("_send.png")) && saved;
        send->CancelButton()->click();
      }
    });
    grabber.start();
    // Blocks in the dialog until the timer's Cancel; 1000 is the delay after each message.
    send->SendMessages(messages, window.OutDeviceComboBox()->Device(), 1000, QStringLiteral("Sending selected message(s)"));

    saved = Save(*window.MessageDialog(), prefix + QStringLiteral("_message.png")) && saved;
    uint8_t byte = 0x41;
    // Run is modal and does not return until the dialog closes, so the grab and the reject are
    // scheduled beforehand on a timer owned by the dialog.
    QTimer::singleShot(50, window.ByteDialog(), [&] {
      saved = Grab(*window.ByteDialog(), prefix + QStringLiteral("_byte.png")) && saved;
      window.ByteDialog()->reject();
    });
    window.ByteDialog()->Run(QStringLiteral("Byte 2 : 04"), byte);
  }
  // The block has ended by now, so the window and device lists are gone before the previous
  // services come back.
  SetMidiServices(std::move(previous));
  SetUserDialogs(nullptr);
  // The shared options go back to their defaults, undoing ShowChar and the view toggles.
  MidiSysExOptions() = TMidiSysExOptions();
  return saved ? 0 : 1;
}
