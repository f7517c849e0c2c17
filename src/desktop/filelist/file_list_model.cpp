/*
 * Serves rows of trace file entries to a Qt table view and paints a progress bar in the status
 * column while a row's status calls for one. Each entry carries a token for its row, so a scan
 * that knows just the entry finds the row through RowOf and then updates it. Status changes reach
 * the view at once, while percent changes are gathered into one row range that the PaintPacer tick
 * announces. The rows hold plain pointers to entries, which must stay alive as long as a view may
 * ask for their cells.
 */
#include "desktop/filelist/file_list_model.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionProgressBar>
#include <algorithm>
#include <cstdint>

#include "desktop/filelist/file_list_texts.h"
#include "desktop/shell/paint_pacer.h"
#include "fileset/tracefile_entry.h"

namespace vvd::desktop {
namespace {

// The row number plus one, stored as a pointer that is never dereferenced: row 0 becomes 1, so a
// null token can mean "no row".
void* RowToken(int row) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(row) + 1); }

constexpr int kStatusColumn = static_cast<int>(FileListColumn::Status);

}  // namespace

FileListModel::FileListModel(QObject* parent) : QAbstractTableModel(parent) {
  connect(&PaintPacer::Instance(), &PaintPacer::Tick, this, &FileListModel::ShowPercents);
}

// Tokens are rewritten before endResetModel, so a view that reads the model again already finds
// entries and rows in agreement. A percent range still waiting survives the reset, and
// ShowPercents clips it.
void FileListModel::Reset(std::vector<FileListRow> rows) {
  beginResetModel();
  // The old rows' entries may be gone already (removed files): only the new ones are touched.
  rows_ = std::move(rows);
  for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i].Entry->setAssociatedTreeNode(RowToken(static_cast<int>(i)));
  endResetModel();
}

// Adding at the end leaves the tokens of the earlier rows valid; an insertion further up would
// have to renumber the entries below it.
int FileListModel::Append(const FileListRow& row) {
  const int index = RowCount();
  beginInsertRows({}, index, index);
  rows_.push_back(row);
  row.Entry->setAssociatedTreeNode(RowToken(index));
  endInsertRows();
  return index;
}

void FileListModel::Clear() { Reset({}); }

void FileListModel::SetStatus(int row, tProcessingStatus status) {
  if (row < 0 || row >= RowCount()) return;
  rows_[static_cast<std::size_t>(row)].Status = status;
  // No role list is given, so the whole cell is refreshed: the new status can change its text and
  // also whether a bar is drawn.
  emit dataChanged(index(row, kStatusColumn), index(row, kStatusColumn));
}

void FileListModel::SetPercent(int row, std::int32_t percent) {
  if (row < 0 || row >= RowCount()) return;
  auto& current = rows_[static_cast<std::size_t>(row)].Percent;
  if (current == percent) return;
  current = percent;
  // -1 means nothing is waiting and needs its own test, as std::min would keep it. Updates to rows
  // 7 and 2 give the range 2 to 7.
  percentsFirst_ = percentsFirst_ < 0 ? row : std::min(percentsFirst_, row);
  percentsLast_ = std::max(percentsLast_, row);
  PaintPacer::Instance().Hold();
}

void FileListModel::ShowPercents() {
  // Rows may have gone meanwhile (a list reset): only those that are still there.
  const int last = std::min(percentsLast_, RowCount() - 1);
  const int first = percentsFirst_;
  // Emptied before the early return, so a range whose rows have gone is dropped. With 2 to 7
  // waiting and 5 rows left, rows 2 to 4 are announced; with none left, nothing is.
  percentsFirst_ = percentsLast_ = -1;
  if (first < 0 || first > last) return;
  emit dataChanged(index(first, kStatusColumn), index(last, kStatusColumn), {PercentRole});
}

void FileListModel::RefreshRow(int row) {
  if (row < 0 || row >= RowCount()) return;
  emit dataChanged(index(row, 0), index(row, kFileListColumnCount - 1));
}

int FileListModel::RowOf(const tTracefileEntry& entry) const noexcept {
  const auto token = reinterpret_cast<std::uintptr_t>(entry.AssociatedTreeNode());
  if (token == 0 || token > rows_.size()) return -1;
  const int row = static_cast<int>(token - 1);
  // A token can be stale after a reset that left its entry out, and its old row may now belong to
  // another file. Comparing the addresses turns that case into -1.
  return rows_[static_cast<std::size_t>(row)].Entry == &entry ? row : -1;
}

int FileListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : RowCount(); }

int FileListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kFileListColumnCount; }

QVariant FileListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= RowCount()) return {};
  const FileListRow& row = rows_[static_cast<std::size_t>(index.row())];
  tTracefileEntry& entry = *row.Entry;
  switch (role) {
    case Qt::DisplayRole: {
      const std::string name = entry.FileName();
      // The entry's getters below answer from what the quick look at adding read.
      FileListCellFacts facts;
      facts.No = row.No;
      facts.FileName = name;
      facts.FileSize = entry.FileSize();
      facts.Type = entry.TracefileType();
      facts.FirstFrameTime = entry.FirstFrameTime().datetime;
      facts.CaptureDuration = entry.CaptureDuration();
      facts.FrameCount = entry.FrameCount();
      facts.PacketStatisticsRead = entry.PacketStatisticsRead();
      facts.Status = row.Status;
      return QString::fromStdString(FileListCellText(facts, static_cast<FileListColumn>(index.column())));
    }
    case Qt::ToolTipRole:
      return QString::fromStdString(entry.getHintText());
    case Qt::TextAlignmentRole: {
      const auto column = static_cast<FileListColumn>(index.column());
      if (column == FileListColumn::No || column == FileListColumn::Size || column == FileListColumn::Frames)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      return {};
    }
    case PercentRole:
      // -1 tells FileProgressDelegate to paint the cell as ordinary text.
      return ShowsProgressBar(row.Status) ? row.Percent : -1;
    default:
      return {};
  }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kFileListColumnCount)
    return {};
  const std::string_view header = FileListHeader(static_cast<FileListColumn>(section));
  return QString::fromUtf8(header.data(), static_cast<qsizetype>(header.size()));
}

void FileProgressDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  const int percent = index.column() == kStatusColumn ? index.data(FileListModel::PercentRole).toInt() : -1;
  if (percent < 0) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  // The cell's background and selection without its text, which the bar covers.
  QStyleOptionViewItem cell = option;
  // Fills in the cell's text from the model, so the text can be cleared only after this call.
  initStyleOption(&cell, index);
  cell.text.clear();
  const QWidget* widget = option.widget;
  QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
  QStyleOptionProgressBar bar;
  bar.rect = option.rect.adjusted(2, 2, -2, -2);
  bar.minimum = 0;
  bar.maximum = 100;
  bar.progress = percent;
  bar.textVisible = true;
  bar.text = QString::number(percent) + "%";
  bar.state = option.state | QStyle::State_Horizontal;
  style->drawControl(QStyle::CE_ProgressBar, &bar, painter, widget);
}

}  // namespace vvd::desktop
