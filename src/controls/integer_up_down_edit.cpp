/*
 * Provides numeric line edits with spin buttons. TCustomNumberEdit filters keys, clipboard and
 * mouse pastes. TCustomIntegerEdit keeps a 64-bit value clamped to a range and shows it shifted,
 * in base 2, 10 or 16, or as a caller-supplied string. TUpDownForNumberEdit draws two arrow halves
 * that step the edit and auto-repeat while held, and TNumberUpDownEdit lays out edit and buttons
 * and forwards OnChange. FChangeKind tells the textChanged handler whether text came from the
 * program or the user. While loading, setters only store values and EndLoad shows the result.
 */
#include "controls/integer_up_down_edit.h"

#include "shell/basic_window.h"
#include "shell/conversions.h"
#include "shell/user_dialogs.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <limits>
#include <utility>

namespace kelvaro {

namespace {

// A function-local static, so it exists on first use. While it is empty, Beep falls back to
// QApplication::beep.
TBeepHandler& InstalledBeepHandler()
{
  static TBeepHandler handler;
  return handler;
}

// Puts AKind back when the scope ends, also by an exception.
class TChangeKindGuard {
public:
  // Sets the kind on entry to the scope.
  TChangeKindGuard(TChangeKind& AKind, TChangeKind ADuring) : FKind(AKind) { FKind = ADuring; }
  // Restores ckTextChanged rather than the kind found on entry, so outside any guard the kind is
  // always text-changed.
  ~TChangeKindGuard() { FKind = ckTextChanged; }
  TChangeKindGuard(const TChangeKindGuard&) = delete;
  TChangeKindGuard& operator=(const TChangeKindGuard&) = delete;

private:
  TChangeKind& FKind;
};

// Key codes 8 (Backspace) and 13 (carriage return), used by the character filter.
constexpr QChar BackspaceChar(8);
constexpr QChar ReturnChar(13);

// Leading blanks, an optional sign, then decimal digits to the end, within the signed 64-bit
// range.
bool ParseDecimal(const QString& AText, int64_t& AResult)
{
  qsizetype i = 0;
  while (i < AText.size() && AText[i] == QLatin1Char(' '))
    ++i;
  bool negative = false;
  if (i < AText.size() && (AText[i] == QLatin1Char('+') || AText[i] == QLatin1Char('-'))) {
    negative = AText[i] == QLatin1Char('-');
    ++i;
  }
  // Text made only of blanks and a sign fails here, and so does empty text. Trailing blanks fail
  // in the digit loop.
  if (i == AText.size())
    return false;
  // The magnitude may reach 2^63 for the smallest negative number.
  const uint64_t limit = negative ? uint64_t(1) << 63 : uint64_t(std::numeric_limits<int64_t>::max());
  uint64_t magnitude = 0;
  for (; i < AText.size(); ++i) {
    const char16_t c = AText[i].unicode();
    if (c < u'0' || c > u'9')
      return false;
    const uint64_t digit = c - u'0';
    // Checked before multiplying, so the magnitude never passes the limit. For positive input the
    // limit is 9223372036854775807. With magnitude 922337203685477580, digit 7 gives (limit-7)/10
    // = 922337203685477580, which is not greater, so it is accepted. Digit 8 gives
    // 922337203685477579, which is less than the magnitude, so it is rejected.
    if (magnitude > (limit - digit) / 10)
      return false;
    magnitude = magnitude * 10 + digit;
  }
  // The negation is done in unsigned arithmetic, so a magnitude of 2^63 becomes the smallest
  // int64_t.
  AResult = negative ? int64_t(0 - magnitude) : int64_t(magnitude);
  return true;
}

} // namespace

void Beep()
{
  // An installed handler replaces the system beep entirely.
  if (const TBeepHandler& handler = InstalledBeepHandler())
    handler();
  else
    QApplication::beep();
}

TBeepHandler SetBeepHandler(TBeepHandler AHandler)
{
  // Returns the previous handler, so a caller can put it back later.
  return std::exchange(InstalledBeepHandler(), std::move(AHandler));
}

// --- TCustomNumberEdit ---

TCustomNumberEdit::TCustomNumberEdit(QWidget* AParent) : QLineEdit(AParent)
{
  // Typed text passes the character filter in keyPressEvent; input methods and drops would
  // go around it.
  setAttribute(Qt::WA_InputMethodEnabled, false);
  setAcceptDrops(false);
  // textChanged fires both for typing and for setText. Change tells the two apart through
  // FChangeKind.
  connect(this, &QLineEdit::textChanged, this, [this] { Change(); });
}

TCustomNumberEdit::~TCustomNumberEdit() = default;

// Setters called during loading only store their values. This recomputes the length limit and
// shows the value once everything is set. The guard in ValueToText keeps this from raising
// OnChange.
void TCustomNumberEdit::EndLoad()
{
  FLoading = false;
  UpdateMaxLength();
  ValueToText();
}

// Accepted characters are those in ValidChars, '+', '-' only when negatives are allowed, and
// control codes other than Return. With the editor disabled, every printable character and
// Backspace are refused as well.
bool TCustomNumberEdit::IsValidChar(QChar AKey) const
{
  const char16_t key = AKey.unicode();
  bool result = ValidChars().contains(AKey) || AKey == QLatin1Char('+') ||
                (AKey == QLatin1Char('-') && NegativeAllowed()) || (key < 32 && AKey != ReturnChar);
  if (!FEditorEnabled && result && (key >= 32 || AKey == BackspaceChar || AKey == ReturnChar))
    result = false;
  return result;
}

void TCustomNumberEdit::ValueToText()
{
  TChangeKindGuard guard(FChangeKind, ckValueToText);
  // Because of the guard, the resulting textChanged arrives as ckValueToText. Text shown from the
  // value is therefore neither parsed back nor reported through OnChange.
  setText(ValueText());
}

bool TCustomNumberEdit::StepUp()
{
  // A read-only field, or a step that cannot move, counts as a failure and beeps. The spin button
  // starts repeating only on a true result.
  const bool stepped = !isReadOnly() && Increase();
  if (!stepped)
    Beep();
  return stepped;
}

bool TCustomNumberEdit::StepDown()
{
  const bool stepped = !isReadOnly() && Decrease();
  if (!stepped)
    Beep();
  return stepped;
}

void TCustomNumberEdit::CutToClipboard()
{
  if (EditAllowed())
    cut();
}

void TCustomNumberEdit::PasteFromClipboard(QClipboard::Mode AMode)
{
  if (!EditAllowed())
    return;
  const QString clip = QApplication::clipboard()->text(AMode);
  // A limit of 0 means no limit, so the whole clip fits. Otherwise the room is the limit minus the
  // text that survives replacing the selection. Example: limit 4, text "1234" with "23" selected
  // gives room 2, so pasting "5678" inserts "56".
  const int room = FMaxLength == 0 ? int(clip.size())
                                   : FMaxLength - int(text().size() - selectedText().size());
  // As much as fits; the rest is dropped.
  if (!clip.isEmpty() && room > 0)
    insert(clip.left(room));
}

QMenu* TCustomNumberEdit::CreateEditMenu()
{
  // Our own menu rather than QLineEdit's, so that cut and paste go through the rules above.
  auto* menu = new QMenu(this);
  const bool writable = !isReadOnly();
  const bool selected = hasSelectedText();
  // Every action gets an object name, its enabled state and a slot connected to triggered.
  auto add = [menu](const QString& AText, const char* AName, bool AEnabled, auto ASlot) {
    QAction* action = menu->addAction(AText);
    action->setObjectName(QLatin1String(AName));
    action->setEnabled(AEnabled);
    QObject::connect(action, &QAction::triggered, ASlot);
    return action;
  };
  add(QStringLiteral("&Undo"), "edit-undo", writable && isUndoAvailable(), [this] { undo(); });
  menu->addSeparator();
  add(QStringLiteral("Cu&t"), "edit-cut", EditAllowed() && selected, [this] { CutToClipboard(); });
  add(QStringLiteral("&Copy"), "edit-copy", selected, [this] { copy(); });
  // Checks the default clipboard, the same one PasteFromClipboard reads by default.
  add(QStringLiteral("&Paste"), "edit-paste", EditAllowed() && !QApplication::clipboard()->text().isEmpty(),
      [this] { PasteFromClipboard(); });
  add(QStringLiteral("&Delete"), "edit-delete", writable && selected, [this] { del(); });
  menu->addSeparator();
  add(QStringLiteral("Select &All"), "select-all", !text().isEmpty(), [this] { selectAll(); });
  // The menu is parented to the edit; contextMenuEvent arranges for it to be deleted on close.
  return menu;
}

void TCustomNumberEdit::Change()
{
  // Only changes made through SetValue raise OnChange here. Typed text is handled by the integer
  // override.
  if (FChangeKind == ckValueChanged)
    NotifyChange();
}

void TCustomNumberEdit::NotifyChange()
{
  if (IsLoading())
    return;
  // The sender is whatever ChangeSender returns; the nested edit returns its parent control.
  emit OnChange(ChangeSender());
}

bool TCustomNumberEdit::FitsMaxLength(int ACount) const
{
  // Example with limit 3 and text "12" with nothing selected: one more character gives 2-0+1 = 3,
  // which fits. A second one would give 4, which does not. Selecting both digits first gives
  // 2-2+1.
  return FMaxLength == 0 || text().size() - selectedText().size() + ACount <= FMaxLength;
}

void TCustomNumberEdit::keyPressEvent(QKeyEvent* AEvent)
{
  const int key = AEvent->key();
  // Arrow keys step the value and are consumed, so the cursor never moves on them.
  if (key == Qt::Key_Up || key == Qt::Key_Down) {
    if (key == Qt::Key_Up)
      StepUp();
    else
      StepDown();
    AEvent->accept();
    return;
  }
  // Cut and paste shortcuts go through this class's own methods, so the edit rules and length
  // limit apply to them.
  if (AEvent->matches(QKeySequence::Cut) || AEvent->matches(QKeySequence::Paste)) {
    if (AEvent->matches(QKeySequence::Cut))
      CutToClipboard();
    else
      PasteFromClipboard();
    AEvent->accept();
    return;
  }
  if (key == Qt::Key_Backspace) {
    // IsValidChar refuses Backspace when the editor is disabled or when display strings are in
    // use.
    if (isReadOnly() || !IsValidChar(BackspaceChar)) {
      Beep();
      AEvent->accept();
      return;
    }
    QLineEdit::keyPressEvent(AEvent);
    return;
  }
  // Text the edit would insert: printable characters without Ctrl (AltGr is Ctrl+Alt).
  const QString typed = AEvent->text();
  const Qt::KeyboardModifiers modifiers = AEvent->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
  // 127 is DEL. Ctrl alone is excluded, but Ctrl+Alt (AltGr) still types.
  if (!typed.isEmpty() && typed[0].unicode() >= 32 && typed[0].unicode() != 127 &&
      modifiers != Qt::ControlModifier) {
    bool accepted = !isReadOnly();
    for (const QChar c : typed)
      accepted = accepted && IsValidChar(c);
    // The key is consumed in every case, including refusals.
    AEvent->accept();
    if (!accepted)
      Beep();
    else if (FitsMaxLength(int(typed.size())))
      QLineEdit::keyPressEvent(AEvent);
    return;
  }
  // Navigation, shortcuts, Escape and Return: the edit's ordinary processing, which passes
  // Return on to a dialog's default button.
  QLineEdit::keyPressEvent(AEvent);
}

void TCustomNumberEdit::focusInEvent(QFocusEvent* AEvent)
{
  // Read before the base call, so the code below can tell whether the base call added a selection.
  const bool hadSelection = hasSelectedText();
  QLineEdit::focusInEvent(AEvent);
  const Qt::FocusReason reason = AEvent->reason();
  // Returning to the window or from a popup is no entry into the field.
  if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
    return;
  // The press that gave the focus arrives next and tells which button it was.
  if (reason == Qt::MouseFocusReason) {
    // The following mousePressEvent reads and clears this flag.
    FEnteredByMouse = true;
    return;
  }
  if (FAutoSelect)
    selectAll();
  else if (!hadSelection && hasSelectedText())
    deselect(); // QLineEdit selects all on Tab by itself
}

void TCustomNumberEdit::mousePressEvent(QMouseEvent* AEvent)
{
  // The flag is cleared by the first press, whether or not that press selects anything.
  const bool entering = std::exchange(FEnteredByMouse, false);
  QLineEdit::mousePressEvent(AEvent);
  // A left press places the cursor, so only other buttons select all when they enter the field.
  if (entering && FAutoSelect && AEvent->button() != Qt::LeftButton)
    selectAll();
}

void TCustomNumberEdit::mouseReleaseEvent(QMouseEvent* AEvent)
{
  // QLineEdit would paste the X11 selection on a middle click itself, past the rules of
  // PasteFromClipboard. The press has already put the cursor where the click was.
  if (AEvent->button() == Qt::MiddleButton && QApplication::clipboard()->supportsSelection()) {
    if (EditAllowed()) {
      // Deselecting first makes the paste insert at the clicked cursor instead of replacing the
      // old selection.
      deselect();
      PasteFromClipboard(QClipboard::Selection);
    }
    // The event is accepted even when editing is not allowed, so QLineEdit's own paste never runs.
    AEvent->accept();
    return;
  }
  QLineEdit::mouseReleaseEvent(AEvent);
}

void TCustomNumberEdit::focusOutEvent(QFocusEvent* AEvent)
{
  QLineEdit::focusOutEvent(AEvent);
  // A popup (the context menu) or another application taking over leaves the field in place.
  const Qt::FocusReason reason = AEvent->reason();
  if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
    ValueToText();
}

void TCustomNumberEdit::contextMenuEvent(QContextMenuEvent* AEvent)
{
  QMenu* menu = CreateEditMenu();
  // popup() returns at once, so the menu deletes itself when it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(AEvent->globalPos());
}

// --- TCustomIntegerEdit ---

TCustomIntegerEdit::TCustomIntegerEdit(QWidget* AParent) : TCustomNumberEdit(AParent)
{
  // Shows FValue from the start, with a length limit that matches the range.
  UpdateMaxLength();
  ValueToText();
}

void TCustomIntegerEdit::SetBase(TBase AValue)
{
  FBase = AValue;
  // While loading, the setting is only stored; EndLoad shows it later.
  if (!IsLoading())
    ValueToText();
}

void TCustomIntegerEdit::SetMinDigits(int AValue)
{
  FMinDigits = AValue;
  if (!IsLoading())
    ValueToText();
}

void TCustomIntegerEdit::SetSuppressPlus(bool AValue)
{
  FSuppressPlus = AValue;
  if (!IsLoading())
    ValueToText();
}

void TCustomIntegerEdit::SetStringsPtr(TStringArrayPtr AValue)
{
  FStringsPtr = AValue;
  // A strings array turns typing off, because displayed values then come from the array.
  SetEditorEnabled(AValue == nullptr);
  if (!IsLoading())
    UpdateMaxLength();
}

void TCustomIntegerEdit::SetMinValue(int64_t AValue)
{
  int64_t sum;
  // Refuses a minimum whose shifted value would overflow 64 bits, so FormatValue can show the
  // bound. On refusal the old minimum stays.
  if (__builtin_add_overflow(AValue, FShift, &sum)) {
    UserDialogs().ShowError(QStringLiteral("Invalid minimum value ignored"));
    return;
  }
  FMinValue = AValue;
  if (!IsLoading())
    UpdateMaxLength();
}

void TCustomIntegerEdit::SetMaxValue(int64_t AValue)
{
  int64_t sum;
  if (__builtin_add_overflow(AValue, FShift, &sum)) {
    UserDialogs().ShowError(QStringLiteral("Invalid maximum value ignored"));
    return;
  }
  FMaxValue = AValue;
  if (!IsLoading())
    UpdateMaxLength();
}

void TCustomIntegerEdit::SetShift(int64_t AValue)
{
  int64_t sum;
  // The shift is checked against both bounds, because each of them is displayed shifted.
  if (__builtin_add_overflow(AValue, FMinValue, &sum) || __builtin_add_overflow(AValue, FMaxValue, &sum)) {
    UserDialogs().ShowError(QStringLiteral("Invalid shift value ignored"));
    return;
  }
  FShift = AValue;
  if (!IsLoading()) {
    UpdateMaxLength();
    ValueToText();
  }
}

void TCustomIntegerEdit::SetValue(int64_t AValue)
{
  // The value is clamped before it is stored: with range 0..127, SetValue(300) stores 127.
  FValue = ClampValue(AValue);
  if (IsLoading())
    return; // shown by EndLoad; nothing is notified while loading
  // Under this kind, the textChanged caused by setText reaches the base Change, which raises
  // OnChange.
  TChangeKindGuard guard(FChangeKind, ckValueChanged);
  const QString shown = ValueText();
  if (shown != text())
    setText(shown);
  else
    Change();
}

void TCustomIntegerEdit::ChangeParameters(int64_t AMaxValue, int64_t AShift, TStringArrayPtr AAnsiStringsPtr)
{
  // Max and shift are stored without the overflow checks of their setters, and the value is
  // neither clamped nor shown again here.
  FMaxValue = AMaxValue;
  FShift = AShift;
  SetStringsPtr(AAnsiStringsPtr);
}

void TCustomIntegerEdit::ChangeRange(int64_t AMaxValue, TStringArrayPtr AAnsiStringsPtr, int64_t AValue)
{
  // The max and the strings are set first, so SetValue clamps against the new bound and reads the
  // new array.
  SetMaxValue(AMaxValue);
  SetStringsPtr(AAnsiStringsPtr);
  SetValue(AValue);
}

void TCustomIntegerEdit::ChangeAll(int64_t AMinValue, int64_t AMaxValue, int64_t AShift,
                                   TStringArrayPtr AAnsiStringsPtr, int64_t AValue)
{
  // Min and max come before the shift, because SetShift checks itself against them.
  SetMinValue(AMinValue);
  SetMaxValue(AMaxValue);
  SetShift(AShift);
  SetStringsPtr(AAnsiStringsPtr);
  SetValue(AValue);
}

QString TCustomIntegerEdit::FormatValue(int64_t AValue) const
{
  int64_t shown;
  // The displayed number is value plus shift: value 0 with shift 1 shows "1".
  if (__builtin_add_overflow(AValue, FShift, &shown))
    throw EIntOverflow();
  // Unsigned, so that the smallest 64-bit number has a magnitude too.
  const uint64_t magnitude = shown < 0 ? 0 - uint64_t(shown) : uint64_t(shown);
  QString digits;
  switch (FBase) {
  case Base2:
    digits = UInt64ToBin(magnitude, FMinDigits);
    break;
  case Base10:
    // Example: magnitude 5 with FMinDigits 3 gives "005".
    digits = QString::number(magnitude).rightJustified(FMinDigits, QLatin1Char('0'));
    break;
  case Base16:
    // Hexadecimal digits are upper case: 255 gives "FF".
    digits = QString::number(magnitude, 16).toUpper().rightJustified(FMinDigits, QLatin1Char('0'));
    break;
  }
  if (shown < 0)
    return QLatin1Char('-') + digits;
  // The plus sign appears only when the shifted range reaches below zero. Zero never gets a sign.
  if (shown > 0 && NegativeAllowed() && !FSuppressPlus)
    return QLatin1Char('+') + digits;
  return digits;
}

int64_t TCustomIntegerEdit::ClampValue(int64_t AValue) const
{
  if (AValue < FMinValue)
    return FMinValue;
  if (AValue > FMaxValue)
    return FMaxValue;
  return AValue;
}

bool TCustomIntegerEdit::NegativeAllowed() const
{
  int64_t sum;
  if (__builtin_add_overflow(FMinValue, FShift, &sum))
    return FShift < 0; // only after ChangeParameters, which skips the checks
  return sum < 0;
}

bool TCustomIntegerEdit::Increase()
{
  int64_t next;
  // An overflowing step counts as a failed step, so the caller beeps.
  if (__builtin_add_overflow(FValue, FIncrement, &next))
    return false;
  // Snaps to the bound: value 125, increment 5, max 127 gives 127. The next press finds next ==
  // FValue and fails.
  if (next > FMaxValue)
    next = FMaxValue;
  if (next == FValue)
    return false;
  SetValue(next);
  return true;
}

bool TCustomIntegerEdit::Decrease()
{
  int64_t next;
  if (__builtin_sub_overflow(FValue, FIncrement, &next))
    return false;
  if (next < FMinValue)
    next = FMinValue;
  if (next == FValue)
    return false;
  SetValue(next);
  return true;
}

QString TCustomIntegerEdit::ValidChars() const
{
  switch (FBase) {
  case Base2:
    return QStringLiteral("01");
  case Base16:
    // Lower-case hexadecimal digits are accepted for typing, even though displayed digits are
    // upper case.
    return QStringLiteral("0123456789ABCDEFabcdef");
  case Base10:
    break;
  }
  return QStringLiteral("0123456789");
}

bool TCustomIntegerEdit::IsValidChar(QChar AKey) const
{
  // With display strings, every key is refused, Backspace and control codes included.
  return FStringsPtr == nullptr && TCustomNumberEdit::IsValidChar(AKey);
}

QString TCustomIntegerEdit::ValueText() const
{
  if (FStringsPtr == nullptr)
    return FormatValue(FValue);
  // The caller's array must cover MinValue..MaxValue; reading past it is refused.
  int64_t index;
  if (__builtin_sub_overflow(FValue, FMinValue, &index) || index < 0 || index >= FStringsPtr->size())
    throw EBug(QStringLiteral("No display string for value %1").arg(FValue));
  return FStringsPtr->at(qsizetype(index));
}

void TCustomIntegerEdit::UpdateMaxLength()
{
  if (FStringsPtr != nullptr)
    SetMaxLengthLimit(0);
  else
    SetMaxLengthLimit(int(std::max(FormatValue(FMinValue).size(), FormatValue(FMaxValue).size())));
}

bool TCustomIntegerEdit::ParseText(const QString& AText, int64_t& AResult) const
{
  uint64_t value = 0;
  int errorPos = 0;
  switch (FBase) {
  case Base2:
    BinToUInt64(AText, value, errorPos);
    break;
  case Base16:
    HexToInt64(AText, value, errorPos);
    break;
  case Base10:
    return ParseDecimal(AText, AResult);
  }
  // A nonzero error position from the base-2 or base-16 parser means the text did not parse.
  if (errorPos != 0)
    return false;
  AResult = int64_t(value); // 64 binary or 16 hexadecimal digits wrap into the negative range
  return true;
}

void TCustomIntegerEdit::Change()
{
  // Text set by the program goes to the base, which notifies only for SetValue.
  if (FChangeKind != ckTextChanged) {
    TCustomNumberEdit::Change();
    return;
  }
  int64_t parsed;
  int64_t value;
  // Text that does not parse leaves the value as it was.
  if (!ParseText(text(), parsed))
    return;
  // A difference beyond 64 bits lies outside any range.
  if (__builtin_sub_overflow(parsed, FShift, &value) || value < FMinValue || value > FMaxValue)
    return;
  // The typed text is kept as typed, not reformatted. With shift 1 and range 0..127, typing "128"
  // stores 127, and typing "0" gives -1, which is ignored.
  FValue = value;
  NotifyChange();
}

// --- TNestedIntegerEdit ---

TNestedIntegerEdit::TNestedIntegerEdit(TNumberUpDownEdit* AOwner) : TCustomIntegerEdit(AOwner), FOwner(AOwner) {}

bool TNestedIntegerEdit::IsLoading() const
{
  // Loading is the outer control's state, which only its EndLoad clears.
  return FOwner->IsLoading();
}

QObject* TNestedIntegerEdit::ChangeSender()
{
  // The parent is the up-down control, so OnChange names that control rather than the inner edit.
  return parent();
}

// --- TUpDownForNumberEdit ---

TUpDownForNumberEdit::TUpDownForNumberEdit(QWidget* AParent, TCustomNumberEdit* AAssociate)
  : QWidget(AParent), FAssociate(AAssociate)
{
  // Clicking the buttons never takes focus away from the edit; mousePressEvent hands focus to the
  // edit itself.
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::ArrowCursor);
}

TUpDownForNumberEdit::~TUpDownForNumberEdit() = default;

void TUpDownForNumberEdit::PaintHalf(QPainter& APainter, int ATop, int AHeight, bool AUp, bool AHeld) const
{
  const int w = width();
  const int t = ATop;
  const int h = AHeight;
  // Swapping the light and dark edges makes the held half look pressed.
  const QColor light = AHeld ? Qt::black : Qt::white;
  const QColor dark = AHeld ? Qt::white : Qt::black;
  APainter.fillRect(QRect(QPoint(1, t + 1), QPoint(w - 2, t + h - 2)), QColor(212, 208, 200));
  APainter.setPen(light);
  APainter.drawLine(0, t + h - 1, 0, t);
  APainter.drawLine(0, t, w - 1, t);
  APainter.setPen(dark);
  APainter.drawLine(w - 1, t, w - 1, t + h - 1);
  APainter.drawLine(w - 1, t + h - 1, 0, t + h - 1);

  // When held, the triangle moves one pixel right and down.
  const int shift = AHeld ? 1 : 0;
  // The apex sits a third of the way down for the up arrow and two thirds for the down arrow. With
  // h = 11 that is t+3 and t+7.
  const int apexY = AUp ? t + h / 3 : t + 2 * h / 3;
  const int baseY = AUp ? t + 2 * h / 3 : t + h / 3;
  const QPoint triangle[3] = {QPoint(w / 2 + shift, apexY + shift), QPoint(2 * w / 3 + shift, baseY + shift),
                              QPoint(w / 3 + shift, baseY + shift)};
  APainter.setPen(Qt::NoPen);
  APainter.setBrush(Qt::black);
  APainter.drawPolygon(triangle, 3);
  APainter.setBrush(Qt::NoBrush);
  // The outline with its corners, which the fill alone leaves out on the right and bottom.
  APainter.setPen(Qt::black);
  APainter.drawLine(triangle[0], triangle[1]);
  APainter.drawLine(triangle[1], triangle[2]);
  APainter.drawLine(triangle[2], triangle[0]);
}

void TUpDownForNumberEdit::paintEvent(QPaintEvent* /*AEvent*/)
{
  QPainter painter(this);
  // The upper half gets the rounded-down half, the lower half the rest: height 21 gives 10 and 11.
  const int upperHeight = height() / 2;
  PaintHalf(painter, 0, upperHeight, true, FState == snudUp);
  PaintHalf(painter, upperHeight, height() - upperHeight, false, FState == snudDown);
}

void TUpDownForNumberEdit::mousePressEvent(QMouseEvent* AEvent)
{
  // Focus moves to the edit first, for every mouse button.
  FAssociate->setFocus(Qt::OtherFocusReason);
  if (AEvent->button() != Qt::LeftButton)
    return;
  const bool up = AEvent->position().toPoint().y() < height() / 2;
  // No repeat starts when the first step fails, because the edit is read-only or already at a
  // bound.
  if (!(up ? FAssociate->StepUp() : FAssociate->StepDown()))
    return;
  FState = up ? snudUp : snudDown;
  // The first repeat comes after 400 ms; TimerExpired then shortens the interval to 100 ms.
  if (!FTimer) {
    FTimer = std::make_unique<QTimer>();
    FTimer->setInterval(400);
    connect(FTimer.get(), &QTimer::timeout, this, &TUpDownForNumberEdit::TimerExpired);
    FTimer->start();
  }
  update();
}

void TUpDownForNumberEdit::mouseReleaseEvent(QMouseEvent* /*AEvent*/)
{
  // Releasing any button ends the repeat.
  StopRepeating();
}

void TUpDownForNumberEdit::changeEvent(QEvent* AEvent)
{
  QWidget::changeEvent(AEvent);
  // A disabled control gets no release; the repeat must not outlive the press.
  if (AEvent->type() == QEvent::EnabledChange && !isEnabled())
    StopRepeating();
}

void TUpDownForNumberEdit::hideEvent(QHideEvent* AEvent)
{
  QWidget::hideEvent(AEvent);
  StopRepeating();
}

void TUpDownForNumberEdit::TimerExpired()
{
  // Every tick after the first comes at 100 ms, until StopRepeating destroys the timer.
  FTimer->setInterval(100);
  if (FState == snudUp)
    FAssociate->StepUp();
  else if (FState == snudDown)
    FAssociate->StepDown();
}

void TUpDownForNumberEdit::StopRepeating()
{
  if (FState == snudNormal)
    return;
  // Destroying the timer stops it and drops its connection.
  FTimer.reset();
  FState = snudNormal;
  update();
}

// --- TNumberUpDownEdit ---

TNumberUpDownEdit::TNumberUpDownEdit(QWidget* AParent, TEditClass AEditClass) : QWidget(AParent)
{
  // The starting size matches sizeHint.
  resize(66, 22);
  // The factory builds the edit as a child of this control; TIntegerUpDownEdit supplies an integer
  // edit.
  FEdit = AEditClass(this);
  FEdit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  FEdit->show();
  FUpDown = new TUpDownForNumberEdit(this, FEdit);
  FUpDown->show();
  // Focus given to the control lands in the edit.
  setFocusProxy(FEdit);
  // A signal-to-signal connection, so the edit's OnChange is re-emitted by this control.
  connect(FEdit, &TCustomNumberEdit::OnChange, this, &TNumberUpDownEdit::OnChange);
  LayoutChildren();
}

TNumberUpDownEdit::~TNumberUpDownEdit() = default;

void TNumberUpDownEdit::EndLoad()
{
  FLoading = false;
  FEdit->UpdateMaxLength();
  FEdit->ValueToText();
}

void TNumberUpDownEdit::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
  setGeometry(ALeft, ATop, AWidth, AHeight);
  // A hidden widget gets its resize event only when shown.
  LayoutChildren();
}

void TNumberUpDownEdit::SetFocus()
{
  FEdit->setFocus(Qt::OtherFocusReason);
}

void TNumberUpDownEdit::SetActiveControl(QWidget* AForm)
{
  // Only a form that contains the edit moves the focus into it.
  if (AForm != nullptr && AForm->isAncestorOf(FEdit))
    FEdit->setFocus(Qt::OtherFocusReason);
}

QSize TNumberUpDownEdit::sizeHint() const
{
  return QSize(66, 22);
}

void TNumberUpDownEdit::resizeEvent(QResizeEvent* AEvent)
{
  QWidget::resizeEvent(AEvent);
  LayoutChildren();
}

void TNumberUpDownEdit::LayoutChildren()
{
  // A resize can arrive before both children exist.
  if (FEdit == nullptr || FUpDown == nullptr)
    return;
  const int buttonWidth = ScaleByDpi(16);
  // The button gets ScaleByDpi(16) and the edit the rest. When that is 16 px, a width of 66 gives
  // an edit 50 wide. A control narrower than the button gives the edit width 0.
  const int editWidth = std::max(0, width() - buttonWidth);
  FEdit->setGeometry(0, 0, editWidth, height());
  FUpDown->setGeometry(editWidth, 0, width() - editWidth, height());
}

// --- TIntegerUpDownEdit ---

TIntegerUpDownEdit::TIntegerUpDownEdit(QWidget* AParent) : TNumberUpDownEdit(AParent, &TIntegerUpDownEdit::EditClass) {}

TCustomNumberEdit* TIntegerUpDownEdit::EditClass(TNumberUpDownEdit* AOwner)
{
  // Passed to the base constructor as the edit factory.
  return new TNestedIntegerEdit(AOwner);
}

TNestedIntegerEdit* TIntegerUpDownEdit::IntegerEdit() const
{
  // The cast holds because the edit always comes from EditClass, which creates a
  // TNestedIntegerEdit.
  return static_cast<TNestedIntegerEdit*>(Edit());
}

} // namespace kelvaro
