/*
 * Wraps the recorded-message buffer as a six-column table model whose row count, FShownCount, lags
 * behind the buffer until Flush runs. Add stores a message, notes whether rows were appended or
 * moved, and posts a single queued Flush. Flush then reports removals, changed rows and
 * insertions, in that order, and emits CountChanged and MessagesAdded. Clear, Delete,
 * ApplyCapacity and FormatsChanged flush first, so their notifications start from rows the views
 * already know. Cell text is built on request from the options' formats.
 */
#include "windows/monitor/midi_message_model.h"

#include "midi/midi_devices.h"

#include <QMetaObject>
#include <algorithm>

namespace kelvaro {

TMidiMessageModel::TMidiMessageModel(const TMidiMessageOptions& AOptions, QObject* AParent)
    : QAbstractTableModel(AParent), FOptions(AOptions), FBuffer(int(AOptions.Capacity))
{
}

int TMidiMessageModel::rowCount(const QModelIndex& AParent) const
{
  // The table is flat: a valid parent index has no child rows.
  return AParent.isValid() ? 0 : FShownCount;
}

int TMidiMessageModel::columnCount(const QModelIndex& AParent) const
{
  return AParent.isValid() ? 0 : ColumnCount;
}

QString TMidiMessageModel::HeaderText(int AColumn)
{
  switch (AColumn) {
  case mcNumber: return QStringLiteral("No.");
  case mcDevice: return QStringLiteral("MIDI input device");
  case mcTime: return QStringLiteral("Time");
  case mcType: return QStringLiteral("Message type");
  case mcLength: return QStringLiteral("Length");
  case mcBytes: return QStringLiteral("Bytes");
  default: return QString();
  }
}

QString TMidiMessageModel::CellText(int ARow, int AColumn) const
{
  // Between a recording and its flush the views may ask for rows the buffer no longer has.
  if (ARow < 0 || ARow >= FBuffer.Count())
    return QString();
  const TRecordedMidiMessage& message = FBuffer[ARow];
  switch (AColumn) {
  // Row numbers are positions, so they shift after Delete or a shifting overflow.
  case mcNumber: return QString::number(ARow + 1);
  case mcDevice: return message.MidiInDevice() ? message.MidiInDevice()->DeviceName() : QString();
  case mcTime: return ElapsedTimeText(message.Tick(), FOptions.BiggestTimeUnit);
  case mcType: return RecordedMessageKindName(message);
  case mcLength: return QString::number(message.Bytes().size());
  case mcBytes: return MidiBytesText(message.Bytes(), message.SysEx(), FOptions);
  default: return QString();
  }
}

QVariant TMidiMessageModel::data(const QModelIndex& AIndex, int ARole) const
{
  if (ARole != Qt::DisplayRole || !checkIndex(AIndex, CheckIndexOption::IndexIsValid))
    return QVariant();
  return CellText(AIndex.row(), AIndex.column());
}

QVariant TMidiMessageModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
  if (ARole != Qt::DisplayRole || AOrientation != Qt::Horizontal || ASection < 0 || ASection >= ColumnCount)
    return QAbstractTableModel::headerData(ASection, AOrientation, ARole);
  return HeaderText(ASection);
}

TBufferAddResult TMidiMessageModel::Add(TRecordedMidiMessage AMessage)
{
  const TBufferAddResult result =
    FBuffer.Add(std::move(AMessage), static_cast<TBufferOverflowProtocol>(FOptions.BufferOverflowProtocol));
  switch (result) {
  // barAdded only appends after the shown rows. Clearing or shifting moves every existing message,
  // so every shown row counts as changed from row 0.
  case barAdded: FAdded = true; break;
  case barClearedAndAdded:
  case barShifted:
    FAdded = true;
    FChangedFrom = 0;
    break;
  // Any other result recorded nothing, so no flush is posted.
  default: return result;
  }
  PostFlush();
  return result;
}

void TMidiMessageModel::PostFlush()
{
  // One queued call serves every Add until it runs, so a burst of messages becomes one batch.
  if (FFlushPosted)
    return;
  FFlushPosted = true;
  // Because the call is queued, it runs once control returns to the event loop. With this model as
  // the context object, Qt drops the call if the model has been destroyed.
  QMetaObject::invokeMethod(this, [this] { Flush(); }, Qt::QueuedConnection);
}

void TMidiMessageModel::Flush()
{
  FFlushPosted = false;
  const int count = FBuffer.Count();
  const bool added = FAdded;
  // Computed before FShownCount changes below, from the counts the views still hold.
  const bool changed = count != FShownCount || FChangedFrom < FShownCount;
  // Example under Clear: 40 rows are shown, and the buffer was cleared and refilled with 3
  // messages. Rows 3..39 are removed, rows 0..2 are reported changed because FChangedFrom is 0,
  // and nothing is inserted.
  if (count < FShownCount) {
    beginRemoveRows(QModelIndex(), count, FShownCount - 1);
    FShownCount = count;
    endRemoveRows();
  }
  // Changes are reported after the removal, so the range stays within rows the views know. They
  // come before the insertion because new rows need no change signal.
  if (FChangedFrom < FShownCount)
    emit dataChanged(index(FChangedFrom, 0), index(FShownCount - 1, ColumnCount - 1));
  if (count > FShownCount) {
    beginInsertRows(QModelIndex(), FShownCount, count - 1);
    FShownCount = count;
    endInsertRows();
  }
  // INT_MAX marks that no shown row changed.
  FChangedFrom = INT_MAX;
  FAdded = false;
  if (changed)
    emit CountChanged(count);
  if (added)
    emit MessagesAdded();
}

void TMidiMessageModel::Clear()
{
  Flush();
  // After the flush FShownCount equals the buffer count, so nothing shown means the buffer is
  // already empty.
  if (FShownCount == 0)
    return;
  beginResetModel();
  FBuffer.Clear();
  FShownCount = 0;
  endResetModel();
  emit CountChanged(0);
}

void TMidiMessageModel::Delete(int AFirst, int ALast)
{
  Flush();
  AFirst = std::max(AFirst, 0);
  // Clamped to the shown rows; an empty or inverted range does nothing.
  ALast = std::min(ALast, FShownCount - 1);
  if (AFirst > ALast)
    return;
  beginRemoveRows(QModelIndex(), AFirst, ALast);
  FBuffer.Delete(AFirst, ALast);
  FShownCount = FBuffer.Count();
  endRemoveRows();
  // The number column of every later row changed.
  if (AFirst < FShownCount)
    emit dataChanged(index(AFirst, mcNumber), index(FShownCount - 1, mcNumber));
  emit CountChanged(FShownCount);
}

void TMidiMessageModel::ApplyCapacity()
{
  Flush();
  const int capacity = int(FOptions.Capacity);
  // Shrinking below the shown rows must be wrapped in a row removal around the buffer change.
  // Growing the capacity needs no notice to the views.
  if (capacity < FShownCount) {
    beginRemoveRows(QModelIndex(), capacity, FShownCount - 1);
    FBuffer.SetCapacity(capacity);
    FShownCount = FBuffer.Count();
    endRemoveRows();
    emit CountChanged(FShownCount);
  } else {
    FBuffer.SetCapacity(capacity);
  }
}

void TMidiMessageModel::FormatsChanged()
{
  Flush();
  // One signal for the two columns: a view repaints only the rows it shows.
  if (FShownCount > 0)
    emit dataChanged(index(0, mcTime), index(FShownCount - 1, mcBytes));
}

} // namespace kelvaro
