/*
 * Serves the records of the conversation storage to Qt views as flat lists, and for TCP also as a
 * two-level tree. A row holds only a record's position and a running number; its texts are made
 * from the record when asked for, with one converted row cached. The calls run SetStorage, Fetch,
 * Rebuild with the page's filter, then sorting. A Rebuild starts again from the storage's order,
 * so a sort has to be repeated after it. Code that changes the rows must drop the cached row, and
 * for TCP also renew the index maps through RowsReordered.
 */
#include "desktop/summary/summary_list_model.h"

#include <algorithm>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "base/conversation_attributes.h"
#include "base/general_helpers.h"
#include "desktop/summary/summary_row_filter.h"
#include "desktop/summary/summary_texts.h"
#include "storage/address_pair_key.h"

namespace vvd::desktop {
namespace {

// The row of a record filed with its pair the other way round reads from the side of its first
// frame, as the storage's list getters show it (ShowFromFirstFrame), without a copy of the
// record: its pair and every count, rate and ratio of a direction turn with it, so that "A->B"
// stays what Address A sent.
template <class Record, class Row>
void ShowPairFromFirstFrame(const Record& record, Row& row) noexcept {
  if (record.Attributes.contains(caAddressPairFlipped)) row.SwapSides();
}

// The rows in the order of their records in the storage's dictionary. A sorted list visits
// its records at random; at a million sessions of several hundred bytes each that costs more
// than converting them, so a pass over all rows reads the dictionary front to back.
std::vector<std::uint32_t> RowsInRecordOrder(const std::vector<SummaryRow>& rows) {
  // With the positions 7, 2 and 5 in rows 0 to 2, rowAt gets 8 slots holding 1 at 7, 2 at 2 and 3
  // at 5. Read front to back it yields the rows 1, 2, 0, so no comparison sort is needed.
  std::uint32_t last = 0;
  for (const SummaryRow& row : rows) last = std::max(last, row.Position);
  // Row number + 1 by position (each row shows a record of its own); 0 = no row.
  std::vector<std::uint32_t> rowAt(rows.empty() ? 0 : std::size_t{last} + 1, 0);
  bool shared = false;
  for (std::size_t row = 0; row < rows.size(); ++row) {
    // A slot already taken means that two rows name one record. The table could keep only the
    // later of them, so the plain row order is returned instead.
    shared = shared || rowAt[rows[row].Position] != 0;
    rowAt[rows[row].Position] = static_cast<std::uint32_t>(row + 1);
  }
  std::vector<std::uint32_t> order;
  if (shared) {  // never built so; every row is kept all the same
    order.resize(rows.size());
    for (std::size_t row = 0; row < rows.size(); ++row) order[row] = static_cast<std::uint32_t>(row);
    return order;
  }
  order.reserve(rows.size());
  for (const std::uint32_t row : rowAt)
    if (row != 0) order.push_back(row - 1);
  return order;
}

// Sort keys of every row for one column, each paired with its row number, in the order of the
// records (the sort decides the rest). Numbers and addresses from the column's key; a text
// column's texts are made once per distinct value of its domain and ranked, letter case
// ignored, so that the rows sort by small numbers.
template <class Row, class ConvertRow>
void KeysOfColumn(SortKeyedRows& keys, const std::vector<SummaryRow>& rows, int column, ConvertRow&& convertRow) {
  keys.clear();
  keys.reserve(rows.size());
  const auto columns = SummaryColumns<Row>();
  // For an unknown column all rows get the same default key, and the sort that follows leaves them
  // in the order they had.
  if (column < 0 || static_cast<std::size_t>(column) >= columns.size()) {
    for (std::size_t i = 0; i < rows.size(); ++i) keys.emplace_back(SortKey{}, static_cast<std::uint32_t>(i));
    return;
  }
  const SummaryColumn<Row>& definition = columns[static_cast<std::size_t>(column)];
  const std::vector<std::uint32_t> order = RowsInRecordOrder(rows);
  if (definition.Key != nullptr) {
    // The converter may return the same object at each call, so the key must be taken before the
    // next row is converted.
    for (const std::uint32_t i : order) keys.emplace_back(definition.Key(convertRow(i)), i);
    return;
  }
  // A default format rather than the list's own: the texts serve only for ranking here, so the
  // sort order does not follow the display settings.
  const NumberFormat format;
  std::unordered_map<std::uint64_t, std::string> texts;
  for (const std::uint32_t i : order) {
    const Row& row = convertRow(i);
    SortKey domain;
    domain.Words[0] = definition.TextDomain(row);
    // Only the first row of a domain value is asked for its text. A column's TextDomain must
    // therefore give different values to rows whose texts differ.
    if (!texts.contains(domain.Words[0])) texts.emplace(domain.Words[0], definition.Text(row, format));
    keys.emplace_back(domain, i);
  }
  std::vector<std::pair<std::string, std::uint64_t>> ranked;
  ranked.reserve(texts.size());
  for (auto& [domain, text] : texts) ranked.emplace_back(std::move(text), domain);
  std::sort(ranked.begin(), ranked.end(),
            [](const auto& a, const auto& b) { return CompareTextCaseless(a.first, b.first) < 0; });
  std::unordered_map<std::uint64_t, std::uint64_t> rankOf;
  std::uint64_t rank = 0;
  for (std::size_t i = 0; i < ranked.size(); ++i) {
    // The rank grows only where the text changes, so texts that differ in letter case alone share
    // one: "closed", "Open" and "OPEN" get 0, 1 and 1. Their rows then count as equal in the sort.
    if (i > 0 && CompareTextCaseless(ranked[i - 1].first, ranked[i].first) != 0) ++rank;
    rankOf[ranked[i].second] = rank;
  }
  // Until now the key held the domain value, which says nothing about the alphabetical order. Each
  // such value has a rank, because texts was filled from the same rows.
  for (auto& key : keys) key.first.Words[0] = rankOf[key.first.Words[0]];
}

// Sorts keyed rows by key, ascending or descending; equal keys keep their row order.
void SortKeyedRowsBy(SortKeyedRows& keys, bool ascending) {
  // Only the key comparison is turned for a descending sort, not the row number. Keys 5, 9, 5 in
  // rows 0 to 2 give the rows 0, 2, 1 ascending and 1, 0, 2 descending. As row numbers are unique,
  // no two elements compare equal and std::sort behaves as a stable sort would.
  if (ascending)
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
      return a.first < b.first || (a.first == b.first && a.second < b.second);
    });
  else
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
      return b.first < a.first || (a.first == b.first && a.second < b.second);
    });
}

// ---- The lists over one dictionary each ---------------------------------------------------

// What a list takes from the storage: its dictionary, which entries it lists, the text the
// filter searches, the row conversion and the selection totals. A list holds the entries seen
// in frames (IsFoundInFrames): addresses and pairs learnt only from ARP (whose records count
// no frame), from name resolutions or from the headers an ICMP error quotes stay in the
// storage, and out of the lists.
struct MACEndpointList {
  using Record = tMACEndpoint;
  using Row = tMACEndpointTreeEntry;
  static const auto& Dictionary(const tConversationStorage& s) { return s.MACEndpoints(); }
  static bool Listed(const Record& r) { return IsFoundInFrames(r.Markers); }
  static void AppendEntryText(std::string& out, const Record& r) { r.MACAddress.appendString(out, ":", true); }
  static void Convert(const Record& r, Row& row) { MACEndpointToTreeEntry(row, r); }
  static RowTotals Totals(const Record& r) { return {r.FramesReceived + r.FramesSent, r.BytesReceived + r.BytesSent}; }
};

struct IPv4EndpointList {
  using Record = tIPv4Endpoint;
  using Row = tIPv4EndpointTreeEntry;
  static const auto& Dictionary(const tConversationStorage& s) { return s.IPv4Endpoints(); }
  static bool Listed(const Record& r) { return IsFoundInFrames(r.Markers); }
  static void AppendEntryText(std::string& out, const Record& r) { AppendIPv4Text(out, r.IPv4Address.ValueAsLong); }
  static void Convert(const Record& r, Row& row) { IPv4EndpointToTreeEntry(row, r); }
  static RowTotals Totals(const Record& r) { return {r.FramesReceived + r.FramesSent, r.BytesReceived + r.BytesSent}; }
};

struct IPv6EndpointList {
  using Record = tIPv6Endpoint;
  using Row = tIPv6EndpointTreeEntry;
  static const auto& Dictionary(const tConversationStorage& s) { return s.IPv6Endpoints(); }
  static bool Listed(const Record& r) { return IsFoundInFrames(r.Markers); }
  static void AppendEntryText(std::string& out, const Record& r) { out += r.IPv6Address.ValueAsString(); }
  static void Convert(const Record& r, Row& row) { IPv6EndpointToTreeEntry(row, r); }
  static RowTotals Totals(const Record& r) { return {r.FramesReceived + r.FramesSent, r.BytesReceived + r.BytesSent}; }
};

// The MAC conversations read from the side of their first frame too.
struct MACConversationList {
  using Record = tMACConversation;
  using Row = tMACConversationTreeEntry;
  static const auto& Dictionary(const tConversationStorage& s) { return s.MACConversations(); }
  static bool Listed(const Record& r) { return IsFoundInFrames(r.Markers); }
  // The pair text as shown.
  static void AppendEntryText(std::string& out, const Record& r) {
    // The swap is done on a copy, since the record belongs to the storage and stays filed as it
    // is. The filter thus searches the same direction the row shows.
    tMACAddressPair pair = r.MACPair;
    if (r.Attributes.contains(caAddressPairFlipped)) std::swap(pair.Source, pair.Destination);
    out += pair.asString(":", true);
  }
  static void Convert(const Record& r, Row& row) {
    row.CopyFrom(r);
    ShowPairFromFirstFrame(r, row);
  }
  static RowTotals Totals(const Record& r) {
    return {r.FramesSrcToDst + r.FramesDstToSrc, r.BytesSrcToDst + r.BytesDstToSrc};
  }
};

// The IP conversations read from the side of their first frame, as the storage lists them.
template <class ConversationRecord, class ConversationRow>
struct IPConversationList {
  using Record = ConversationRecord;
  using Row = ConversationRow;
  static const auto& Dictionary(const tConversationStorage& s) {
    if constexpr (std::is_same_v<Record, tIPv4Conversation>)
      return s.IPv4Conversations();
    else
      return s.IPv6Conversations();
  }
  static bool Listed(const Record& r) { return IsFoundInFrames(r.Markers); }
  // The compact address-pair text as shown.
  static void AppendEntryText(std::string& out, const Record& r) {
    // The lambda picks the member that the record type has and returns it by value, so the swap
    // below does not touch the record.
    auto pair = [&r] {
      if constexpr (std::is_same_v<Record, tIPv4Conversation>)
        return r.IPv4AddressPair;
      else
        return r.IPv6AddressPair;
    }();
    if (r.Attributes.contains(caAddressPairFlipped)) pair.swap();
    out += pair.ValueAsString(true);
  }
  static void Convert(const Record& r, Row& row) {
    row.CopyFrom(r);
    ShowPairFromFirstFrame(r, row);
  }
  static RowTotals Totals(const Record& r) {
    return {r.FramesSrcToDst + r.FramesDstToSrc, r.BytesSrcToDst + r.BytesDstToSrc};
  }
};
using IPv4ConversationList = IPConversationList<tIPv4Conversation, tIPv4ConversationTreeEntry>;
using IPv6ConversationList = IPConversationList<tIPv6Conversation, tIPv6ConversationTreeEntry>;

// UDP flows in the order of the storage's UDP list, read from their first frame's side.
struct UDPConversationList {
  using Record = tUDPConversation;
  using Row = tUDPConversationTreeEntry;
  // RecordListModel tests whether this member exists, not what it holds. Its presence makes Fetch
  // take an order and Rebuild walk it instead of the dictionary's own sequence.
  static constexpr bool kOrdered = true;
  static const auto& Dictionary(const tConversationStorage& s) { return s.UDPConversations(); }
  static std::vector<std::size_t> Order(const tConversationStorage& s) { return s.getUDPConversationOrder(); }
  static bool Listed(const Record& r) { return IsFoundInFrames(r.Markers); }
  // The normalised socket-pair text (IPv6 without ":"); the direction does not change it.
  static void AppendEntryText(std::string& out, const Record& r) {
    // Without an IP version the text stays empty, so a plain pattern never finds it and a negated
    // one lets it pass.
    if (r.SocketPair.Source.IPAddress.IPVersion != 0) out += r.SocketPair.ValueAsString();
  }
  static void Convert(const Record& r, Row& row) {
    row.CopyFrom(r);
    ShowPairFromFirstFrame(r, row);
  }
  static RowTotals Totals(const Record& r) {
    return {r.FramesSrcToDst + r.FramesDstToSrc, r.BytesSrcToDst + r.BytesDstToSrc};
  }
};

// One model for the lists that are a filtered walk over a single dictionary; List supplies what
// differs between them as static functions. The rows refer to records by position, so the
// dictionary must keep its positions for as long as the rows are in use.
template <class List>
class RecordListModel final : public SummaryListModel {
public:
  using Record = typename List::Record;
  using Row = typename List::Row;

  RecordListModel(SummaryPage page, QObject* parent) : SummaryListModel(page, parent) {}

  void Fetch() override {
    SummaryListModel::Fetch();
    // Only an ordered list has something to take here. Rebuild reuses the order at each change of
    // the filter, so such a list stays empty until it has been fetched with a storage set.
    if constexpr (requires { List::kOrdered; }) {
      order_.clear();
      if (Storage() != nullptr) order_ = List::Order(*Storage());
    }
  }

  void Rebuild(const PageFilter& filter) override {
    beginResetModel();
    ForgetCachedRow();
    rows_.clear();
    total_ = 0;
    if (Storage() != nullptr) {
      const auto& dictionary = List::Dictionary(*Storage());
      // No filter must bypass the pattern, because an empty pattern that is not negated would
      // refuse every record.
      const bool filtering = !filter.CurrentFilterStr.empty();
      const FilterPattern pattern(filter.CurrentFilterStr);
      std::string text;
      const auto visit = [&](std::size_t position) {
        const Record& record = dictionary.at(position);
        if (!List::Listed(record)) return;
        // Counted before the filter is applied, so total_ is the size of the unfiltered list and a
        // row's number does not depend on the filter. If the first of three listed records is
        // refused, the other two still carry the numbers 2 and 3.
        ++total_;
        if (filtering) {
          text.clear();
          List::AppendEntryText(text, record);
          if (!pattern.Matches(text)) return;
        }
        rows_.push_back(SummaryRow{static_cast<std::uint32_t>(position), total_});
      };
      if constexpr (requires { List::kOrdered; }) {
        // The order dates from the last Fetch while the dictionary is read now, so a position
        // beyond its present end is left out.
        for (const std::size_t position : order_)
          if (position < dictionary.size()) visit(position);
      } else {
        for (std::size_t position = 0; position < dictionary.size(); ++position) visit(position);
      }
    }
    endResetModel();
  }

  int ColumnTotal() const override { return static_cast<int>(SummaryColumns<Row>().size()); }
  std::string_view ColumnHeader(int column) const override {
    const auto columns = SummaryColumns<Row>();
    return column >= 0 && static_cast<std::size_t>(column) < columns.size() ? columns[static_cast<std::size_t>(column)].Header
                                                                              : std::string_view();
  }
  std::string CellText(int row, int column) const override { return ListGetText(Entry(row), column, Format()); }
  // Read from the record itself, so summing a large selection neither converts rows nor displaces
  // the cached one. The sum of both directions is the same whichever side is shown first.
  RowTotals Totals(int row) const override { return List::Totals(RecordOf(row)); }
  int CompareShownRows(int a, int b, int column) const override {
    // This has to be a copy: Entry returns a reference to the single cached row, and the second
    // call overwrites it.
    const Row first = Entry(a);
    return CompareRows(first, Entry(b), column);
  }
  std::string RowHint(const tTracefileList& files, int row) const override {
    const Row& entry = Entry(row);
    return SummaryRowHint(files, entry.HelpFirstSeen.FileIndex, entry.HelpLastSeen.FileIndex);
  }

  DisplayFilterRow FilterRow(int row) const override { return DisplayFilterRowOf(Entry(row)); }
  tFrameFilter RowFrameFilter(int row, tInterfaceFileIDList& interfaces) const override {
    const Row& entry = Entry(row);
    interfaces = entry.InterfaceList;
    return FrameFilterOf(entry);
  }
  void ExportFields(const QModelIndex& index, const NumberFormat& format, std::vector<std::string>& fields) const override {
    fields.clear();
    // An index that is invalid or belongs to another model gives -1 and leaves the fields empty.
    const int row = FlatRow(index);
    if (row < 0) return;
    const Row& entry = Entry(row);
    for (int column = 0; column < ColumnTotal(); ++column) fields.push_back(ExportCellText(entry, column, format));
  }

  // Converts the row unless it is the one converted last, which pays off when a view asks for one
  // cell after another of the same row. The returned reference is good only until Entry is called
  // for another row or the cache is dropped, so copy the entry to keep it longer.
  const Row& Entry(int row) const {
    if (row != cachedRow_) {
      List::Convert(RecordOf(row), cachedEntry_);
      cachedEntry_.index = RowIndex(row);
      cachedRow_ = row;
    }
    return cachedEntry_;
  }

protected:
  void SortKeys(int column, SortKeyedRows& keys) const override {
    // A local entry reused for all rows, so the pass does not disturb the cached row. It gets its
    // number just as in Entry, because a column may sort by it.
    Row entry;
    KeysOfColumn<Row>(keys, rows_, column, [&](std::size_t i) -> const Row& {
      List::Convert(RecordOf(static_cast<int>(i)), entry);
      entry.index = rows_[i].Index;
      return entry;
    });
  }
  bool RightAligned(int column) const override {
    const auto columns = SummaryColumns<Row>();
    return column >= 0 && static_cast<std::size_t>(column) < columns.size() &&
           columns[static_cast<std::size_t>(column)].RightAligned;
  }
  // No row has the number -1, so the next Entry converts from the record again.
  void ForgetCachedRow() const override { cachedRow_ = -1; }

private:
  const Record& RecordOf(int row) const {
    // Needs a storage to be set. The lookup in rows_ throws std::out_of_range for a row that does
    // not exist.
    return List::Dictionary(*Storage()).at(rows_.at(static_cast<std::size_t>(row)).Position);
  }

  // Dictionary positions in display order as of the last Fetch; unused in lists without kOrdered.
  std::vector<std::size_t> order_;
  // Names the row held in cachedEntry_. Both are mutable because const calls such as CellText fill
  // them.
  mutable int cachedRow_ = -1;
  mutable Row cachedEntry_;
};

// The name-resolution list: its columns, never a row.
class NameResolutionListModel final : public SummaryListModel {
public:
  explicit NameResolutionListModel(QObject* parent) : SummaryListModel(SummaryPage::NameResolution, parent) {}
  // No row is ever added, so the row methods below have only to return empty values.
  void Rebuild(const PageFilter&) override {}
  int ColumnTotal() const override { return static_cast<int>(NameResolutionColumnHeaders().size()); }
  std::string_view ColumnHeader(int column) const override {
    const auto headers = NameResolutionColumnHeaders();
    return column >= 0 && static_cast<std::size_t>(column) < headers.size() ? headers[static_cast<std::size_t>(column)]
                                                                            : std::string_view();
  }
  std::string CellText(int, int) const override { return {}; }
  RowTotals Totals(int) const override { return {}; }
  int CompareShownRows(int, int, int) const override { return 0; }
  std::string RowHint(const tTracefileList&, int) const override { return {}; }
  DisplayFilterRow FilterRow(int) const override { return {}; }
  tFrameFilter RowFrameFilter(int, tInterfaceFileIDList& interfaces) const override {
    interfaces.clear();
    return {};
  }
  void ExportFields(const QModelIndex&, const NumberFormat&, std::vector<std::string>& fields) const override { fields.clear(); }

protected:
  void SortKeys(int, SortKeyedRows& keys) const override { keys.clear(); }
  bool RightAligned(int) const override { return false; }
};

}  // namespace

// ---- SummaryListModel ---------------------------------------------------------------------

SummaryListModel::SummaryListModel(SummaryPage page, QObject* parent) : QAbstractItemModel(parent), page_(page) {}
SummaryListModel::~SummaryListModel() = default;

// Leaves the model without rows, whatever the storage holds; Fetch and Rebuild have to follow. The
// old rows go inside the same reset as the storage pointer, since their positions mean nothing in
// another storage. RowsDropped must run before RowsReordered, which sizes the TCP index map by the
// fetched positions.
void SummaryListModel::SetStorage(const tConversationStorage* storage) {
  beginResetModel();
  ForgetCachedRow();
  storage_ = storage;
  sortKeys_ = {};
  rows_.clear();
  total_ = 0;
  RowsDropped();
  endResetModel();
  RowsReordered();
}

// Emits no dataChanged, so repainting the attached views is up to the caller.
void SummaryListModel::SetNumberFormat(NumberFormat format) {
  format_ = std::move(format);
  ForgetCachedRow();
}

void SummaryListModel::Fetch() {}

// Follows Qt's protocol for a change of layout: announce it, move the rows, translate the
// persistent indexes, report it. Selections and current cells held by views as persistent indexes
// thereby stay on their records instead of their old row numbers.
void SummaryListModel::SortByColumn(int column, bool ascending) {
  if (rows_.size() < 2) return;
  const QList<QPersistentModelIndex> noParents;
  emit layoutAboutToBeChanged(noParents, QAbstractItemModel::VerticalSortHint);
  // The member serves as the buffer, so that repeated sorts can reuse its memory.
  SortKeyedRows& keys = sortKeys_;
  // Must yield each row exactly once, because the loop below fills both sorted and newRowOf from
  // these keys.
  SortKeys(column, keys);
  // Stable: the keys come in the records' order, and the row number as the last key keeps
  // rows of equal values in the order they had (and needs no merge buffer of a million keys).
  SortKeyedRowsBy(keys, ascending);
  std::vector<SummaryRow> sorted(rows_.size());
  std::vector<int> newRowOf(rows_.size());
  // Keys 3, 1, 2 in rows 0 to 2 sort to the rows 1, 2, 0. So sorted takes the old rows in that
  // sequence, and newRowOf, read by old row, becomes 2, 0, 1.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    sorted[i] = rows_[keys[i].second];
    newRowOf[keys[i].second] = static_cast<int>(i);
  }
  rows_ = std::move(sorted);
  ForgetCachedRow();
  // Read only after the announcement, in whose slots views may still create persistent indexes.
  // The two lists must match item by item, so an index that cannot be translated becomes an
  // invalid one rather than being skipped.
  const QModelIndexList before = persistentIndexList();
  QModelIndexList after;
  after.reserve(before.size());
  for (const QModelIndex& old : before)
    after.append(old.isValid() && static_cast<std::size_t>(old.row()) < newRowOf.size()
                     ? createIndex(newRowOf[static_cast<std::size_t>(old.row())], old.column())
                     : QModelIndex());
  changePersistentIndexList(before, after);
  // Before layoutChanged, so that slots of that signal already find the renewed index maps.
  RowsReordered();
  emit layoutChanged(noParents, QAbstractItemModel::VerticalSortHint);
}

int SummaryListModel::FlatRow(const QModelIndex& index) const {
  // The check of the model matters because an index of another list could carry a row number that
  // is valid here as well.
  return index.isValid() && index.model() == this && index.row() < ShownCount() ? index.row() : -1;
}

QModelIndex SummaryListModel::IndexOfRow(int row, int column) const { return index(row, column); }

QModelIndex SummaryListModel::index(int row, int column, const QModelIndex& parent) const {
  // A valid parent means a request for children, which a flat list does not have.
  if (parent.isValid() || row < 0 || column < 0 || row >= ShownCount() || column >= ColumnTotal()) return {};
  return createIndex(row, column);
}

QModelIndex SummaryListModel::parent(const QModelIndex&) const { return {}; }

int SummaryListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ShownCount(); }

int SummaryListModel::columnCount(const QModelIndex&) const { return ColumnTotal(); }

QVariant SummaryListModel::data(const QModelIndex& index, int role) const {
  // A row past the end gives no value, so CellText, which would throw for it, is not reached.
  if (!index.isValid() || index.row() >= ShownCount()) return {};
  if (role == Qt::DisplayRole) return QString::fromStdString(CellText(index.row(), index.column()));
  if (role == Qt::TextAlignmentRole)
    return QVariant::fromValue(Qt::Alignment(RightAligned(index.column()) ? Qt::AlignRight | Qt::AlignVCenter
                                                                          : Qt::AlignLeft | Qt::AlignVCenter));
  return {};
}

QVariant SummaryListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return QString::fromStdString(std::string(ColumnHeader(section)));
}

Qt::ItemFlags SummaryListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // ItemNeverHasChildren spares a view from asking each row for its children.
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

// ---- TCPConversationListModel -------------------------------------------------------------

TCPConversationListModel::TCPConversationListModel(QObject* parent)
    : SummaryListModel(SummaryPage::TCPConversations, parent) {}
TCPConversationListModel::~TCPConversationListModel() = default;

// Grouping by address pair needs the csmIPPair order, which has to be fetched through FetchInOrder
// instead.
void TCPConversationListModel::Fetch() { FetchInOrder(csmStandard); }

// Numbers the sessions: a session's index is its place in the fetched order plus 1, and
// positions_, flipped_ and marked_ are all read at index - 1. The three must therefore always have
// the same length and order. No rows exist afterwards until Rebuild is called.
void TCPConversationListModel::FetchInOrder(tTCPConversationSortMode mode) {
  beginResetModel();
  ForgetCachedRow();
  rows_.clear();
  parents_.clear();
  builtAggregated_ = false;
  total_ = 0;
  positions_.clear();
  flipped_.clear();
  marked_.clear();
  if (Storage() != nullptr) {
    const auto& sessions = Storage()->TCPConversations();
    const std::vector<std::size_t> order = Storage()->GetTCPConversationOrder(mode);
    positions_.reserve(order.size());
    flipped_.reserve(order.size());
    marked_.reserve(order.size());
    for (const std::size_t position : order) {
      const tTCPConversation& session = sessions.at(position);
      positions_.push_back(static_cast<std::uint32_t>(position));
      flipped_.push_back(session.Attributes.contains(caAddressPairFlipped) ? 1 : 0);
      // Marks are copied here and changed only in the copy by SetSessionMarked, so another fetch
      // starts from the storage's own marks again.
      marked_.push_back(session.Marked ? 1 : 0);
    }
  }
  endResetModel();
  RowsReordered();
}

void TCPConversationListModel::Rebuild(const PageFilter& filter) {
  beginResetModel();
  ForgetCachedRow();
  rows_.clear();
  parents_.clear();
  // Fixes the shape for as long as these rows live. The index methods go by builtAggregated_, not
  // aggregated_, so a change of the setting cannot make them read flat rows as a tree before the
  // next Rebuild.
  builtAggregated_ = aggregated_;
  const std::int32_t count = SessionCount();
  // Counts all fetched sessions, including those the filter will hide.
  total_ = count;
  rows_.reserve(static_cast<std::size_t>(count));
  const std::string& text = filter.CurrentFilterStr;
  const bool filtering = !text.empty();
  // The hosts of the last parent, whichever way round the sessions were filed and whatever
  // their prefix lengths: the csmIPPair order groups sessions by this same key.
  tIPAddressPairKey lastPair;
  // A shown session's row, after a parent row of its own when its address pair is new.
  const auto show = [&](std::int32_t index) {
    const std::size_t slot = static_cast<std::size_t>(index - 1);
    if (builtAggregated_) {
      const tIPSocketPair& sockets = SessionRecord(index).SocketPair;
      const tIPAddressPairKey pair = IPAddressPairKey(sockets.Source.IPAddress, sockets.Destination.IPAddress);
      // Only the previous pair is compared, so a group is a run of neighbours: the pairs P, P, Q,
      // P would make three parents, not two. The sessions must come in an order that keeps equal
      // pairs together.
      if (parents_.empty() || !(pair == lastPair)) {
        // FirstRow is the place the session's own row takes just below, so the parent has to be
        // added before that row. A parent is created only for a shown session and hence has at
        // least one child.
        parents_.push_back(ParentRow{index, static_cast<std::uint32_t>(rows_.size()), 0, filtering && marked_[slot] != 0});
        lastPair = pair;
      }
      ++parents_.back().RowCount;
    }
    rows_.push_back(SummaryRow{positions_[slot], index});
  };
  if (!filtering) {
    for (std::int32_t index = 1; index <= count; ++index) show(index);
  } else {
    const FilterPattern pattern(text);
    const tIPSocket& socket = filter.CurrentSocketFilter;
    // Port 0 stands for no socket in the filter, and then only marks and text decide.
    const bool bySocket = socket.Port != 0 && Storage() != nullptr;
    const bool hideSocket = text.front() == '!';
    StatusTexts statuses;
    std::string matchText;
    for (std::int32_t index = 1; index <= count; ++index) {
      const std::size_t slot = static_cast<std::size_t>(index - 1);
      bool shown = false;
      bool decided = false;
      if (bySocket) {
        const tIPSocketPair& pair = SessionRecord(index).SocketPair;
        // An exact socket match at either end comes first and overrides the mark: with a leading
        // "!" even a marked session is hidden. Without a match the session is still tested by its
        // mark and its text.
        if (socket == pair.Source || socket == pair.Destination) {
          shown = !hideSocket;
          decided = true;
        }
      }
      if (!decided) {
        // A marked session stays visible whatever the text says, and its match text need not be
        // built.
        shown = marked_[slot] != 0;
        if (!shown) {
          WriteMatchText(index, statuses, matchText);
          shown = pattern.MatchesLowerCase(matchText);
        }
      }
      if (shown) show(index);
    }
  }
  endResetModel();
  RowsReordered();
}

int TCPConversationListModel::ColumnTotal() const { return static_cast<int>(SummaryColumns<tTCPConversationTreeEntry>().size()); }

std::string_view TCPConversationListModel::ColumnHeader(int column) const {
  const auto columns = SummaryColumns<tTCPConversationTreeEntry>();
  return column >= 0 && static_cast<std::size_t>(column) < columns.size() ? columns[static_cast<std::size_t>(column)].Header
                                                                          : std::string_view();
}

std::string TCPConversationListModel::CellText(int row, int column) const {
  return onTCPConversationsGetText(Entry(row), column, Format());
}

RowTotals TCPConversationListModel::Totals(int row) const {
  // Goes straight to the record, so totals over many rows need no conversion.
  const tTCPConversation& session = SessionRecord(RowIndex(row));
  return {session.FramesSrcToDst + session.FramesDstToSrc, session.BytesSrcToDst + session.BytesDstToSrc};
}

int TCPConversationListModel::CompareShownRows(int a, int b, int column) const {
  // Copied because the second Entry call reuses the same cached object.
  const tTCPConversationTreeEntry first = Entry(a);
  return CompareRows(first, Entry(b), column);
}

void TCPConversationListModel::ExportFields(const QModelIndex& index, const NumberFormat& format,
                                             std::vector<std::string>& fields) const {
  fields.clear();
  if (!index.isValid()) return;
  const int row = FlatRow(index);
  // In a grouped list -1 also stands for a parent row, whose own row number is then its place in
  // parents_. In a flat list it can only mean that there is nothing to export.
  if (row < 0 && !builtAggregated_) return;
  // The parent's values live in a local object, so that the reference below can bind either to it
  // or to the cached row without copying a session.
  const tTCPConversationTreeEntry parent = row < 0 ? ParentEntry(index.row()) : tTCPConversationTreeEntry{};
  const tTCPConversationTreeEntry& entry = row < 0 ? parent : Entry(row);
  for (int column = 0; column < ColumnTotal(); ++column) fields.push_back(ExportCellText(entry, column, format));
}

DisplayFilterRow TCPConversationListModel::FilterRow(int row) const { return DisplayFilterRowOf(Entry(row)); }

tFrameFilter TCPConversationListModel::RowFrameFilter(int row, tInterfaceFileIDList& interfaces) const {
  const tTCPConversationTreeEntry& entry = Entry(row);
  interfaces = entry.InterfaceList;
  return FrameFilterOf(entry);
}

std::string TCPConversationListModel::RowHint(const tTracefileList& files, int row) const {
  const tTCPConversationTreeEntry& entry = Entry(row);
  if (entry.IsParent) return {};
  return SummaryRowHint(files, entry.HelpFirstSeen.FileIndex, entry.HelpLastSeen.FileIndex, &entry.InterfaceList);
}

std::size_t TCPConversationListModel::SessionSlot(std::int32_t index) const {
  // Throws instead of returning a marker, so callers can use the slot unchecked. Index 0, which
  // IndexOfPosition returns for an unknown position, is refused here too.
  if (index < 1 || index > SessionCount()) throw std::out_of_range("no fetched TCP session of that index");
  return static_cast<std::size_t>(index - 1);
}

const tTCPConversation& TCPConversationListModel::SessionRecord(std::int32_t index) const {
  return Storage()->TCPConversations().at(positions_[SessionSlot(index)]);
}

bool TCPConversationListModel::SessionFlipped(std::int32_t index) const { return flipped_[SessionSlot(index)] != 0; }
bool TCPConversationListModel::SessionMarked(std::int32_t index) const { return marked_[SessionSlot(index)] != 0; }

// Changes the model's copy of the mark, not the storage's record. A session the filter hides keeps
// its new mark in marked_ and joins markedRowIndexes_ when RowsReordered next finds it among the
// rows.
void TCPConversationListModel::SetSessionMarked(std::int32_t index, bool marked) {
  marked_[SessionSlot(index)] = marked ? 1 : 0;
  // The cached entry carries a Marked value of its own, which could now be out of date.
  ForgetCachedRow();
  const int row = RowOfIndex(index);
  if (row < 0) return;
  // The list is kept ascending and without duplicates. Marking 7 in 2, 5, 9 finds the place of 9
  // and inserts before it; marking 5 again finds it listed and changes nothing.
  const auto at = std::lower_bound(markedRowIndexes_.begin(), markedRowIndexes_.end(), index);
  const bool listed = at != markedRowIndexes_.end() && *at == index;
  if (marked && !listed) markedRowIndexes_.insert(at, index);
  if (!marked && listed) markedRowIndexes_.erase(at);
  emit dataChanged(IndexOfRow(row, 0), IndexOfRow(row, ColumnTotal() - 1));
}

// Clears the marks of hidden sessions as well. No row moves, so rowOfIndex_ stays valid, and
// repainting is up to the caller, as no signal is sent.
void TCPConversationListModel::UnmarkAll() {
  std::fill(marked_.begin(), marked_.end(), std::uint8_t{0});
  markedRowIndexes_.clear();
  ForgetCachedRow();
}

std::string TCPConversationListModel::SessionMatchText(std::int32_t index) const {
  StatusTexts statuses;
  std::string text;
  WriteMatchText(index, statuses, text);
  return text;
}

// Builds the text a filter searches: the socket pair, a "-" and the status in lower case. It has
// to be free of capital letters, since Rebuild tests it with MatchesLowerCase. The caller supplies
// both the buffer and the status cache, so a pass over all sessions can reuse them.
void TCPConversationListModel::WriteMatchText(std::int32_t index, StatusTexts& statuses, std::string& text) const {
  text.clear();
  const tTCPConversation& session = SessionRecord(index);
  // The text stays empty for a pair without an IP version, so only a negated pattern lets such a
  // session pass.
  if (session.SocketPair.Source.IPAddress.IPVersion == 0) return;
  session.SocketPair.appendDictionaryKey(text);
  // The IPv6 key keeps its ":"; the match text is written without them.
  if (session.SocketPair.Source.IPAddress.IPVersion == 6) text.erase(std::remove(text.begin(), text.end(), ':'), text.end());
  text += '-';
  // Status and attributes together decide the wording, so both form the key: status 3 with
  // attribute bits 5 gives 3 x 2^32 + 5 = 12884901893. The attribute bits have to fit in 32 bits
  // for the halves to stay apart. Each combination is worded and lower-cased once per cache.
  const std::uint64_t status = std::uint64_t{session.SessionStatus} << 32 | session.Attributes.bits();
  auto found = statuses.find(status);
  if (found == statuses.end())
    found = statuses.emplace(status, LowerCaseAscii(TCPConversationStatusText(session.SessionStatus, session.Attributes))).first;
  text += found->second;
}

// Searches all fetched sessions one by one, so it is meant for single lookups. The result 0 means
// not found, as indexes start at 1.
std::int32_t TCPConversationListModel::IndexOfPosition(std::uint32_t position) const {
  const auto found = std::find(positions_.begin(), positions_.end(), position);
  return found == positions_.end() ? 0 : static_cast<std::int32_t>(found - positions_.begin()) + 1;
}

int TCPConversationListModel::RowOfIndex(std::int32_t index) const {
  // Gives -1 both for an index out of range and, through the map, for a session that has no row
  // under the present filter.
  if (index < 1 || static_cast<std::size_t>(index) > rowOfIndex_.size()) return -1;
  return rowOfIndex_[static_cast<std::size_t>(index - 1)];
}

void TCPConversationListModel::Convert(std::int32_t index, tTCPConversationTreeEntry& entry) const {
  // SessionRecord throws for a bad index, which is why the two lookups below go without a check of
  // their own.
  entry.CopyFrom(SessionRecord(index), index);
  if (flipped_[static_cast<std::size_t>(index - 1)] != 0) entry.SwapSides();
  // Set after CopyFrom so that the model's mark prevails over the one in the record.
  entry.Marked = marked_[static_cast<std::size_t>(index - 1)] != 0;
}

// Keeps one converted session, as a view asks for the text and colours of many cells of a row in
// turn. A call for another row overwrites the object behind the returned reference.
const tTCPConversationTreeEntry& TCPConversationListModel::Entry(int row) const {
  if (row != cachedRow_) {
    Convert(RowIndex(row), cachedEntry_);
    cachedRow_ = row;
  }
  return cachedEntry_;
}

void TCPConversationListModel::SortKeys(int column, SortKeyedRows& keys) const {
  // Converted into a local entry, so that sorting leaves the cached row alone. The row number i is
  // an index into rows_, while Convert wants the session index stored there.
  tTCPConversationTreeEntry entry;
  KeysOfColumn<tTCPConversationTreeEntry>(keys, rows_, column, [&](std::size_t i) -> const tTCPConversationTreeEntry& {
    Convert(rows_[i].Index, entry);
    return entry;
  });
}

bool TCPConversationListModel::RightAligned(int column) const {
  const auto columns = SummaryColumns<tTCPConversationTreeEntry>();
  return column >= 0 && static_cast<std::size_t>(column) < columns.size() && columns[static_cast<std::size_t>(column)].RightAligned;
}

// Called by SetStorage inside its reset. The session arrays go together with the parents, and
// builtAggregated_ must fall back to false so that the empty model is read as a flat one.
void TCPConversationListModel::RowsDropped() {
  parents_.clear();
  builtAggregated_ = false;
  positions_.clear();
  flipped_.clear();
  marked_.clear();
}

void TCPConversationListModel::SetPaintContext(TCPPaintContext context) { paint_ = std::move(context); }

// Makes the entry of a parent row from the first session of its group; apart from the two
// addresses, the mark and IsParent it keeps the defaults. FirstIndex is not changed by sorting, so
// the group shows the same side first however its children are ordered.
tTCPConversationTreeEntry TCPConversationListModel::ParentEntry(int parent) const {
  const ParentRow& row = parents_.at(static_cast<std::size_t>(parent));
  const tIPSocketPair& sockets = SessionRecord(row.FirstIndex).SocketPair;
  tTCPConversationTreeEntry entry;
  entry.IsParent = true;
  entry.AddressA = sockets.Source.IPAddress;
  entry.AddressB = sockets.Destination.IPAddress;
  if (SessionFlipped(row.FirstIndex)) std::swap(entry.AddressA, entry.AddressB);
  entry.Marked = row.Marked;
  return entry;
}

std::size_t TCPConversationListModel::ParentOfRow(int row) const {
  // Finds the first parent that starts after the row and steps back by one. With FirstRow values
  // 0, 3 and 5, row 4 stops at the third parent and so belongs to the second. This needs parents_
  // in ascending order of FirstRow, which SortByColumn restores after moving them.
  const auto after = std::upper_bound(parents_.begin(), parents_.end(), static_cast<std::uint32_t>(row),
                                      [](std::uint32_t value, const ParentRow& parent) { return value < parent.FirstRow; });
  if (after == parents_.begin()) throw std::out_of_range("no parent row holds that row");
  return static_cast<std::size_t>(after - parents_.begin()) - 1;
}

int TCPConversationListModel::FlatRow(const QModelIndex& index) const {
  if (!builtAggregated_) return SummaryListModel::FlatRow(index);
  // In the grouped shape the internal id tells the levels apart: 0 marks a parent row, and p + 1
  // marks a child of parent p. Row 1 with id 2 is thus the second child of parent 1; if that
  // parent's FirstRow is 3, the flat row is 4.
  if (!index.isValid() || index.model() != this || index.internalId() == 0) return -1;
  const std::size_t parent = static_cast<std::size_t>(index.internalId() - 1);
  if (parent >= parents_.size() || static_cast<std::uint32_t>(index.row()) >= parents_[parent].RowCount) return -1;
  return static_cast<int>(parents_[parent].FirstRow) + index.row();
}

QModelIndex TCPConversationListModel::IndexOfRow(int row, int column) const {
  if (!builtAggregated_) return SummaryListModel::IndexOfRow(row, column);
  if (row < 0 || row >= ShownCount() || column < 0 || column >= ColumnTotal()) return {};
  const std::size_t parent = ParentOfRow(row);
  // The inverse of FlatRow: flat row 4 under a parent with number 1 and FirstRow 3 becomes child
  // row 1 with id 2.
  return createIndex(row - static_cast<int>(parents_[parent].FirstRow), column, static_cast<quintptr>(parent + 1));
}

QModelIndex TCPConversationListModel::index(int row, int column, const QModelIndex& parent) const {
  if (!builtAggregated_) return SummaryListModel::index(row, column, parent);
  if (row < 0 || column < 0 || column >= ColumnTotal()) return {};
  if (!parent.isValid()) return row < ParentCount() ? createIndex(row, column, quintptr{0}) : QModelIndex();
  // Only a parent row, recognised by id 0, has children; below a session there is no third level.
  if (parent.internalId() != 0 || parent.row() >= ParentCount()) return {};
  if (static_cast<std::uint32_t>(row) >= parents_[static_cast<std::size_t>(parent.row())].RowCount) return {};
  return createIndex(row, column, static_cast<quintptr>(parent.row() + 1));
}

QModelIndex TCPConversationListModel::parent(const QModelIndex& child) const {
  if (!builtAggregated_ || !child.isValid() || child.internalId() == 0) return {};
  // The child's id alone names its parent, so no search is needed. The parent's index is given in
  // column 0, where rowCount reports the children.
  return createIndex(static_cast<int>(child.internalId() - 1), 0, quintptr{0});
}

int TCPConversationListModel::rowCount(const QModelIndex& parent) const {
  if (!builtAggregated_) return SummaryListModel::rowCount(parent);
  if (!parent.isValid()) return ParentCount();
  // Children hang on the first column only, as Qt's tree models do by convention, so the other
  // columns of a parent row report none.
  if (parent.internalId() != 0 || parent.column() != 0 || parent.row() >= ParentCount()) return 0;
  return static_cast<int>(parents_[static_cast<std::size_t>(parent.row())].RowCount);
}

Qt::ItemFlags TCPConversationListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // Parent rows must not carry ItemNeverHasChildren, or a view could take them for leaves and
  // offer no way to expand them.
  if (builtAggregated_ && index.internalId() == 0) return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QVariant TCPConversationListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  // The base compares the row with ShownCount, which suits parent rows as well: each has at least
  // one session, so there are never more parents than rows.
  if (role == Qt::TextAlignmentRole) return SummaryListModel::data(index, role);
  if (role != Qt::DisplayRole && role != Qt::ForegroundRole && role != Qt::BackgroundRole) return {};
  const int row = FlatRow(index);
  const tTCPConversationTreeEntry* entry = nullptr;
  if (row >= 0) {
    entry = &Entry(row);
  } else if (builtAggregated_ && index.internalId() == 0 && index.row() < ParentCount()) {
    // Parent rows have a cache apart from Entry's, so painting a parent does not push out the
    // converted session row.
    if (cachedParent_ != index.row()) {
      cachedParentEntry_ = ParentEntry(index.row());
      cachedParent_ = index.row();
    }
    entry = &cachedParentEntry_;
  } else {
    return {};
  }
  if (role == Qt::DisplayRole) return QString::fromStdString(onTCPConversationsGetText(*entry, index.column(), Format()));
  const TCPRowPaint paint = ResolveTCPRowPaint(*entry, paint_);
  if (role == Qt::ForegroundRole) return paint.Foreground;
  // An invalid QVariant leaves the background to the view, whereas a colour returned here would
  // replace it.
  return paint.Background ? QVariant(*paint.Background) : QVariant();
}

// A grouped list is sorted on two levels: the parents among themselves, then the children inside
// their parent. Afterwards the children of each parent must again lie side by side in rows_,
// starting at the parent's FirstRow, because the index methods compute with that.
void TCPConversationListModel::SortByColumn(int column, bool ascending) {
  if (!builtAggregated_) {
    SummaryListModel::SortByColumn(column, ascending);
    return;
  }
  if (parents_.empty()) return;
  const QList<QPersistentModelIndex> noParents;
  emit layoutAboutToBeChanged(noParents, QAbstractItemModel::VerticalSortHint);
  // The parents among themselves, on their own rows.
  std::vector<SummaryRow> parentRows(parents_.size());
  // The parents are posed as rows whose position is their own number, so that KeysOfColumn can
  // serve them like sessions.
  for (std::size_t p = 0; p < parents_.size(); ++p) parentRows[p] = SummaryRow{static_cast<std::uint32_t>(p), 0};
  SortKeyedRows parentKeys;
  tTCPConversationTreeEntry parentEntry;
  KeysOfColumn<tTCPConversationTreeEntry>(parentKeys, parentRows, column,
                                          [&](std::size_t p) -> const tTCPConversationTreeEntry& {
                                            parentEntry = ParentEntry(static_cast<int>(p));
                                            return parentEntry;
                                          });
  // On a column where the parent entries hold only defaults all keys are equal, so the parents
  // keep their order and only the children move.
  SortKeyedRowsBy(parentKeys, ascending);
  std::vector<std::uint32_t> rankOfParent(parents_.size());
  // The keys list old parent numbers by new place; this turns them into the new place by old
  // number, which the steps below look up.
  for (std::size_t i = 0; i < parentKeys.size(); ++i) rankOfParent[parentKeys[i].second] = static_cast<std::uint32_t>(i);
  // The children within their parent: the parent's new place first, then the row's key.
  std::vector<std::uint32_t> rankOfRow(rows_.size());
  // Takes each row to the new place of its parent, using the old FirstRow values, so it has to
  // come before parents_ is replaced.
  for (std::size_t p = 0; p < parents_.size(); ++p)
    for (std::uint32_t r = 0; r < parents_[p].RowCount; ++r) rankOfRow[parents_[p].FirstRow + r] = rankOfParent[p];
  SortKeyedRows keys;
  SortKeys(column, keys);
  const auto before = [&](const auto& a, const auto& b) {
    // The parents' rank is compared first and is not reversed for a descending sort, since the
    // direction is already contained in it. With parents of 2 and 1 rows that change places,
    // rankOfRow is 1, 1, 0, so old row 2 comes first and rows 0 and 1 follow by their keys.
    if (rankOfRow[a.second] != rankOfRow[b.second]) return rankOfRow[a.second] < rankOfRow[b.second];
    if (!(a.first == b.first)) return ascending ? a.first < b.first : b.first < a.first;
    return a.second < b.second;
  };
  std::sort(keys.begin(), keys.end(), before);
  std::vector<SummaryRow> sorted(rows_.size());
  std::vector<int> newRowOf(rows_.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    sorted[i] = rows_[keys[i].second];
    newRowOf[keys[i].second] = static_cast<int>(i);
  }
  std::vector<ParentRow> sortedParents(parents_.size());
  std::uint32_t firstRow = 0;
  for (std::size_t i = 0; i < parentKeys.size(); ++i) {
    sortedParents[i] = parents_[parentKeys[i].second];
    // The start is added up anew from the row counts in the new order. In the example above the
    // one-row parent starts at 0 and the two-row parent at 1, which is where the sort has put
    // their rows.
    sortedParents[i].FirstRow = firstRow;
    firstRow += sortedParents[i].RowCount;
  }
  // The old parents are still needed below: a persistent child index counts from its parent's
  // former FirstRow.
  const std::vector<ParentRow> oldParents = std::move(parents_);
  rows_ = std::move(sorted);
  parents_ = std::move(sortedParents);
  ForgetCachedRow();
  const QModelIndexList old = persistentIndexList();
  QModelIndexList moved;
  moved.reserve(old.size());
  for (const QModelIndex& index : old) {
    if (!index.isValid()) {
      moved.append(QModelIndex());
    } else if (index.internalId() == 0) {
      // A parent index changes only its row and keeps the id 0 of the top level.
      moved.append(createIndex(static_cast<int>(rankOfParent[static_cast<std::size_t>(index.row())]), index.column(), quintptr{0}));
    } else {
      const std::size_t oldParent = static_cast<std::size_t>(index.internalId() - 1);
      // Goes from child row to old flat row, then to the new flat row, and back to a child row
      // under the parent's new place. If the two-row parent moves from place 0 to 1 and its second
      // child stays second, flat row 1 becomes 2. With the new FirstRow 1 that is child row 1
      // again, now with id 2.
      const int newRow = newRowOf[oldParents[oldParent].FirstRow + static_cast<std::uint32_t>(index.row())];
      const std::uint32_t newParent = rankOfParent[oldParent];
      moved.append(createIndex(newRow - static_cast<int>(parents_[newParent].FirstRow), index.column(),
                               static_cast<quintptr>(newParent + 1)));
    }
  }
  changePersistentIndexList(old, moved);
  // Must follow the replacement of rows_ and precede layoutChanged, whose slots may ask for the
  // row of a session.
  RowsReordered();
  emit layoutChanged(noParents, QAbstractItemModel::VerticalSortHint);
}

// Rebuilds both maps derived from rows_, and so has to be called after each change of the rows or
// of their order. It relies on every row's Index lying between 1 and the number of fetched
// sessions.
void TCPConversationListModel::RowsReordered() {
  // Sized by the fetched sessions, not by the rows, with -1 for those without a row. Rows showing
  // the sessions 3 and 1 out of three give 1, -1, 0.
  rowOfIndex_.assign(positions_.size(), -1);
  markedRowIndexes_.clear();
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    const std::int32_t index = rows_[row].Index;
    rowOfIndex_[static_cast<std::size_t>(index - 1)] = static_cast<std::int32_t>(row);
    if (marked_[static_cast<std::size_t>(index - 1)] != 0) markedRowIndexes_.push_back(index);
  }
  // The rows were visited in display order, while SetSessionMarked searches this list by halves
  // and the export writes it by ascending index.
  std::sort(markedRowIndexes_.begin(), markedRowIndexes_.end());
}

// ---- Factory --------------------------------------------------------------------------------

std::unique_ptr<SummaryListModel> CreateSummaryListModel(SummaryPage page, QObject* parent) {
  // With a non-null parent the QObject tree would delete the model too, so the returned pointer
  // has to be released or destroyed before that parent goes.
  switch (page) {
    case SummaryPage::MACEndpoints: return std::make_unique<RecordListModel<MACEndpointList>>(page, parent);
    case SummaryPage::IPv4Endpoints: return std::make_unique<RecordListModel<IPv4EndpointList>>(page, parent);
    case SummaryPage::IPv6Endpoints: return std::make_unique<RecordListModel<IPv6EndpointList>>(page, parent);
    case SummaryPage::MACConversations: return std::make_unique<RecordListModel<MACConversationList>>(page, parent);
    case SummaryPage::IPv4Conversations: return std::make_unique<RecordListModel<IPv4ConversationList>>(page, parent);
    case SummaryPage::IPv6Conversations: return std::make_unique<RecordListModel<IPv6ConversationList>>(page, parent);
    case SummaryPage::TCPConversations: return std::make_unique<TCPConversationListModel>(parent);
    case SummaryPage::UDPConversations: return std::make_unique<RecordListModel<UDPConversationList>>(page, parent);
    case SummaryPage::NameResolution: break;
  }
  return std::make_unique<NameResolutionListModel>(parent);
}

}  // namespace vvd::desktop
