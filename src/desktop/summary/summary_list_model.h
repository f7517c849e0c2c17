#pragma once
// The models behind the summary's nine lists. A list holds no copy of the storage's records:
// per row only the record's position in its storage dictionary and the number the "Index"
// column shows. Cell texts, sort keys and filter texts are made from the record when they are
// needed, through the row conversions into one scratch row, so a list of a million sessions
// costs a few bytes per row on top of the storage, which the window borrows and which does not
// change while the modal window is up.
//
//   model.SetStorage(&storage);            // a showing: borrow the storage (rows dropped)
//   model.Fetch();                         // take the list's order (TCP: also marks, match texts)
//   model.Rebuild(filter);                 // rows in the list's order, filtered, numbered
//   model.SortByColumn(3, true);           // rows reordered, the selection kept
//
// The TCP model keeps per fetched session (in the order of the storage's TCP list, index n from
// 1) the dictionary position, whether its pair is shown flipped, its mark and its filter-match
// text; marks survive rebuilds and are taken from the storage again by the next fetch. In
// aggregated mode its rows are children of one parent row per address pair: the parents are
// ranges over the same flat rows (a child's internalId names its parent), so everything that
// works on rows works on the flat row of an index (FlatRow, IndexOfRow).
#include <QAbstractItemModel>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/summary_rows.h"
#include "desktop/summary/display_filter_text.h"
#include "desktop/summary/number_format.h"
#include "filters/filter_model.h"
#include "desktop/summary/summary_columns.h"
#include "desktop/summary/summary_filter.h"
#include "desktop/summary/summary_types.h"
#include "desktop/summary/tcp_row_paint.h"
#include "storage/conversation_storage.h"

namespace vvd {
class tTracefileList;
}

namespace vvd::desktop {

// One row: where its record lies in the storage's dictionary, and its "Index".
struct SummaryRow {
  std::uint32_t Position = 0;
  std::int32_t Index = 0;
};

// The sort keys of the rows, each with its row number.
using SortKeyedRows = std::vector<std::pair<SortKey, std::uint32_t>>;

// What a selected row adds to the selection totals: its frames (packets) and bytes.
struct RowTotals {
  std::int64_t Frames = 0;
  std::int64_t Bytes = 0;
};

class SummaryListModel : public QAbstractItemModel {
public:
  explicit SummaryListModel(SummaryPage page, QObject* parent = nullptr);
  ~SummaryListModel() override;

  SummaryPage Page() const noexcept { return page_; }
  // The storage the rows point into (null: no rows). Drops the rows.
  void SetStorage(const tConversationStorage* storage);
  const tConversationStorage* Storage() const noexcept { return storage_; }
  void SetNumberFormat(NumberFormat format);
  const NumberFormat& Format() const noexcept { return format_; }

  // Takes the list's order from the storage, as a showing of the window does.
  virtual void Fetch();
  // The rows of the fetched list that the filter shows, in list order, each numbered by its
  // position among the listed entries (so the numbers keep gaps under a filter).
  virtual void Rebuild(const PageFilter& filter) = 0;

  int ShownCount() const noexcept { return static_cast<int>(rows_.size()); }
  int TotalCount() const noexcept { return total_; }
  const std::vector<SummaryRow>& Rows() const noexcept { return rows_; }
  std::int32_t RowIndex(int row) const { return rows_.at(static_cast<std::size_t>(row)).Index; }
  virtual int ColumnTotal() const = 0;
  virtual std::string_view ColumnHeader(int column) const = 0;
  virtual std::string CellText(int row, int column) const = 0;
  virtual RowTotals Totals(int row) const = 0;
  // -1, 0 or 1 as the column orders the two shown rows (CompareRows of their records).
  virtual int CompareShownRows(int a, int b, int column) const = 0;
  // The capture files the row was seen in, from its first to its last file (SummaryRowHint);
  // a TCP row names only the files of its session's interfaces.
  virtual std::string RowHint(const tTracefileList& files, int row) const = 0;
  // The fields of the row or parent row at the index as the CSV export writes them, one per
  // column in column order, into fields (emptied first).
  virtual void ExportFields(const QModelIndex& index, const NumberFormat& format, std::vector<std::string>& fields) const = 0;
  // The frame filter of the row (SummaryRowFilter) and, into interfaces, the capture
  // interfaces it was seen on.
  virtual tFrameFilter RowFrameFilter(int row, tInterfaceFileIDList& interfaces) const = 0;
  // The row's addresses and ports for a display-filter expression.
  virtual DisplayFilterRow FilterRow(int row) const = 0;

  // Reorders the rows by the column (stable: equal rows keep their order) inside a layout
  // change, so that selected rows stay selected.
  virtual void SortByColumn(int column, bool ascending);
  // The row of the index (-1 for none and for a parent row of the aggregated TCP list).
  virtual int FlatRow(const QModelIndex& index) const;
  // The index showing the row in the column.
  virtual QModelIndex IndexOfRow(int row, int column = 0) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

protected:
  // One sort key per row, paired with the row's current number, into keys (emptied first).
  virtual void SortKeys(int column, SortKeyedRows& keys) const = 0;
  virtual bool RightAligned(int column) const = 0;
  // Called after the rows changed their order or were rebuilt.
  virtual void RowsReordered() {}
  // Called inside the reset that drops every row with the storage.
  virtual void RowsDropped() {}
  // Forgets the scratch row of the last cell asked for.
  virtual void ForgetCachedRow() const {}

  std::vector<SummaryRow> rows_;
  int total_ = 0;

private:
  SummaryPage page_;
  const tConversationStorage* storage_ = nullptr;
  // Kept from sort to sort while the storage is shown: fresh memory of a million keys costs
  // more to fault in than the sort itself.
  SortKeyedRows sortKeys_;
  NumberFormat format_;
};

// The TCP sessions: rows from the fetched list in order, the n-th session shown with index n.
class TCPConversationListModel final : public SummaryListModel {
public:
  explicit TCPConversationListModel(QObject* parent = nullptr);
  ~TCPConversationListModel() override;

  // The storage's TCP list in the sort mode, with the storage's marks.
  void Fetch() override;
  void FetchInOrder(tTCPConversationSortMode mode);
  // Without a filter text every session; with one, a session whose source or destination
  // socket equals the page's socket (port not 0) unless the text begins with "!"; otherwise a
  // marked session, or one whose match text passes the filter text. Aggregated: a parent row
  // before each shown session whose two hosts (either direction, prefix lengths aside) differ
  // from the last one's, marked as that session only while a filter text is in force; fetched
  // in csmIPPair order, so one parent per pair.
  void Rebuild(const PageFilter& filter) override;
  // Takes effect at the next Rebuild.
  void SetAggregated(bool aggregated) noexcept { aggregated_ = aggregated; }
  bool Aggregated() const noexcept { return aggregated_; }
  int ParentCount() const noexcept { return static_cast<int>(parents_.size()); }
  // The parent row's entry: its two addresses, its mark, nothing else.
  tTCPConversationTreeEntry ParentEntry(int parent) const;

  // Aggregated: parents sorted among themselves (on their addresses, other fields zero),
  // children within their parent.
  void SortByColumn(int column, bool ascending) override;
  int FlatRow(const QModelIndex& index) const override;
  QModelIndex IndexOfRow(int row, int column = 0) const override;

  // Colours, highlight and selection the rows are painted with.
  void SetPaintContext(TCPPaintContext context);
  const TCPPaintContext& PaintContext() const noexcept { return paint_; }

  int ColumnTotal() const override;
  std::string_view ColumnHeader(int column) const override;
  std::string CellText(int row, int column) const override;
  RowTotals Totals(int row) const override;
  int CompareShownRows(int a, int b, int column) const override;
  std::string RowHint(const tTracefileList& files, int row) const override;
  DisplayFilterRow FilterRow(int row) const override;
  tFrameFilter RowFrameFilter(int row, tInterfaceFileIDList& interfaces) const override;
  void ExportFields(const QModelIndex& index, const NumberFormat& format, std::vector<std::string>& fields) const override;

  // The fetched sessions, by index from 1.
  std::int32_t SessionCount() const noexcept { return static_cast<std::int32_t>(positions_.size()); }
  const tTCPConversation& SessionRecord(std::int32_t index) const;
  bool SessionFlipped(std::int32_t index) const;
  bool SessionMarked(std::int32_t index) const;
  // The session's mark; a shown session's row enters or leaves MarkedRowIndexes and is
  // repainted.
  void SetSessionMarked(std::int32_t index, bool marked);
  // Every fetched session unmarked; the rows repainted.
  void UnmarkAll();
  // FilterMatchText of the fetched session: the normalised pair, "-" and the lower-case status.
  std::string SessionMatchText(std::int32_t index) const;
  // The index of the fetched session filed at the dictionary position, 0 for none (a pass over
  // the fetched list).
  std::int32_t IndexOfPosition(std::uint32_t position) const;
  // The row of the current build showing the session, or -1.
  int RowOfIndex(std::int32_t index) const;
  // The indexes of the marked sessions shown by the current build, ascending.
  const std::vector<std::int32_t>& MarkedRowIndexes() const noexcept { return markedRowIndexes_; }
  // The row's record as the list shows it (pair as first seen, the window's mark).
  const tTCPConversationTreeEntry& Entry(int row) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

protected:
  void SortKeys(int column, SortKeyedRows& keys) const override;
  bool RightAligned(int column) const override;
  void RowsReordered() override;
  void RowsDropped() override;
  void ForgetCachedRow() const override {
    cachedRow_ = -1;
    cachedParent_ = -1;
  }

private:
  // The session's row: its pair as first seen (the flip taken at the fetch), the window's mark.
  void Convert(std::int32_t index, tTCPConversationTreeEntry& entry) const;
  std::size_t SessionSlot(std::int32_t index) const;
  // The few status parts of the match texts, by state and attributes, each made once.
  using StatusTexts = std::unordered_map<std::uint64_t, std::string>;
  // SessionMatchText written over text. A filter pass writes each session's text when it
  // needs it: kept for a million sessions, the texts cost the opening of the window its time
  // and memory.
  void WriteMatchText(std::int32_t index, StatusTexts& statuses, std::string& text) const;
  // The parent whose range holds the row (aggregated only).
  std::size_t ParentOfRow(int row) const;

  // A parent row of the aggregated list: its children are the flat rows from FirstRow on.
  struct ParentRow {
    std::int32_t FirstIndex = 0;  // the session whose addresses it shows
    std::uint32_t FirstRow = 0;
    std::uint32_t RowCount = 0;
    bool Marked = false;
  };

  std::vector<std::uint32_t> positions_;
  std::vector<std::uint8_t> flipped_;
  std::vector<std::uint8_t> marked_;
  std::vector<std::int32_t> rowOfIndex_;   // by index - 1; -1 = not shown
  std::vector<std::int32_t> markedRowIndexes_;
  bool aggregated_ = false;
  // Whether the current build has parent rows (SetAggregated waits for the next build).
  bool builtAggregated_ = false;
  std::vector<ParentRow> parents_;
  mutable int cachedParent_ = -1;
  mutable tTCPConversationTreeEntry cachedParentEntry_;
  TCPPaintContext paint_;
  mutable int cachedRow_ = -1;
  mutable tTCPConversationTreeEntry cachedEntry_;
};

// The model of a page: the TCP model for the TCP page, a model over the page's dictionary for
// the others; the name-resolution list has its columns and no rows.
std::unique_ptr<SummaryListModel> CreateSummaryListModel(SummaryPage page, QObject* parent = nullptr);

}  // namespace vvd::desktop
