#pragma once
// One replacement list as a table model: a tReplacementList (a vector of plain rows, and the
// index of originals where the list has one) whose cell texts are computed when a view asks.
// Appends are one insertion per call, loads one reset, removals run as ranges from the last.
//
// A refused in-place edit makes setData return false and reports "Error: invalid address
// format!" (or the repeat message) through editRefused, queued, so the box opens after the
// editor has closed; the anonymisation form shows it.
#include <QAbstractTableModel>
#include <QBrush>
#include <QColor>
#include <QTimer>
#include <span>
#include <string>
#include <vector>

#include "desktop/forms/anonymize/list_texts.h"
#include "desktop/forms/anonymize/replacement_list.h"

namespace vvd::desktop::anon {

inline constexpr const char* kInvalidAddressFormatText = "Error: invalid address format!";
// "IP Address " + text + " already exists, cannot add" (the same text for all three lists).
std::string AlreadyListedText(const std::string& originalText);

class tAnonListModelBase : public QAbstractTableModel {
  Q_OBJECT
public:
  tAnonListModelBase(tAnonList list, QObject* parent);
  tAnonList List() const noexcept { return list_; }
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
  // A refused in-place edit, with the message to show: an error box for a text that is no
  // value of the column (invalidFormat), a plain box for an original listed already.
  void editRefused(const QString& message, bool invalidFormat);

protected:
  void ReportRefusal(const std::string& message, bool invalidFormat);

private:
  tAnonList list_;
  std::vector<std::string> columns_;
};

template <typename Row>
class tReplacementListModel : public tAnonListModelBase {
public:
  tReplacementListModel(tAnonList list, QObject* parent = nullptr) : tAnonListModelBase(list, parent) {}

  const tReplacementList<Row>& Rows() const noexcept { return rows_; }
  const Row& At(int row) const { return rows_[static_cast<std::size_t>(row)]; }

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Row& row = At(index.row());
    switch (role) {
      case Qt::DisplayRole:
      case Qt::EditRole: return QString::fromStdString(CellText(List(), row, index.column()));
      case Qt::ForegroundRole: return Foreground(row, index.column());
      default: return {};
    }
  }

  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (role != Qt::EditRole || !index.isValid() || index.row() >= rowCount()) return false;
    Row changed = At(index.row());
    const std::string text = value.toString().toStdString();
    switch (EditCell(List(), changed, index.column(), text)) {
      case tCellEdit::Ignored: return false;
      case tCellEdit::Refused: ReportRefusal(kInvalidAddressFormatText, true); return false;
      case tCellEdit::Changed: break;
    }
    if (!rows_.CanReplace(static_cast<std::size_t>(index.row()), changed)) {
      ReportRefusal(AlreadyListedText(RowTexts(changed).first), false);
      return false;
    }
    rows_.Replace(static_cast<std::size_t>(index.row()), changed);
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
    return true;
  }

  // Appends one row (no repeat test: the caller decides); returns its index.
  int Append(const Row& row) {
    const int at = rowCount();
    beginInsertRows({}, at, at);
    rows_.Append(row);
    endInsertRows();
    return at;
  }
  // Appends rows in one insertion; lists with an index of originals skip repeats. Returns how
  // many were appended.
  std::size_t AppendRows(std::span<const Row> rows) {
    const std::size_t count = rows_.CountNewOriginals(rows);
    if (count == 0) return 0;
    const int at = rowCount();
    beginInsertRows({}, at, at + static_cast<int>(count) - 1);
    rows_.AppendSkippingRepeats(rows);
    endInsertRows();
    return count;
  }
  void Replace(int row, const Row& value) {
    rows_.Replace(static_cast<std::size_t>(row), value);
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
  }
  // Removes the rows of the given indexes.
  void RemoveRows(std::vector<std::size_t> indexes) {
    for (const auto& [first, count] : RemovalRanges(std::move(indexes))) {
      if (first + count > rows_.size()) continue;
      beginRemoveRows({}, static_cast<int>(first), static_cast<int>(first + count - 1));
      rows_.RemoveRange(first, count);
      endRemoveRows();
    }
  }
  void Load(std::vector<Row> rows) {
    beginResetModel();
    rows_.Assign(std::move(rows));
    endResetModel();
  }
  void Clear() { Load({}); }
  // Changes a row's fields other than its original (marks, flags) and repaints it.
  template <typename Change>
  void UpdateRow(int row, Change change) {
    change(rows_.MutableRowKeepingOriginal(static_cast<std::size_t>(row)));
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
  }
  template <typename Change>
  void UpdateAllRows(Change change) {
    if (rows_.empty()) return;
    for (std::size_t i = 0; i < rows_.size(); ++i) change(rows_.MutableRowKeepingOriginal(i));
    emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
  }

private:
  QVariant Foreground(const Row& row, int column) const {
    if constexpr (std::is_same_v<Row, tSocketReplacementNode>) {
      if (List() == tAnonList::TCPSocket && !row.SeenInCapture) return QBrush(QColor(Qt::gray));
    }
    if constexpr (std::is_same_v<Row, tStringReplacementNode>) {
      if (column == 2 && row.LengthDelta != 0) return QBrush(QColor(Qt::red));
    }
    (void)row;
    (void)column;
    return {};
  }

  tReplacementList<Row> rows_;
};

using tMACListModel = tReplacementListModel<tMACReplacementNode>;
using tIPv4ListModel = tReplacementListModel<tIPv4ReplacementNode>;
using tIPv4SubnetListModel = tReplacementListModel<tIPv4SubnetReplacementNode>;
using tIPv6ListModel = tReplacementListModel<tIPv6ReplacementNode>;
using tIPv6SubnetListModel = tReplacementListModel<tIPv6SubnetReplacementNode>;
using tNumberListModel = tReplacementListModel<tWordPair>;
using tSocketListModel = tReplacementListModel<tSocketReplacementNode>;
using tStringListModel = tReplacementListModel<tStringReplacementNode>;

}  // namespace vvd::desktop::anon
