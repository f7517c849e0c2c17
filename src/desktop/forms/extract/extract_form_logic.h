#pragma once
// What the extraction task form decides, apart from its widgets: the file-name pattern check,
// the typed characters of its folder edits, the run record built from the form's state, the
// metadata list, how edits of filters and metadata entries change the two lists, the rows and
// sort orders of both lists, the navigation captions and where a dropped file goes.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/date_time.h"
#include "desktop/forms/shared/field_validity.h"
#include "desktop/forms/shared/file_time_scope.h"
#include "filters/filter_set.h"
#include "filters/metadata_entry.h"
#include "tasks/task_processor_extract.h"

namespace vvd {
class tConversationStorage;
class tTracefileList;
}  // namespace vvd

namespace vvd::desktop {

// ---- Output page --------------------------------------------------------------------------------

// What the two folder edits take from typed keys: blank, "#", "(", ")", "-", digits, "<", ">",
// letters, "[", "]", "_", the path delimiter "/" and "." (".cache" and "/data/out" are usual
// folder names here). ":" stays out.
inline constexpr std::string_view kExtractFolderCharacters =
    " #()-.0123456789<>ABCDEFGHIJKLMNOPQRSTUVWXYZ[/]_abcdefghijklmnopqrstuvwxyz";

inline constexpr const char* kExtractSubdirectoryDefault = "Extracted/";
inline constexpr const char* kExtractPatternItems[] = {
    "<sourceip>.<sourceport>-<destinationip>.<destinationport>.pcapng",
    "<filterlabel> - <sourceip>.<sourceport>-<destinationip>.<destinationport>.pcapng"};
inline constexpr const char* kExtractTimestampScopeItems[] = {"original file timestamp", "first frame time",
                                                             "last frame time", "specific date"};

// The placeholders of the pattern with their hints, in the memo's order.
struct tPlaceholderHint {
  const char* Placeholder;
  const char* Hint;
};
extern const tPlaceholderHint kExtractPlaceholders[11];
// The memo: "Directory and File Format fields will accept the following placeholders:", then
// one line per placeholder, the hints lined up for a fixed-width font.
std::string ExtractPlaceholderHint();

// The pattern check: every placeholder removed (any letter case), what is left must hold none
// of * / : < > ? | and the double quotation mark; an empty or blank pattern is invalid too.
tFieldVerdict CheckExtractFileNamePattern(const std::string& pattern);

// The output page as plain values.
struct tExtractOutputValues {
  bool SameDirectory = false;
  bool ToSubdirectory = true;
  bool ToAbsoluteDirectory = false;
  std::string Subdirectory = kExtractSubdirectoryDefault;
  std::string AbsoluteDirectory;
  std::string FileNamePattern = kExtractPatternItems[0];
  bool SetFileDate = true;
  int TimestampScope = 1;         // item of kExtractTimestampScopeItems; -1 none chosen
  DateTime SpecificDate{};        // local wall-clock time of the date picker
};

// Folder, subfolder and pattern with exactly one "/" between each two (empty parts left out;
// a folder's leading "/" kept).
std::string JoinOutputPath(std::string_view folder, std::string_view subfolder, std::string_view pattern);

// The output schema of a run: empty without a checked radio button. The same folder and the
// subfolder take the folder of the list's first file; an empty list then throws
// InvalidArgumentError "Error: no capture file in the list (TFormTaskExtract.getParameters)".
std::string ExtractOutputSchema(const tExtractOutputValues& values, const tTracefileList* fileList);

// Which controls of the page are enabled or visible.
struct tExtractOutputEnabling {
  bool Subdirectory = false;
  bool AbsoluteDirectory = false;
  bool SelectFolderButton = false;
  bool TimestampScope = false;
  bool DatePickerVisible = false;
  bool DatePickerEnabled = false;
};
tExtractOutputEnabling ExtractOutputEnabling(const tExtractOutputValues& values);

// ---- Metadata list ------------------------------------------------------------------------------

// The task's metadata entries under their keys (DictionaryKey(0)), in the order they were added.
class tMetaDataList {
public:
  static std::string KeyOf(const tMetaDataEntry& entry) { return entry.DictionaryKey(0); }

  // False, and nothing changes, when an entry of the key is held already.
  bool Add(const tMetaDataEntry& entry);
  bool Contains(std::string_view key) const { return index_.find(std::string(key)) != index_.end(); }
  // The entry of the key, or null.
  const tMetaDataEntry* Find(std::string_view key) const;
  // False when no entry has the key.
  bool Remove(std::string_view key);
  // Replaces the entry of the key in its place (the new entry may have another key, which must
  // not be held by another entry: the caller checks).
  void Replace(std::string_view key, const tMetaDataEntry& entry);
  void Clear();

  const tMetaDataSet& GetMetaDataSet() const noexcept { return entries_; }
  int count() const noexcept { return static_cast<int>(entries_.size()); }
  bool empty() const noexcept { return entries_.empty(); }

private:
  void Reindex();

  tMetaDataSet entries_;
  std::unordered_map<std::string, std::size_t> index_;
};

// ---- Run record ---------------------------------------------------------------------------------

// A run's parameters with the filter copy they point to: FilterList borrows Filters.
struct tExtractionRun {
  std::unique_ptr<tFilterSet> Filters;
  tExtractionParameters Parameters;
};

// A new set holding all filters of filters; the caller owns it.
std::unique_ptr<tFilterSet> CopyFilterSet(const tFilterSet& filters);

// Builds the run: a copy of the filters (MatchAllOnEmptyList when it holds none), the metadata in
// list order, the interfaces of the store for the filters (none without a store), the per
// conversation mode, the output schema (ExtractOutputSchema, which may throw) and the file time.
tExtractionRun BuildExtractionRun(const tExtractOutputValues& output, const tFilterSet& filters,
                                  const tMetaDataList& metadata, const tTracefileList* fileList,
                                  const tConversationStorage* store);

// ---- Edits --------------------------------------------------------------------------------------

enum class tListEdit {
  Unchanged,  // nothing differs
  Replaced,   // the old one replaced by the edited one
  Collision,  // the edited one has the key of another one: nothing changed
};

// An edited filter into the set (ApplyFilterEdit of the task files' filter table): the label
// alone replaces the filter under its key; a new key held by another filter changes nothing;
// otherwise the old filter goes and the edited one comes in through AddFilter (the set's hook
// runs). Throws InvalidArgumentError "Filter not found (TFormTaskExtract.ButtonEditFilterClick)"
// when the old key is not in the set.
tListEdit EditFilterOfList(tFilterSet& set, const std::string& oldKey, const tFrameFilter& edited);

// An edited metadata entry: any changed field replaces the entry in its place; a new key held by
// another entry changes nothing. Throws InvalidArgumentError when the old key is not held.
tListEdit ApplyMetaDataEdit(tMetaDataList& list, const std::string& oldKey, const tMetaDataEntry& edited);

// ---- List rows ----------------------------------------------------------------------------------

struct tFilterRow {
  int Index = 0;
  std::string Expression;
  std::string Label;
  bool Grey = false;
  std::string Key;
};
enum class tFilterColumn : int { Index, Expression, Label };
inline constexpr const char* kFilterColumnTitles[] = {"Index", "Filter Expression", "Filter Label"};

tFilterRow FilterRowOf(int index, const tFrameFilter& filter);
std::vector<tFilterRow> BuildFilterRows(const tFilterSet& set);
// The cell text of a column.
std::string FilterCellText(const tFilterRow& row, int column);
// Whether a sorts before b by the column (Index as numbers, texts without letter case).
bool FilterRowLess(const tFilterRow& a, const tFilterRow& b, int column);

struct tMetaDataRow {
  int Index = 0;
  std::uint8_t IPVersion = 4;
  tIPAddress AddressA;
  std::uint16_t PortA = 0;
  tIPAddress AddressB;
  std::uint16_t PortB = 0;
  std::string Protocol;
  std::string TCPFlags;
  std::string FrameIndicator;
  std::int32_t Priority = 0;
  std::string Comment;
  std::string Key;
};
enum class tMetaDataColumn : int {
  Index,
  AddressA,
  PortA,
  AddressB,
  PortB,
  Protocol,
  TCPFlags,
  FrameIndicator,
  Prio,
  Comment
};
inline constexpr const char* kMetaDataColumnTitles[] = {"Index",    "Address A", "Port A",          "Address B",
                                                       "Port B",   "Protocol",  "TCP Flags",       "Frame Indicator",
                                                       "Prio",     "Comment"};

// "Seq: <n>" for TCP, "IPID: <n>" for UDP and ICMP, "undefined" otherwise.
std::string FrameIndicatorText(const tMetaDataEntry& entry);
tMetaDataRow MetaDataRowOf(int index, const tMetaDataEntry& entry);
std::vector<tMetaDataRow> BuildMetaDataRows(const tMetaDataList& list);
std::string MetaDataCellText(const tMetaDataRow& row, int column);
// Index, ports and priority as numbers (equal priorities by comment), addresses by value with
// IPv6 rows before IPv4 rows, the other columns as texts without letter case.
bool MetaDataRowLess(const tMetaDataRow& a, const tMetaDataRow& b, int column);

// ---- Captions -----------------------------------------------------------------------------------

struct tNavigationCaptions {
  std::string Filters;
  bool FiltersBold = false;
  std::string FilterHint;
  bool FilterHintVisible = false;
  std::string MetaData;
  bool MetaDataBold = false;
};
tNavigationCaptions NavigationCaptions(int filterCount, int greyFilterCount, int metadataCount);

// ---- Dropped files ------------------------------------------------------------------------------

enum class tDropAction { Ignore, BeaconFilters, CSVFilters, SnortFilters, SnortMetaData, Unrecognised };
// Where a dropped file goes on the page (0 filters, 1 metadata; any other page takes nothing): a
// missing file and the intelligence database (its name lower-cased equal to intelDBName) are
// ignored; page 0: capture file, else ".csv" exactly, else Snort alert log; page 1: Snort only.
// Any other file is Unrecognised: the user is told, it is not passed over in silence.
tDropAction RouteDroppedFile(const std::string& path, int page, const std::string& intelDBName);
// What the user is told of a file Unrecognised on the page, naming it (page 1: no Snort log;
// page 0: UnknownImportFileText).
std::string UnrecognisedDropText(const std::string& path, int page);

// ---- Import progress ----------------------------------------------------------------------------

// The beacon progress panel shows only above this many bytes; the Snort percentage only above
// the second (the alert reader's progress counts a text log's lines, not its bytes).
inline constexpr std::uint64_t kBeaconPanelMinimumBytes = 10'000'000;
inline constexpr std::uint64_t kSnortPercentageMinimumBytes = 10'000;
std::string BeaconProgressText(int percentage, int filters);
std::string BeaconDoneText(int filters);
std::string SnortProgressText(int percentage, int alerts);
std::string SnortDoneText(int alerts);

// Where warnings of the form go: a box while the user edits, a log line during runs.
using tWarningSink = std::function<void(const std::string& text)>;
inline constexpr const char* kDuplicateMetaDataWarning =
    "Warning: duplicate metadata entry found, ignoring! (tFormTaskExtract.LoadSettings)";

}  // namespace vvd::desktop
