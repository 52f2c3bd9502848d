// The (N)RPN window, the program changer and the system messages window over the virtual MIDI
// backend: the exact bytes each button and sequence sends, the button states, device changes
// and the repetitions.
#include "controls/integer_up_down_edit.h"
#include "midi/midi_device_fixture.h"
#include "shell/application.h"
#include "windows/senders/nrpn_window.h"
#include "windows/senders/program_change_window.h"
#include "windows/senders/system_window.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace kelvaro {
namespace {

using testing::TMidiDeviceFixture;
using testing::VirtualPort;

// Three outputs: the first two enabled and open, the third disabled and closed.
class SenderWindows : public TMidiDeviceFixture {
protected:
  // Three virtual outputs; the first two are enabled and opened, the third stays closed.
  // Exceptions from handlers go into Reported.
  void SetUp() override
  {
    TMidiDeviceFixture::SetUp();
    // What escapes an event handler (a button, a timer) is collected instead of shown in a box.
    static_cast<TApplication*>(qApp)->SetExceptionHandler(
      [this](const std::exception& AException) { Reported << ExceptionMessage(AException); });
    // Output indices 0, 1 and 2 match the device combo indices the tests pick.
    TVirtualMidiDeviceTable table;
    table.Outputs = {VirtualPort(QStringLiteral("Port Out 1")), VirtualPort(QStringLiteral("Port Out 2")),
                     VirtualPort(QStringLiteral("Port Out 3"))};
    Install(table);
    Out = std::make_unique<TMidiOutDeviceList>();
    Out->SetDevicesEnabled({true, true, false});
    Out->OpenEnabledDevices(nullptr);
  }

  // What went out of an output since the last call: each message's bytes in hexadecimal,
  // messages separated by ", ".
  QString Sent(uint32_t AOutID = 0)
  {
    QCoreApplication::processEvents(); // SysEx completions
    QStringList messages;
    for (const TVirtualMidiSent& sent : Services->Sent(AOutID)) {
      // Long (SysEx) messages already carry their bytes. Short ones are unpacked below.
      std::vector<uint8_t> bytes = sent.Bytes;
      // A short message is packed in one integer. Only as many bytes as its status calls for are
      // kept, so a program change shows two bytes and F6 one.
      if (!sent.Long) {
        TMidiMessageRec message;
        message.SetLng(sent.Short);
        const TMidiMessageAsBytes all = message.Arr();
        bytes.assign(all.begin(), all.begin() + MidiMessageLength(message.Status));
      }
      QStringList hex;
      for (uint8_t byte : bytes)
        hex << QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
      messages << hex.join(QLatin1Char(' '));
    }
    // Cleared, so each call reports only what was sent since the previous call.
    Services->ClearSent(AOutID);
    return messages.join(QStringLiteral(", "));
  }
  void TearDown() override
  {
    // Removes the handler, which refers to this fixture, before the fixture is torn down.
    static_cast<TApplication*>(qApp)->SetExceptionHandler(nullptr);
    TMidiDeviceFixture::TearDown();
  }

  // Unlike Sent, this neither processes events nor clears the record; the polling loops below rely
  // on that.
  int SentCount(uint32_t AOutID = 0) { return int(Services->Sent(AOutID).size()); }

  // The same devices-changed message the program broadcasts, with no sender and a zero parameter.
  void Broadcast(TBasicWindow& AWindow) { AWindow.HandleBroadcast({nullptr, MidiDevicesChangedMessage, 0}); }
};

// ---------------------------------------------------------------- (N)RPN window

TEST_F(SenderWindows, NRPNButtonsAndSequenceSendTheirControlChanges)
{
  // A new window sends nothing and starts on the first device with NRPN chosen.
  TMidiNRPNWindow window(*Out);
  EXPECT_EQ(window.windowTitle(), QStringLiteral("(N)RPN messages"));
  EXPECT_EQ(window.DeviceComboBox()->DeviceIndex(), 0);
  EXPECT_TRUE(window.NRPNRadioButton()->isChecked());
  EXPECT_EQ(Sent(), QString());

  struct TCase {
    bool RPN;
    int Channel; // 0..15
    int Parameter;
    int Value;
    TParameterButton Button;
    TParameterFlags Sequence;
    const char* Bytes;
  };
  const TParameterFlags all{true, true, true, true};
  // The number halves use ParameterMSB and ParameterLSB: 261 = 02 05 and 8192 = 40 00. NRPN uses
  // controllers 63/62 for the parameter and RPN 65/64. The value always goes in 06/26. The channel
  // becomes the low nibble of the B status. The sequence sends only the ticked steps, in the fixed
  // order.
  const TCase cases[] = {
    {false, 0, 261, 8192, TParameterButton::Sequence, all, "B0 63 02, B0 62 05, B0 06 40, B0 26 00"},
    {true, 0, 261, 8192, TParameterButton::Sequence, all, "B0 65 02, B0 64 05, B0 06 40, B0 26 00"},
    {false, 15, 16383, 0, TParameterButton::Parameter, all, "BF 63 7F, BF 62 7F"},
    {false, 1, 300, 1, TParameterButton::ParameterMSB, all, "B1 63 02"},
    {true, 1, 300, 1, TParameterButton::ParameterLSB, all, "B1 64 2C"},
    {false, 9, 0, 16383, TParameterButton::Value, all, "B9 06 7F, B9 26 7F"},
    {true, 9, 0, 129, TParameterButton::ValueMSB, all, "B9 06 01"},
    {false, 9, 0, 129, TParameterButton::ValueLSB, all, "B9 26 01"},
    {false, 2, 128, 3, TParameterButton::Sequence, {true, false, false, true}, "B2 63 01, B2 26 03"},
    {true, 2, 128, 3, TParameterButton::Sequence, {false, true, true, false}, "B2 64 00, B2 06 00"},
  };
  for (const TCase& c : cases) {
    (c.RPN ? window.RPNRadioButton() : window.NRPNRadioButton())->click();
    window.ChannelEdit()->SetValue(c.Channel);
    window.ParameterEdit()->SetValue(c.Parameter);
    window.ValueEdit()->SetValue(c.Value);
    // Same order as TParameterFlags: parameter MSB, parameter LSB, value MSB, value LSB.
    const bool sequence[4] = {c.Sequence.ParameterMSB, c.Sequence.ParameterLSB, c.Sequence.ValueMSB,
                              c.Sequence.ValueLSB};
    // A click toggles the box, so a box is clicked only where its state differs from the case.
    for (int i = 0; i < 4; ++i)
      if (window.SequenceCheckBox(i)->isChecked() != sequence[i])
        window.SequenceCheckBox(i)->click();
    QTest::mouseClick(window.SendButton(c.Button), Qt::LeftButton);
    EXPECT_EQ(Sent(), QString::fromLatin1(c.Bytes)) << c.Parameter << " = " << c.Value << ", button " << int(c.Button);
  }

  // Another device takes the messages from now on.
  window.DeviceComboBox()->SetDeviceIndex(1);
  QTest::mouseClick(window.SendButton(TParameterButton::ValueLSB), Qt::LeftButton);
  EXPECT_EQ(Sent(0), QString());
  EXPECT_EQ(Sent(1), QStringLiteral("B2 26 03"));
}

// The whole number and its two halves edit one value, and setting any of them sends nothing.
TEST_F(SenderWindows, NRPNNumberViewsStayInStepAndSendNothing)
{
  TMidiNRPNWindow window(*Out);
  // 16383 = 127 * 128 + 127.
  window.ParameterEdit()->SetValue(16383);
  EXPECT_EQ(window.ParameterMSBEdit()->Value(), 127);
  EXPECT_EQ(window.ParameterLSBEdit()->Value(), 127);
  // The down key takes the LSB from 127 to 126, so the whole number becomes 16382.
  QTest::keyClick(window.ParameterLSBEdit()->Edit(), Qt::Key_Down);
  EXPECT_EQ(window.ParameterEdit()->Value(), 16382);
  window.ParameterMSBEdit()->SetValue(1);
  window.ParameterLSBEdit()->SetValue(0);
  EXPECT_EQ(window.ParameterEdit()->Value(), 128);

  // Typing works like SetValue: 8193 = 64 * 128 + 1.
  window.ValueEdit()->Edit()->selectAll();
  QTest::keyClicks(window.ValueEdit()->Edit(), QStringLiteral("8193"));
  EXPECT_EQ(window.ValueMSBEdit()->Value(), 64);
  EXPECT_EQ(window.ValueLSBEdit()->Value(), 1);
  // Only the MSB changes: 127 * 128 + 1 = 16257.
  window.ValueMSBEdit()->SetValue(127);
  EXPECT_EQ(window.ValueEdit()->Value(), 16257);

  // Hexadecimal: 4 digits for the whole numbers, 2 for the halves; the channel stays decimal.
  window.ParameterEdit()->SetValue(300);
  // The channel value is 0-based but shown 1-based, so 11 shows as 12 in both modes.
  window.ChannelEdit()->SetValue(11);
  window.HexCheckBox()->click();
  // 300 is 012C in four digits, and 16257 is 3F81.
  EXPECT_EQ(window.ParameterEdit()->Edit()->text(), QStringLiteral("012C"));
  EXPECT_EQ(window.ParameterMSBEdit()->Edit()->text(), QStringLiteral("02"));
  EXPECT_EQ(window.ParameterLSBEdit()->Edit()->text(), QStringLiteral("2C"));
  EXPECT_EQ(window.ValueEdit()->Edit()->text(), QStringLiteral("3F81"));
  EXPECT_EQ(window.ChannelEdit()->Edit()->text(), QStringLiteral("12"));
  // The display base does not change the stored value.
  EXPECT_EQ(window.ParameterEdit()->Value(), 300);
  window.HexCheckBox()->click();
  EXPECT_EQ(window.ParameterEdit()->Edit()->text(), QStringLiteral("300"));
  EXPECT_EQ(window.ParameterMSBEdit()->Edit()->text(), QStringLiteral("2"));

  // None of these edits sends anything.
  EXPECT_EQ(Sent(), QString());
}

TEST_F(SenderWindows, NRPNSendButtonsFollowTheDeviceAndTheSequenceBoxes)
{
  TMidiNRPNWindow window(*Out);
  // One character per send button in TParameterButton order, '1' when enabled, with Sequence last.
  auto enabled = [&] {
    QString states;
    for (int i = 0; i <= int(TParameterButton::Sequence); ++i)
      states += window.SendButton(TParameterButton(i))->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    return states;
  };
  EXPECT_EQ(enabled(), QStringLiteral("1111111"));
  // After these clicks only the Sequence button is off; it depends on the boxes, while the
  // single-step buttons do not.
  for (int i = 0; i < 4; ++i)
    window.SequenceCheckBox(i)->click();
  EXPECT_EQ(enabled(), QStringLiteral("1111110"));
  window.SequenceCheckBox(2)->click();
  EXPECT_EQ(enabled(), QStringLiteral("1111111"));

  // The closed third device: nothing can be sent.
  window.DeviceComboBox()->SetDeviceIndex(2);
  EXPECT_EQ(enabled(), QStringLiteral("0000000"));
  window.DeviceComboBox()->SetDeviceIndex(0);
  EXPECT_EQ(enabled(), QStringLiteral("1111111"));

  // The devices dialog closed the chosen device: the broadcast disables the buttons and sends
  // nothing.
  Out->DeviceIndexToDevice(0)->Close();
  Broadcast(window);
  EXPECT_EQ(window.DeviceComboBox()->DeviceIndex(), 0);
  EXPECT_EQ(enabled(), QStringLiteral("0000000"));
  EXPECT_EQ(Sent(), QString());
}

// ---------------------------------------------------------------- program changer

TEST_F(SenderWindows, ProgramChangerSendsBanksAndProgramInOrder)
{
  // A new window lists 128 programs, starts on the first one with channel 1 shown and sends
  // nothing.
  TMidiProgramChangeWindow window(*Out);
  EXPECT_EQ(window.windowTitle(), QStringLiteral("MIDI program changer"));
  EXPECT_EQ(window.ProgramComboBox()->count(), 128);
  EXPECT_EQ(window.ProgramComboBox()->currentText(), QStringLiteral("1: Acoustic Grand Piano"));
  EXPECT_EQ(window.ChannelEdit()->Edit()->text(), QStringLiteral("1"));
  EXPECT_EQ(Sent(), QString());

  // The sequence sends bank MSB (controller 00), bank LSB (controller 20) and then the program
  // change, in that order.
  QTest::mouseClick(window.SendSequenceButton(), Qt::LeftButton);
  EXPECT_EQ(Sent(), QStringLiteral("B0 00 00, B0 20 00, C0 00"));

  // Channel 15 gives status nibble F. Bank 121 = 0x79, and program index 127 = 0x7F.
  window.ChannelEdit()->SetValue(15);
  window.MSBBankEdit()->SetValue(121);
  window.LSBBankEdit()->SetValue(5);
  window.ProgramComboBox()->setCurrentIndex(127);
  EXPECT_EQ(window.ProgramComboBox()->currentText(), QStringLiteral("128: Gunshot"));
  const struct {
    QPushButton* Button;
    const char* Bytes;
  } buttons[] = {
    {window.SendMSBBankButton(), "BF 00 79"},
    {window.SendLSBBankButton(), "BF 20 05"},
    {window.SendProgramButton(), "CF 7F"},
    {window.SendSequenceButton(), "BF 00 79, BF 20 05, CF 7F"},
  };
  for (const auto& b : buttons) {
    QTest::mouseClick(b.Button, Qt::LeftButton);
    EXPECT_EQ(Sent(), QString::fromLatin1(b.Bytes)) << qPrintable(b.Button->text());
  }

  // Unticking the two bank steps leaves the program change alone in the sequence.
  window.SequenceCheckBox(0)->click();
  window.SequenceCheckBox(1)->click();
  QTest::mouseClick(window.SendSequenceButton(), Qt::LeftButton);
  EXPECT_EQ(Sent(), QStringLiteral("CF 7F"));
  // With all three boxes unticked the sequence has nothing to send, so its button is disabled.
  window.SequenceCheckBox(2)->click();
  EXPECT_FALSE(window.SendSequenceButton()->isEnabled());
  window.SequenceCheckBox(1)->click();
  EXPECT_TRUE(window.SendSequenceButton()->isEnabled());
  QTest::mouseClick(window.SendSequenceButton(), Qt::LeftButton);
  EXPECT_EQ(Sent(), QStringLiteral("BF 20 05"));

  // No program chosen: the program is never sent as -1.
  window.SequenceCheckBox(2)->click();
  window.ProgramComboBox()->setCurrentIndex(-1);
  QTest::mouseClick(window.SendSequenceButton(), Qt::LeftButton);
  QTest::mouseClick(window.SendProgramButton(), Qt::LeftButton);
  EXPECT_EQ(Sent(), QStringLiteral("BF 20 05"));
}

TEST_F(SenderWindows, ProgramChangerButtonsNeedAnOpenDevice)
{
  TMidiProgramChangeWindow window(*Out);
  // One character per button, in the order bank MSB, bank LSB, program, sequence.
  auto enabled = [&] {
    QString states;
    for (QPushButton* button : {window.SendMSBBankButton(), window.SendLSBBankButton(), window.SendProgramButton(),
                                window.SendSequenceButton()})
      states += button->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    return states;
  };
  EXPECT_EQ(enabled(), QStringLiteral("1111"));
  window.DeviceComboBox()->SetDeviceIndex(2);
  EXPECT_EQ(enabled(), QStringLiteral("0000"));
  // The third device is opened outside the window. The broadcast enables the buttons, and the
  // program change goes out on output 2 with the default channel and program.
  Out->DeviceIndexToDevice(2)->Open(nullptr);
  Broadcast(window);
  EXPECT_EQ(enabled(), QStringLiteral("1111"));
  QTest::mouseClick(window.SendProgramButton(), Qt::LeftButton);
  EXPECT_EQ(Sent(2), QStringLiteral("C0 00"));
  EXPECT_EQ(Sent(0), QString());
}

// ---------------------------------------------------------------- system messages window

class SystemWindow : public SenderWindows {
protected:
  // The window is built after the base set-up has installed and opened the devices.
  void SetUp() override
  {
    SenderWindows::SetUp();
    Window = std::make_unique<TMidiSystemWindow>(*Out);
  }
  void TearDown() override
  {
    // The window is destroyed before the base teardown removes the devices.
    Window.reset();
    SenderWindows::TearDown();
  }
  // Send, Start and Stop of each repetition, then the single-message buttons: 1 enabled.
  QString States() const
  {
    // One group of Send, Start and Stop per repetition in TRepetition order, separated by spaces.
    // Then one character per single-message button.
    QString states;
    for (int i = 0; i < TMidiSystemWindow::RepetitionCount; ++i) {
      const auto& buttons = Window->RepeatButtons(TMidiSystemWindow::TRepetition(i));
      for (QPushButton* button : {buttons.Send, buttons.Start, buttons.Stop})
        states += button->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
      states += QLatin1Char(' ');
    }
    for (QPushButton* button :
         {Window->SendIdentityRequestButton(), Window->SendSongPositionPointerButton(), Window->SendSongSelectButton(),
          Window->SendStartButton(), Window->SendContinueButton(), Window->SendStopButton(),
          Window->SendSystemResetButton()})
      states += button->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    return states;
  }
  // AWhich 0 is Send and 1 is Start; any other value gives Stop.
  QPushButton* Button(TMidiSystemWindow::TRepetition ARepetition, int AWhich) const
  {
    const auto& buttons = Window->RepeatButtons(ARepetition);
    return AWhich == 0 ? buttons.Send : AWhich == 1 ? buttons.Start : buttons.Stop;
  }

  std::unique_ptr<TMidiSystemWindow> Window;
};

TEST_F(SystemWindow, EachButtonSendsItsMessage)
{
  EXPECT_EQ(Window->windowTitle(), QStringLiteral("MIDI System messages"));
  EXPECT_EQ(Sent(), QString());
  using W = TMidiSystemWindow;
  // Each case changes the fields and then clicks one button. Settings carry over into later cases.
  const struct {
    std::function<void()> Set;
    QPushButton* Button;
    const char* Bytes;
  } cases[] = {
    {[&] { Window->ExclusiveLengthEdit()->SetValue(3); }, Button(W::rpExclusive, 0), "F0 7D F7"},
    {[&] { Window->ExclusiveDataButton(TExclusiveData::Zeros)->click(); }, Button(W::rpExclusive, 0), "F0 7D F7"},
    {[&] { Window->ExclusiveLengthEdit()->SetValue(8); }, Button(W::rpExclusive, 0), "F0 7D 00 00 00 00 00 F7"},
    {[&] { Window->ExclusiveDataButton(TExclusiveData::Counting)->click(); }, Button(W::rpExclusive, 0),
     "F0 7D 00 01 02 03 04 F7"},
    {[] {}, Window->SendIdentityRequestButton(), "F0 7E 7F 06 01 F7"},
    {[&] {
       Window->SpecificDeviceButton()->click();
       Window->IdentityDeviceEdit()->Edit()->selectAll();
       // The device field reads hexadecimal, so typed "10" is sent as 10.
       QTest::keyClicks(Window->IdentityDeviceEdit()->Edit(), QStringLiteral("10"));
     },
     Window->SendIdentityRequestButton(), "F0 7E 10 06 01 F7"},
    {[&] { Window->SongPositionEdit()->SetValue(8192); }, Window->SendSongPositionPointerButton(), "F2 00 40"},
    {[&] { Window->SongPositionEdit()->SetValue(16383); }, Window->SendSongPositionPointerButton(), "F2 7F 7F"},
    {[&] { Window->SongPositionEdit()->SetValue(129); }, Window->SendSongPositionPointerButton(), "F2 01 01"},
    {[&] { Window->SongNumberEdit()->SetValue(127); }, Window->SendSongSelectButton(), "F3 7F"},
    {[] {}, Button(W::rpTuneRequest, 0), "F6"},
    {[] {}, Button(W::rpTimingClock, 0), "F8"},
    {[] {}, Window->SendStartButton(), "FA"},
    {[] {}, Window->SendContinueButton(), "FB"},
    {[] {}, Window->SendStopButton(), "FC"},
    {[] {}, Button(W::rpActiveSensing, 0), "FE"},
    {[] {}, Window->SendSystemResetButton(), "FF"},
  };
  for (const auto& c : cases) {
    c.Set();
    QTest::mouseClick(c.Button, Qt::LeftButton);
    // The tooltip names the button when a case fails.
    EXPECT_EQ(Sent(), QString::fromLatin1(c.Bytes)) << qPrintable(c.Button->toolTip());
  }
  EXPECT_EQ(Button(W::rpExclusive, 0)->toolTip(), QStringLiteral("Send an Exclusive message"));
  EXPECT_EQ(Button(W::rpExclusive, 1)->toolTip(), QStringLiteral("Start sending Exclusive messages"));
  EXPECT_EQ(Button(W::rpTimingClock, 2)->toolTip(), QStringLiteral("Stop sending Timing Clock messages"));
  EXPECT_EQ(Button(W::rpTimingClock, 0)->toolTip(), QStringLiteral("Send a Timing Clock message"));

  // The longest test message goes out whole.
  Window->ExclusiveLengthEdit()->SetValue(65536);
  QTest::mouseClick(Button(W::rpExclusive, 0), Qt::LeftButton);
  // Lets the SysEx completion run so the long message is recorded.
  QCoreApplication::processEvents();
  const std::vector<std::vector<uint8_t>> longs = Services->SentLong(0);
  ASSERT_EQ(longs.size(), 1u);
  EXPECT_EQ(longs[0], ExclusiveTestMessage(65536, TExclusiveData::Counting));
}

TEST_F(SystemWindow, DeviceFieldOfTheIdentityRequestOnlyForSpecific)
{
  // Generic is the default, and the device field and its label are enabled only while Specific is
  // chosen.
  EXPECT_TRUE(Window->GenericDeviceButton()->isChecked());
  EXPECT_FALSE(Window->IdentityDeviceEdit()->isEnabled());
  EXPECT_FALSE(Window->IdentityDeviceLabel()->isEnabled());
  EXPECT_EQ(Window->IdentityDeviceEdit()->Edit()->text(), QStringLiteral("00"));
  Window->SpecificDeviceButton()->click();
  EXPECT_TRUE(Window->IdentityDeviceEdit()->isEnabled());
  EXPECT_TRUE(Window->IdentityDeviceLabel()->isEnabled());
  // The device number can go up to 126.
  EXPECT_EQ(Window->IdentityDeviceEdit()->MaxValue(), 126);
  Window->GenericDeviceButton()->click();
  EXPECT_FALSE(Window->IdentityDeviceEdit()->isEnabled());
}

TEST_F(SystemWindow, StartSendsAtOnceAndEachTickOnceMore)
{
  using W = TMidiSystemWindow;
  // At rest every Send and Start is enabled and every Stop disabled.
  EXPECT_EQ(States(), QStringLiteral("110 110 110 110 1111111"));
  const struct {
    W::TRepetition Repetition;
    TIntegerUpDownEdit* Interval;
    const char* Message;
  } cases[] = {
    {W::rpTuneRequest, Window->TuneRequestIntervalEdit(), "F6"},
    {W::rpActiveSensing, Window->ActiveSensingIntervalEdit(), "FE"},
    {W::rpTimingClock, Window->BPMEdit(), "F8"},
    {W::rpExclusive, Window->ExclusiveIntervalEdit(), "F0 7D 00 F7"},
  };
  // Length 4 gives one data byte: F0 7D 00 F7.
  Window->ExclusiveLengthEdit()->SetValue(4);
  for (const auto& c : cases) {
    // Interval 1 for the timed repetitions and the 250 BPM maximum for the clock, so three
    // messages come quickly.
    c.Interval->SetValue(c.Repetition == W::rpTimingClock ? 250 : 1);
    QTest::mouseClick(Button(c.Repetition, 1), Qt::LeftButton);
    // Start sends one message at once, before the first timer tick.
    EXPECT_EQ(Sent(), QString::fromLatin1(c.Message)) << c.Message;
    EXPECT_TRUE(Window->Repeating(c.Repetition));
    EXPECT_FALSE(Button(c.Repetition, 1)->isEnabled());
    EXPECT_TRUE(Button(c.Repetition, 2)->isEnabled());
    // Waits up to 5 s for the timer to add at least two more.
    EXPECT_TRUE(QTest::qWaitFor([&] { return SentCount() >= 3; }, 5000)) << c.Message;
    QTest::mouseClick(Button(c.Repetition, 2), Qt::LeftButton);
    EXPECT_FALSE(Window->Repeating(c.Repetition));
    const QString repeated = Sent();
    // The first message came from Start and the second from a tick; every recorded message must be
    // the same one.
    EXPECT_TRUE(repeated.startsWith(QString::fromLatin1(c.Message) + QStringLiteral(", ") + QString::fromLatin1(c.Message)))
      << qPrintable(repeated);
    EXPECT_EQ(repeated.split(QStringLiteral(", ")).count(QString::fromLatin1(c.Message)),
              repeated.split(QStringLiteral(", ")).size());
    // Stopped: nothing more arrives.
    QTest::qWait(30);
    EXPECT_EQ(Sent(), QString()) << c.Message;
  }
  EXPECT_EQ(States(), QStringLiteral("110 110 110 110 1111111"));
  // The settings stay after stopping: 250 BPM, and the exclusive timer at interval 1 as a precise
  // timer.
  EXPECT_EQ(Window->TimingClock()->Bpm(), 250);
  EXPECT_EQ(Window->ExclusiveTimer()->interval(), 1);
  EXPECT_TRUE(Window->ExclusiveTimer()->timerType() == Qt::PreciseTimer);
}

TEST_F(SystemWindow, ADeviceChangeStopsClockAndSensingButNotTheOthers)
{
  using W = TMidiSystemWindow;
  // 10000 keeps the exclusive and tune request repetitions from ticking during the checks.
  Window->TuneRequestIntervalEdit()->SetValue(10000);
  Window->ExclusiveIntervalEdit()->SetValue(10000);
  Window->ExclusiveLengthEdit()->SetValue(3);
  for (W::TRepetition repetition : {W::rpExclusive, W::rpTuneRequest, W::rpTimingClock, W::rpActiveSensing})
    QTest::mouseClick(Button(repetition, 1), Qt::LeftButton);
  // Each Start sends once at once, in click order.
  EXPECT_EQ(Sent(), QStringLiteral("F0 7D F7, F6, F8, FE"));
  EXPECT_EQ(States(), QStringLiteral("101 101 101 101 1111111"));

  // Changing the device stops the clock and active sensing repetitions; the exclusive and tune
  // request ones keep running.
  Window->DeviceComboBox()->SetDeviceIndex(1);
  EXPECT_TRUE(Window->Repeating(W::rpExclusive));
  EXPECT_TRUE(Window->Repeating(W::rpTuneRequest));
  EXPECT_FALSE(Window->Repeating(W::rpTimingClock));
  EXPECT_FALSE(Window->Repeating(W::rpActiveSensing));
  EXPECT_EQ(States(), QStringLiteral("101 101 110 110 1111111"));
  // The tune request goes on with the new device.
  Window->TuneRequestIntervalEdit()->SetValue(1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return SentCount(1) >= 2; }, 5000));
  EXPECT_EQ(Sent(0), QString());

  // To the closed device: no sending, but the running repetitions can still be stopped.
  Window->DeviceComboBox()->SetDeviceIndex(2);
  EXPECT_EQ(States(), QStringLiteral("001 001 000 000 0000000"));
  QTest::mouseClick(Button(W::rpTuneRequest, 2), Qt::LeftButton);
  EXPECT_FALSE(Window->Repeating(W::rpTuneRequest));
  EXPECT_EQ(States(), QStringLiteral("001 000 000 000 0000000"));

  // The broadcast runs the same device change for the device already chosen.
  Window->DeviceComboBox()->SetDeviceIndex(1);
  QTest::mouseClick(Button(W::rpTimingClock, 1), Qt::LeftButton);
  EXPECT_TRUE(Window->Repeating(W::rpTimingClock));
  // The broadcast applies the same rule to the unchanged device: the clock stops and exclusive
  // keeps running.
  Broadcast(*Window);
  EXPECT_EQ(Window->DeviceComboBox()->DeviceIndex(), 1);
  EXPECT_FALSE(Window->Repeating(W::rpTimingClock));
  EXPECT_TRUE(Window->Repeating(W::rpExclusive));
  EXPECT_EQ(States(), QStringLiteral("101 110 110 110 1111111"));
  QTest::mouseClick(Button(W::rpExclusive, 2), Qt::LeftButton);
  EXPECT_EQ(States(), QStringLiteral("110 110 110 110 1111111"));
  // None of the device changes may have raised an exception in a handler.
  EXPECT_TRUE(Reported.isEmpty()) << qPrintable(Reported.join(QLatin1Char('\n')));
}

TEST_F(SystemWindow, ASendErrorStopsTheExclusiveRepetitionAndIsReportedOnce)
{
  using W = TMidiSystemWindow;
  Window->ExclusiveLengthEdit()->SetValue(3);
  QTest::mouseClick(Button(W::rpExclusive, 1), Qt::LeftButton);
  EXPECT_EQ(Sent(), QStringLiteral("F0 7D F7"));
  // From here on, every SysEx send on output 0 fails.
  Services->OutDevice(0).LongMsgResult = MidiErrorNotReady;
  // Interval 1 makes the next tick, and its failing send, come soon.
  Window->ExclusiveIntervalEdit()->SetValue(1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Window->Repeating(W::rpExclusive); }, 5000));
  // Later ticks must not report the error again.
  QTest::qWait(30); // ticks that would follow
  ASSERT_EQ(Reported.size(), 1);
  EXPECT_TRUE(Reported[0].startsWith(QStringLiteral("Error: Error sending MIDI System Exclusive message")))
    << qPrintable(Reported[0]);
  EXPECT_EQ(States(), QStringLiteral("110 110 110 110 1111111"));

  // A failing "Start" leaves the repetition off; a failing "Send" is reported by its caller.
  QTest::mouseClick(Button(W::rpExclusive, 1), Qt::LeftButton);
  EXPECT_FALSE(Window->Repeating(W::rpExclusive));
  EXPECT_EQ(Reported.size(), 2);
  EXPECT_THROW(Window->SendExclusive(), EMidiOutDevice);
  EXPECT_EQ(Sent(), QString());
}

TEST_F(SystemWindow, AnExclusiveTickWaitsWhileEarlierSysExIsOnItsWay)
{
  using W = TMidiSystemWindow;
  // SysEx on output 0 now stays pending until CompletePending is called.
  Services->OutDevice(0).NeverCompletes = true;
  Window->ExclusiveLengthEdit()->SetValue(3);
  QTest::mouseClick(Button(W::rpExclusive, 1), Qt::LeftButton);
  ASSERT_EQ(PendingSysExBufferCount(), 1u);
  // Ticks while the earlier SysEx is still pending send nothing, so only Start's message is
  // recorded.
  Window->ExclusiveTimerTimer();
  Window->ExclusiveTimerTimer();
  EXPECT_EQ(Sent(), QStringLiteral("F0 7D F7"));
  // Completion arrives through the event loop, so events are processed before the pending count is
  // checked.
  Services->CompletePending(0);
  QCoreApplication::processEvents();
  ASSERT_EQ(PendingSysExBufferCount(), 0u);
  Services->OutDevice(0).NeverCompletes = false;
  // With nothing pending, the next tick sends again.
  Window->ExclusiveTimerTimer();
  EXPECT_EQ(Sent(), QStringLiteral("F0 7D F7"));
  QTest::mouseClick(Button(W::rpExclusive, 2), Qt::LeftButton);
}

TEST_F(SystemWindow, NothingCanBeSentWithoutAnOpenDevice)
{
  Window->DeviceComboBox()->SetDeviceIndex(2);
  EXPECT_EQ(States(), QStringLiteral("000 000 000 000 0000000"));
  // On a closed device these calls neither send nor throw.
  Window->SendExclusive();
  Window->SendTuneRequest();
  Window->SendTimingClock();
  Window->SendActiveSensing();
  Window->ExclusiveTimerTimer();
  EXPECT_EQ(Sent(2), QString());
  Out->DeviceIndexToDevice(2)->Open(nullptr);
  // After the device is opened and the broadcast arrives the buttons come back, and reopening
  // sends nothing by itself.
  Broadcast(*Window);
  EXPECT_EQ(States(), QStringLiteral("110 110 110 110 1111111"));
  EXPECT_EQ(Sent(2), QString());
}

} // namespace
} // namespace kelvaro
