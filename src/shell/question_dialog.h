#pragma once

#include "shell/user_dialogs.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace kelvaro {

// Centres a window that is about to be shown on the screen of the active window (the primary
// screen when there is none), inside the screen's available area. Its current size counts;
// the window frame is not known before the window is shown.
void CentreOnScreen(QWidget* AWindow);

// The program's own yes/no question: the question with "?" appended, as plain text with line
// breaks at carriage returns, over the buttons Help, Yes, No and Cancel. Help shows only with
// a help context, Cancel only when asked for. Escape and the window's close button answer
// Cancel, or No when there is no Cancel.
class TQuestionDialog : public QDialog {
  Q_OBJECT
public:
  TQuestionDialog(const QString& AQuestion, bool ADefaultYes, bool AWithCancel, int AHelpContext = 0,
                  QWidget* AParent = nullptr);

  // Shown modally, centred on the screen; the button pressed.
  TQuestionAnswer Ask();

  // The answer so far: the Escape answer until a button is pressed.
  TQuestionAnswer Answer() const { return FAnswer; }
  int HelpContext() const { return FHelpContext; }

  QLabel* QuestionLabel() const { return FQuestionLabel; }
  QPushButton* HelpButton() const { return FHelpButton; }
  QPushButton* YesButton() const { return FYesButton; }
  QPushButton* NoButton() const { return FNoButton; }
  QPushButton* CancelButton() const { return FCancelButton; }

  // Escape and the window's close button.
  void reject() override;

signals:
  // The program has no help system of its own; whoever has one listens here.
  void OnHelp(int AHelpContext);

private:
  void Finish(TQuestionAnswer AAnswer);

  bool FWithCancel;
  int FHelpContext;
  TQuestionAnswer FAnswer;
  QLabel* FQuestionLabel = nullptr;      // child
  QPushButton* FHelpButton = nullptr;    // child
  QPushButton* FYesButton = nullptr;     // child
  QPushButton* FNoButton = nullptr;      // child
  QPushButton* FCancelButton = nullptr;  // child
};

} // namespace kelvaro
