#pragma once

// The input message monitor's grid as a table model over the ring of recorded messages. Rows
// are formatted on demand in data(), so recording costs no text. Messages are recorded at once
// but reach the views in batches: the first change after a batch posts a Flush to the event
// loop, so everything one drain of the input queue brought arrives as one insertion (and, under
// Shift, one change of the rows already shown).
//
// Threads: main thread only.

#include "windows/monitor/recorded_midi_messages.h"

#include <QAbstractTableModel>
#include <climits>

namespace kelvaro {

class TMidiMessageModel : public QAbstractTableModel {
  Q_OBJECT
public:
  enum TColumn { mcNumber, mcDevice, mcTime, mcType, mcLength, mcBytes, ColumnCount };

  // AOptions (kept by reference) give the capacity at creation, the overflow protocol and the
  // formats; they outlive the model.
  explicit TMidiMessageModel(const TMidiMessageOptions& AOptions, QObject* AParent = nullptr);

  int rowCount(const QModelIndex& AParent = QModelIndex()) const override;
  int columnCount(const QModelIndex& AParent = QModelIndex()) const override;
  QVariant data(const QModelIndex& AIndex, int ARole = Qt::DisplayRole) const override;
  QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole = Qt::DisplayRole) const override;

  static QString HeaderText(int AColumn);
  // The text of a cell in the current formats.
  QString CellText(int ARow, int AColumn) const;

  const TRecordedMidiMessageBuffer& Buffer() const { return FBuffer; }
  // Messages recorded, shown or not yet.
  int Count() const { return FBuffer.Count(); }

  // Records AMessage under the overflow protocol; the views learn of it at the next Flush.
  TBufferAddResult Add(TRecordedMidiMessage AMessage);
  // Tells the views what was recorded since the last flush.
  void Flush();

  // The user's commands: each flushes first, then tells the views at once.
  void Clear();
  void Delete(int AFirst, int ALast);
  // The buffer takes the options' capacity (the newest messages beyond it go).
  void ApplyCapacity();
  // The time and bytes columns of every row change format.
  void FormatsChanged();

signals:
  // After a flush that brought at least one new message.
  void MessagesAdded();
  // After the views were told of any change of the rows.
  void CountChanged(int ACount);

private:
  void PostFlush();

  const TMidiMessageOptions& FOptions;
  TRecordedMidiMessageBuffer FBuffer;
  int FShownCount = 0;         // rows the views know of
  int FChangedFrom = INT_MAX;  // first shown row whose message changed since the last flush
  bool FAdded = false;         // a message was added since the last flush
  bool FFlushPosted = false;
};

} // namespace kelvaro
