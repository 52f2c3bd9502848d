/*
 * Builds and runs the program's yes/no question dialog, sized in pixels scaled from a 96 dpi
 * layout. The constructor creates the label and the four buttons, lays them out and fixes the
 * window size; Ask then centres the dialog and runs it modally. Each button handler stores its
 * answer in FAnswer before closing, and reject covers Escape and the close button. Ask returns
 * whatever FAnswer holds when exec ends.
 */
#include "shell/question_dialog.h"

#include "shell/basic_window.h"
#include "shell/qt_user_dialogs.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace kelvaro {

void CentreOnScreen(QWidget* AWindow)
{
  // Polishing and activating the layout first makes frameGeometry report the size the window will
  // have.
  AWindow->ensurePolished();
  if (QLayout* layout = AWindow->layout())
    layout->activate();
  const QWidget* active = QApplication::activeWindow();
  // When AWindow is itself the active window, it offers no other reference, and the primary screen
  // is used.
  QScreen* screen = active && active != AWindow ? active->screen() : QGuiApplication::primaryScreen();
  if (!screen)
    return;
  const QRect area = screen->availableGeometry();
  const QSize size = AWindow->frameGeometry().size();
  // std::max keeps the top-left corner inside the area when the window is larger than it. For an
  // area of 1920 x 1040 and a window of 405 x 130, the offsets are 757 and 455.
  AWindow->move(area.left() + std::max(0, (area.width() - size.width()) / 2),
                area.top() + std::max(0, (area.height() - size.height()) / 2));
}

TQuestionDialog::TQuestionDialog(const QString& AQuestion, bool ADefaultYes, bool AWithCancel, int AHelpContext,
                                 QWidget* AParent)
  : QDialog(AParent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowCloseButtonHint),
    FWithCancel(AWithCancel),
    FHelpContext(AHelpContext),
    FAnswer(AWithCancel ? TQuestionAnswer::Cancel : TQuestionAnswer::No)
{
  setWindowTitle(QStringLiteral("Question"));

  FQuestionLabel = new QLabel(this);
  // Questions quote file names and received text: never markup, never mnemonics.
  FQuestionLabel->setTextFormat(Qt::PlainText);
  FQuestionLabel->setWordWrap(true);
  FQuestionLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  FQuestionLabel->setText(MessageBoxText(AQuestion) + QLatin1Char('?'));

  FHelpButton = new QPushButton(QStringLiteral("&Help"), this);
  FYesButton = new QPushButton(QStringLiteral("&Yes"), this);
  FNoButton = new QPushButton(QStringLiteral("&No"), this);
  FCancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  FHelpButton->setVisible(AHelpContext != 0);
  FCancelButton->setVisible(AWithCancel);
  // Help does not close the dialog; it only passes the context on.
  connect(FHelpButton, &QPushButton::clicked, this, [this] { emit OnHelp(FHelpContext); });
  connect(FYesButton, &QPushButton::clicked, this, [this] { Finish(TQuestionAnswer::Yes); });
  connect(FNoButton, &QPushButton::clicked, this, [this] { Finish(TQuestionAnswer::No); });
  connect(FCancelButton, &QPushButton::clicked, this, [this] { Finish(TQuestionAnswer::Cancel); });

  // Laid out for 96 pixels per inch: a client area of 405 x 130 with a label of 375 x 69. A
  // question longer than four lines makes the dialog taller rather than being cut off.
  ensurePolished();
  const int labelWidth = ScaleByDpi(375);
  FQuestionLabel->setFixedWidth(labelWidth);
  // heightForWidth gives the height the wrapped text needs at this width. The scaled 69 is only
  // the floor.
  FQuestionLabel->setFixedHeight(std::max(ScaleByDpi(69), FQuestionLabel->heightForWidth(labelWidth)));

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(ScaleByDpi(6));
  buttons->addStretch();
  for (QPushButton* button : {FHelpButton, FYesButton, FNoButton, FCancelButton}) {
    // The style's minimum width does not grow with the font.
    button->setMinimumWidth(ScaleByDpi(75));
    buttons->addWidget(button);
  }

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(ScaleByDpi(15), ScaleByDpi(10), ScaleByDpi(15), ScaleByDpi(10));
  layout->setSpacing(ScaleByDpi(8));
  layout->addWidget(FQuestionLabel);
  layout->addStretch();
  layout->addLayout(buttons);
  layout->activate();
  // The layout's own size hint wins over the 405 x 130 minimum when a long question or a large
  // font needs more room.
  setFixedSize(std::max(ScaleByDpi(405), layout->sizeHint().width()),
               std::max(ScaleByDpi(130), layout->sizeHint().height()));

  QPushButton* defaultButton = ADefaultYes ? FYesButton : FNoButton;
  defaultButton->setDefault(true);
  // The default button answers Enter, and with focus it also answers Space.
  defaultButton->setFocus();
}

TQuestionAnswer TQuestionDialog::Ask()
{
  CentreOnScreen(this);
  exec();
  return FAnswer;
}

void TQuestionDialog::reject()
{
  FAnswer = FWithCancel ? TQuestionAnswer::Cancel : TQuestionAnswer::No;
  QDialog::reject();
}

void TQuestionDialog::Finish(TQuestionAnswer AAnswer)
{
  FAnswer = AAnswer;
  // Answers other than Yes close through QDialog::reject directly. This skips the override, which
  // would overwrite FAnswer with the Escape answer.
  if (AAnswer == TQuestionAnswer::Yes)
    accept();
  else
    QDialog::reject();
}

} // namespace kelvaro
