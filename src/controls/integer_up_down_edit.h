#pragma once

#include "shell/errors.h"

#include <QClipboard>
#include <QLineEdit>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

class QMenu;
class QTimer;

namespace kelvaro {

// The system's default beep. Tests install their own handler to count beeps.
using TBeepHandler = std::function<void()>;
void Beep();
// An empty handler restores QApplication::beep. Returns the previous handler.
TBeepHandler SetBeepHandler(TBeepHandler AHandler);

// A 64-bit sum that does not fit, met while formatting a value with its display offset.
class EIntOverflow : public Exception {
public:
  EIntOverflow() : Exception(QStringLiteral("Arithmetic overflow")) {}
};

// Why the text of a number edit changed.
enum TChangeKind { ckTextChanged, ckValueChanged, ckValueToText };

enum TBase { Base2, Base10, Base16 };

// Display strings indexed by Value - MinValue; owned by the caller, who keeps them alive.
using TStringArrayPtr = const QStringList*;

// The single-line edit of the number fields: keys, typed characters, cut and paste, focus and
// the change notification. What a number is, is left to the subclasses.
class TCustomNumberEdit : public QLineEdit {
  Q_OBJECT
public:
  explicit TCustomNumberEdit(QWidget* AParent = nullptr);
  ~TCustomNumberEdit() override;

  int64_t Increment() const { return FIncrement; }
  void SetIncrement(int64_t AValue) { FIncrement = AValue; }
  // False: the user may only step, not type, cut or paste.
  bool EditorEnabled() const { return FEditorEnabled; }
  void SetEditorEnabled(bool AValue) { FEditorEnabled = AValue; }
  bool AutoSelect() const { return FAutoSelect; }
  void SetAutoSelect(bool AValue) { FAutoSelect = AValue; }
  bool ReadOnly() const { return isReadOnly(); }
  void SetReadOnly(bool AValue) { setReadOnly(AValue); }
  TChangeKind ChangeKind() const { return FChangeKind; }
  // Characters; 0 is no limit. It restricts typing and pasting only, never a text the control
  // sets itself, so QLineEdit's own limit (which cuts every text) stays unused.
  int MaxLength() const { return FMaxLength; }

  // Stand-in for loading from a form file: setters called in between store their values
  // without re-displaying or notifying; EndLoad recomputes the length limit and shows the value.
  void BeginLoad() { FLoading = true; }
  void EndLoad();

  virtual bool IsLoading() const { return FLoading; }
  virtual bool NegativeAllowed() const = 0;
  // Step by Increment; whether the value changed.
  virtual bool Increase() = 0;
  virtual bool Decrease() = 0;
  virtual QObject* ChangeSender() { return this; }
  virtual QString ValidChars() const = 0;
  virtual bool IsValidChar(QChar AKey) const;
  virtual QString ValueText() const = 0;
  virtual void UpdateMaxLength() {}

  // Shows ValueText without notifying.
  void ValueToText();
  // From the keyboard and the buttons: refused when read-only; beeps when the step fails.
  bool StepUp();
  bool StepDown();
  // Ignored, without a beep, unless the editor is enabled and the edit not read-only.
  void CutToClipboard();
  // AMode Selection: the middle-button paste of X11.
  void PasteFromClipboard(QClipboard::Mode AMode = QClipboard::Clipboard);
  // The context menu, its cut and paste bound to the two above. Owned by the edit.
  QMenu* CreateEditMenu();

signals:
  void OnChange(QObject* ASender);

protected:
  // Runs on every change of the text, and directly from a Value assignment that leaves the
  // text as it is.
  virtual void Change();
  void NotifyChange();
  void SetMaxLengthLimit(int AValue) { FMaxLength = AValue; }

  void keyPressEvent(QKeyEvent* AEvent) override;
  void focusInEvent(QFocusEvent* AEvent) override;
  void focusOutEvent(QFocusEvent* AEvent) override;
  void mousePressEvent(QMouseEvent* AEvent) override;
  void mouseReleaseEvent(QMouseEvent* AEvent) override;
  void contextMenuEvent(QContextMenuEvent* AEvent) override;

  TChangeKind FChangeKind = ckTextChanged;
  int64_t FIncrement = 1;
  bool FEditorEnabled = true;

private:
  bool EditAllowed() const { return FEditorEnabled && !isReadOnly(); }
  // Whether typed text of ACount characters fits into the length limit.
  bool FitsMaxLength(int ACount) const;

  bool FAutoSelect = true;
  bool FEnteredByMouse = false; // focus came with a mouse press that has not arrived yet
  bool FLoading = false;
  int FMaxLength = 0;
};

// A 64-bit integer within MinValue..MaxValue, shown in base 2, 10 or 16 as Value + Shift, or
// as a string of a caller's array.
class TCustomIntegerEdit : public TCustomNumberEdit {
  Q_OBJECT
public:
  explicit TCustomIntegerEdit(QWidget* AParent = nullptr);

  TBase Base() const { return FBase; }
  void SetBase(TBase AValue);
  int MinDigits() const { return FMinDigits; }
  void SetMinDigits(int AValue);
  bool SuppressPlus() const { return FSuppressPlus; }
  void SetSuppressPlus(bool AValue);
  TStringArrayPtr StringsPtr() const { return FStringsPtr; }
  // Typing is enabled exactly when there are no strings.
  void SetStringsPtr(TStringArrayPtr AValue);
  int64_t MinValue() const { return FMinValue; }
  // Neither clamps nor re-displays the value. A bound whose sum with Shift overflows is
  // refused with a message.
  void SetMinValue(int64_t AValue);
  int64_t MaxValue() const { return FMaxValue; }
  void SetMaxValue(int64_t AValue);
  int64_t Shift() const { return FShift; }
  void SetShift(int64_t AValue);
  int64_t Value() const { return FValue; }
  // Clamped; runs the change notification exactly once, also when nothing changed.
  void SetValue(int64_t AValue);

  // MaxValue and Shift without the overflow checks, then the strings; value and text stay.
  void ChangeParameters(int64_t AMaxValue, int64_t AShift, TStringArrayPtr AAnsiStringsPtr);
  void ChangeRange(int64_t AMaxValue, TStringArrayPtr AAnsiStringsPtr, int64_t AValue);
  void ChangeAll(int64_t AMinValue, int64_t AMaxValue, int64_t AShift, TStringArrayPtr AAnsiStringsPtr,
                 int64_t AValue);

  // AValue + Shift in the current base: "-" for negative numbers, "+" for positive ones when
  // the field can show negative numbers. EIntOverflow when the sum does not fit.
  QString FormatValue(int64_t AValue) const;
  int64_t ClampValue(int64_t AValue) const;

  bool NegativeAllowed() const override;
  bool Increase() override;
  bool Decrease() override;
  QString ValidChars() const override;
  bool IsValidChar(QChar AKey) const override;
  QString ValueText() const override;
  void UpdateMaxLength() override;

protected:
  void Change() override;

private:
  // The text as a number in the current base; false when it does not parse.
  bool ParseText(const QString& AText, int64_t& AResult) const;

  TBase FBase = Base10;
  int FMinDigits = 0;
  bool FSuppressPlus = false;
  TStringArrayPtr FStringsPtr = nullptr;
  int64_t FMinValue = 0;
  int64_t FMaxValue = 0;
  int64_t FShift = 0;
  int64_t FValue = 0;
};

class TNumberUpDownEdit;

// The edit inside the composite: loads with its owner and names its owner as the sender of
// OnChange.
class TNestedIntegerEdit : public TCustomIntegerEdit {
  Q_OBJECT
public:
  explicit TNestedIntegerEdit(TNumberUpDownEdit* AOwner);

  bool IsLoading() const override;
  QObject* ChangeSender() override;

private:
  TNumberUpDownEdit* FOwner;
};

enum TUpDownState { snudNormal, snudUp, snudDown };

// The narrow button pair beside the edit. A successful first step starts the repeat timer:
// 400 ms to the first repetition, 100 ms after that, until the button is released.
class TUpDownForNumberEdit : public QWidget {
  Q_OBJECT
public:
  TUpDownForNumberEdit(QWidget* AParent, TCustomNumberEdit* AAssociate);
  ~TUpDownForNumberEdit() override;

  TCustomNumberEdit* Associate() const { return FAssociate; }
  TUpDownState State() const { return FState; }
  // Null unless a half is held.
  QTimer* Timer() const { return FTimer.get(); }

protected:
  void paintEvent(QPaintEvent* AEvent) override;
  void mousePressEvent(QMouseEvent* AEvent) override;
  void mouseReleaseEvent(QMouseEvent* AEvent) override;
  void changeEvent(QEvent* AEvent) override;
  void hideEvent(QHideEvent* AEvent) override;

private:
  void TimerExpired();
  void StopRepeating();
  void PaintHalf(QPainter& APainter, int ATop, int AHeight, bool AUp, bool AHeld) const;

  TUpDownState FState = snudNormal;
  std::unique_ptr<QTimer> FTimer;
  TCustomNumberEdit* FAssociate;
};

// The composite: an edit with the button pair at its right edge. Created at 66 x 22 pixels.
class TNumberUpDownEdit : public QWidget {
  Q_OBJECT
public:
  // Creates the inner edit as a child of its owner.
  using TEditClass = TCustomNumberEdit* (*)(TNumberUpDownEdit* AOwner);

  ~TNumberUpDownEdit() override;

  TCustomNumberEdit* Edit() const { return FEdit; }
  TUpDownForNumberEdit* UpDown() const { return FUpDown; }

  bool AutoSelect() const { return FEdit->AutoSelect(); }
  void SetAutoSelect(bool AValue) { FEdit->SetAutoSelect(AValue); }
  bool EditorEnabled() const { return FEdit->EditorEnabled(); }
  void SetEditorEnabled(bool AValue) { FEdit->SetEditorEnabled(AValue); }
  int64_t Increment() const { return FEdit->Increment(); }
  void SetIncrement(int64_t AValue) { FEdit->SetIncrement(AValue); }
  bool ReadOnly() const { return FEdit->ReadOnly(); }
  void SetReadOnly(bool AValue) { FEdit->SetReadOnly(AValue); }

  // See TCustomNumberEdit::BeginLoad; the inner edit loads with its owner.
  bool IsLoading() const { return FLoading; }
  void BeginLoad() { FLoading = true; }
  void EndLoad();

  void SetFocus();
  // The inner edit becomes the form's focus widget, shown as focused once the form is active.
  void SetActiveControl(QWidget* AForm);
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);

  QSize sizeHint() const override;

signals:
  void OnChange(QObject* ASender);

protected:
  TNumberUpDownEdit(QWidget* AParent, TEditClass AEditClass);

  // Lays out the children on every change of size.
  void resizeEvent(QResizeEvent* AEvent) override;

private:
  void LayoutChildren();

  TCustomNumberEdit* FEdit = nullptr;       // child
  TUpDownForNumberEdit* FUpDown = nullptr;  // child
  bool FLoading = false;
};

// The integer entry field of every window and dialog.
class TIntegerUpDownEdit : public TNumberUpDownEdit {
  Q_OBJECT
public:
  explicit TIntegerUpDownEdit(QWidget* AParent = nullptr);

  static TCustomNumberEdit* EditClass(TNumberUpDownEdit* AOwner);
  TNestedIntegerEdit* IntegerEdit() const;

  TBase Base() const { return IntegerEdit()->Base(); }
  void SetBase(TBase AValue) { IntegerEdit()->SetBase(AValue); }
  int MinDigits() const { return IntegerEdit()->MinDigits(); }
  void SetMinDigits(int AValue) { IntegerEdit()->SetMinDigits(AValue); }
  bool SuppressPlus() const { return IntegerEdit()->SuppressPlus(); }
  void SetSuppressPlus(bool AValue) { IntegerEdit()->SetSuppressPlus(AValue); }
  TStringArrayPtr StringsPtr() const { return IntegerEdit()->StringsPtr(); }
  void SetStringsPtr(TStringArrayPtr AValue) { IntegerEdit()->SetStringsPtr(AValue); }
  int64_t MinValue() const { return IntegerEdit()->MinValue(); }
  void SetMinValue(int64_t AValue) { IntegerEdit()->SetMinValue(AValue); }
  int64_t MaxValue() const { return IntegerEdit()->MaxValue(); }
  void SetMaxValue(int64_t AValue) { IntegerEdit()->SetMaxValue(AValue); }
  int64_t Shift() const { return IntegerEdit()->Shift(); }
  void SetShift(int64_t AValue) { IntegerEdit()->SetShift(AValue); }
  int64_t Value() const { return IntegerEdit()->Value(); }
  void SetValue(int64_t AValue) { IntegerEdit()->SetValue(AValue); }

  void ChangeParameters(int64_t AMaxValue, int64_t AShift, TStringArrayPtr AAnsiStringsPtr)
  {
    IntegerEdit()->ChangeParameters(AMaxValue, AShift, AAnsiStringsPtr);
  }
  void ChangeRange(int64_t AMaxValue, TStringArrayPtr AAnsiStringsPtr, int64_t AValue)
  {
    IntegerEdit()->ChangeRange(AMaxValue, AAnsiStringsPtr, AValue);
  }
  void ChangeAll(int64_t AMinValue, int64_t AMaxValue, int64_t AShift, TStringArrayPtr AAnsiStringsPtr,
                 int64_t AValue)
  {
    IntegerEdit()->ChangeAll(AMinValue, AMaxValue, AShift, AAnsiStringsPtr, AValue);
  }
};

} // namespace kelvaro
