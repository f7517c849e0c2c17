#include "desktop/forms/extract/extract_form_logic.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/base_enums.h"
#include "base/errors.h"
#include "base/general_helpers.h"
#include "base/tcp_values.h"
#include "desktop/forms/shared/filter_table.h"
#include "fileset/tracefile_list.h"
#include "filters/import_file_type.h"
#include "filters/snort_alert_parser.h"
#include "storage/conversation_storage.h"

namespace vvd::desktop {

const tPlaceholderHint kExtractPlaceholders[11] = {
    {"<filename>", "name of the source file of the first frame, without extension and path"},
    {"<timestamp>", "time of the first packet"},
    {"<sourcemac>", "Source Ethernet address"},
    {"<destinationmac>", "Destination Ethernet address"},
    {"<vlanid>", "ID of the VLAN Tag (separated by \"-\" if multiple)"},
    {"<sourceip>", "Source IPv4 or IPv6 address"},
    {"<destinationip>", "Destination IPv4 or IPv6 address"},
    {"<sourceport>", "Source UDP or TCP port"},
    {"<destinationport>", "Destination UDP or TCP port"},
    {"<count>", "counter starting at 1, going up for each new file"},
    {"<filterlabel>", "optional label of a filter that matched the first frame, empty otherwise"},
};

std::string ExtractPlaceholderHint() {
  std::size_t width = 0;
  for (const tPlaceholderHint& hint : kExtractPlaceholders)
    width = std::max(width, std::string_view(hint.Placeholder).size());
  std::string text = "Directory and File Format fields will accept the following placeholders:";
  for (const tPlaceholderHint& hint : kExtractPlaceholders) {
    text += '\n';
    text += hint.Placeholder;
    text.append(width + 2 - std::string_view(hint.Placeholder).size(), ' ');
    text += hint.Hint;
  }
  return text;
}

tFieldVerdict CheckExtractFileNamePattern(const std::string& pattern) {
  if (TrimText(pattern).empty()) return tFieldVerdict::Invalid("The file names need a pattern");
  // Placeholders removed without regard to case: the lower-cased text has the same positions.
  std::string rest = pattern;
  for (const tPlaceholderHint& hint : kExtractPlaceholders) {
    const std::string_view placeholder = hint.Placeholder;
    // One pass, as a replace-all does: what the removal joins is not looked at again.
    std::string lower = LowerCaseAscii(rest);
    for (std::size_t at = lower.find(placeholder); at != std::string::npos; at = lower.find(placeholder, at)) {
      rest.erase(at, placeholder.size());
      lower.erase(at, placeholder.size());
    }
  }
  if (rest.find_first_of("*/:<>?|\"") != std::string::npos)
    return tFieldVerdict::Invalid("A file name cannot hold * / : < > ? | or \" outside the placeholders");
  return tFieldVerdict::Valid();
}

std::string JoinOutputPath(std::string_view folder, std::string_view subfolder, std::string_view pattern) {
  std::string path;
  // Delimiters at the ends of a part are the join's: each part ends in exactly one.
  const auto add = [&path](std::string_view part, bool keepRoot) {
    if (keepRoot && !part.empty() && part.front() == '/') path = "/";
    while (!part.empty() && part.front() == '/') part.remove_prefix(1);
    while (!part.empty() && part.back() == '/') part.remove_suffix(1);
    if (part.empty()) return;
    path += part;
    path += '/';
  };
  add(folder, true);
  add(subfolder, false);
  path += pattern;
  return path;
}

std::string ExtractOutputSchema(const tExtractOutputValues& values, const tTracefileList* fileList) {
  if (values.ToAbsoluteDirectory) return JoinOutputPath(values.AbsoluteDirectory, {}, values.FileNamePattern);
  if (!values.SameDirectory && !values.ToSubdirectory) return {};
  if (fileList == nullptr || fileList->Count() == 0)
    throw InvalidArgumentError("Error: no capture file in the list (TFormTaskExtract.getParameters)");
  const std::string folder = fileList->getFile(1).FilePath();
  return JoinOutputPath(folder, values.ToSubdirectory ? values.Subdirectory : std::string(), values.FileNamePattern);
}

tExtractOutputEnabling ExtractOutputEnabling(const tExtractOutputValues& values) {
  tExtractOutputEnabling enabling;
  enabling.Subdirectory = values.ToSubdirectory;
  enabling.AbsoluteDirectory = values.ToAbsoluteDirectory;
  enabling.SelectFolderButton = enabling.AbsoluteDirectory;
  enabling.TimestampScope = values.SetFileDate;
  enabling.DatePickerVisible = values.TimestampScope == kSpecificDateScope;
  enabling.DatePickerEnabled = enabling.TimestampScope;
  return enabling;
}

// ---- Metadata list ------------------------------------------------------------------------------

bool tMetaDataList::Add(const tMetaDataEntry& entry) {
  const auto [where, added] = index_.emplace(KeyOf(entry), entries_.size());
  if (!added) return false;
  entries_.push_back(entry);
  return true;
}

const tMetaDataEntry* tMetaDataList::Find(std::string_view key) const {
  const auto found = index_.find(std::string(key));
  return found == index_.end() ? nullptr : &entries_[found->second];
}

bool tMetaDataList::Remove(std::string_view key) {
  const auto found = index_.find(std::string(key));
  if (found == index_.end()) return false;
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(found->second));
  Reindex();
  return true;
}

void tMetaDataList::Replace(std::string_view key, const tMetaDataEntry& entry) {
  const auto found = index_.find(std::string(key));
  if (found == index_.end()) throw InvalidArgumentError("Error: metadata entry not found (tMetaDataList.Replace)");
  const std::size_t position = found->second;
  index_.erase(found);
  entries_[position] = entry;
  index_[KeyOf(entry)] = position;
}

void tMetaDataList::Clear() {
  entries_.clear();
  index_.clear();
}

void tMetaDataList::Reindex() {
  index_.clear();
  for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(KeyOf(entries_[i]), i);
}

// ---- Run record ---------------------------------------------------------------------------------

std::unique_ptr<tFilterSet> CopyFilterSet(const tFilterSet& filters) {
  auto copy = std::make_unique<tFilterSet>();
  copy->AddFilterSet(filters);
  return copy;
}

tExtractionRun BuildExtractionRun(const tExtractOutputValues& output, const tFilterSet& filters,
                                  const tMetaDataList& metadata, const tTracefileList* fileList,
                                  const tConversationStorage* store) {
  tExtractionRun run;
  run.Parameters.initialize();
  run.Filters = CopyFilterSet(filters);
  run.Parameters.FilterList = run.Filters.get();
  run.Parameters.MatchAllOnEmptyList = run.Filters->empty();
  run.Parameters.MetaDataSet = metadata.GetMetaDataSet();
  if (store != nullptr) run.Parameters.ActiveInterfaceList = store->GetInterfaceMapListForFilterSet(*run.Filters);
  run.Parameters.ExtractionMode = xmFilePerConversation;
  run.Parameters.OutputSchema = ExtractOutputSchema(output, fileList);
  run.Parameters.AdjustFileTimestamp = output.SetFileDate;
  run.Parameters.ManualTimestamp = DateTime{};
  switch (output.TimestampScope) {
    case 0: run.Parameters.AdjustTimestampMode = tsmOriginalFile; break;
    case 1: run.Parameters.AdjustTimestampMode = tsmFirstFrame; break;
    case 2: run.Parameters.AdjustTimestampMode = tsmLastFrame; break;
    case kSpecificDateScope:
      run.Parameters.AdjustTimestampMode = tsmSpecificDate;
      run.Parameters.ManualTimestamp = output.SpecificDate;
      break;
    default: break;
  }
  return run;
}

// ---- Edits --------------------------------------------------------------------------------------

tListEdit EditFilterOfList(tFilterSet& set, const std::string& oldKey, const tFrameFilter& edited) {
  if (set.getFilterByKey(oldKey).isUnspecified())
    throw InvalidArgumentError("Filter not found (TFormTaskExtract.ButtonEditFilterClick)");
  switch (ApplyFilterEdit(set, oldKey, edited)) {
    case tFilterEditOutcome::Replaced: return tListEdit::Replaced;
    case tFilterEditOutcome::Unchanged: return tListEdit::Unchanged;
    case tFilterEditOutcome::Refused: break;
  }
  // An edit that names nothing is no edit; otherwise its key belongs to another filter.
  return edited.isUnspecified() ? tListEdit::Unchanged : tListEdit::Collision;
}

tListEdit ApplyMetaDataEdit(tMetaDataList& list, const std::string& oldKey, const tMetaDataEntry& edited) {
  const tMetaDataEntry* old = list.Find(oldKey);
  if (old == nullptr) throw InvalidArgumentError("Metadata entry not found (TFormTaskExtract.ButtonEditMetaDataClick)");
  // The key leaves out the comment and other fields: any difference counts.
  if (old->toJSONText() == edited.toJSONText()) return tListEdit::Unchanged;
  const std::string newKey = tMetaDataList::KeyOf(edited);
  if (newKey != oldKey && list.Contains(newKey)) return tListEdit::Collision;
  list.Replace(oldKey, edited);
  return tListEdit::Replaced;
}

// ---- List rows ----------------------------------------------------------------------------------

tFilterRow FilterRowOf(int index, const tFrameFilter& filter) {
  return {index, filter.asDisplayFilter(), filter.FilterLabel, filter.HelpFirstSeen.isZero(), filter.DictionaryKey()};
}

std::vector<tFilterRow> BuildFilterRows(const tFilterSet& set) {
  std::vector<tFilterRow> rows;
  rows.reserve(static_cast<std::size_t>(set.count()));
  set.forEach([&rows](const std::string& key, const tFrameFilter& filter) {
    rows.push_back({static_cast<int>(rows.size()) + 1, filter.asDisplayFilter(), filter.FilterLabel,
                    filter.HelpFirstSeen.isZero(), key});
  });
  return rows;
}

std::string FilterCellText(const tFilterRow& row, int column) {
  switch (static_cast<tFilterColumn>(column)) {
    case tFilterColumn::Index: return std::to_string(row.Index);
    case tFilterColumn::Expression: return row.Expression;
    case tFilterColumn::Label: return row.Label;
  }
  return {};
}

namespace {

// Texts without regard to ASCII letter case, then by bytes so that the order is total.
int CompareTextNoCase(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto fold = [](char c) {
      return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    };
    if (fold(a[i]) != fold(b[i])) return fold(a[i]) < fold(b[i]) ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// IPv6 before IPv4, then by value.
int CompareAddress(const tIPAddress& a, const tIPAddress& b) noexcept {
  if (a.IPVersion != b.IPVersion) {
    if (a.IPVersion == 6) return -1;
    if (b.IPVersion == 6) return 1;
    return a.IPVersion < b.IPVersion ? -1 : 1;
  }
  if (a.IPVersion == 6) return a.IPv6Address < b.IPv6Address ? -1 : (b.IPv6Address < a.IPv6Address ? 1 : 0);
  const auto x = a.IPv4Address.ValueAsLong;
  const auto y = b.IPv4Address.ValueAsLong;
  return x < y ? -1 : (x > y ? 1 : 0);
}

}  // namespace

bool FilterRowLess(const tFilterRow& a, const tFilterRow& b, int column) {
  switch (static_cast<tFilterColumn>(column)) {
    case tFilterColumn::Index: return a.Index < b.Index;
    case tFilterColumn::Expression: return CompareTextNoCase(a.Expression, b.Expression) < 0;
    case tFilterColumn::Label: return CompareTextNoCase(a.Label, b.Label) < 0;
  }
  return false;
}

std::string FrameIndicatorText(const tMetaDataEntry& entry) {
  switch (entry.Layer4Protocol) {
    case l4TCP: return "Seq: " + std::to_string(entry.TCPSequenceNumber);
    case l4UDP:
    case l4ICMP: return "IPID: " + std::to_string(entry.IPID);
    default: return "undefined";
  }
}

tMetaDataRow MetaDataRowOf(int index, const tMetaDataEntry& entry) {
  tMetaDataRow row;
  row.Index = index;
  row.IPVersion = entry.IPVersion;
  if (entry.IPVersion == 6) {
    row.AddressA.initialize(entry.IPv6SocketPair.Source.IPAddress);
    row.PortA = entry.IPv6SocketPair.Source.Port;
    row.AddressB.initialize(entry.IPv6SocketPair.Destination.IPAddress);
    row.PortB = entry.IPv6SocketPair.Destination.Port;
  } else {
    row.AddressA.initialize(entry.IPv4SocketPair.Source.IPAddress);
    row.PortA = entry.IPv4SocketPair.Source.Port;
    row.AddressB.initialize(entry.IPv4SocketPair.Destination.IPAddress);
    row.PortB = entry.IPv4SocketPair.Destination.Port;
  }
  row.Protocol = std::string(Layer4ProtocolName(entry.Layer4Protocol));
  if (entry.Layer4Protocol == l4TCP) row.TCPFlags = TCPFlagSetToLetters(entry.TCPFlags, "\u00B7");
  row.FrameIndicator = FrameIndicatorText(entry);
  row.Priority = entry.RuleDetails.Priority;
  row.Comment = entry.RuleDetails.Comment;
  row.Key = tMetaDataList::KeyOf(entry);
  return row;
}

std::vector<tMetaDataRow> BuildMetaDataRows(const tMetaDataList& list) {
  std::vector<tMetaDataRow> rows;
  rows.reserve(list.GetMetaDataSet().size());
  for (const tMetaDataEntry& entry : list.GetMetaDataSet())
    rows.push_back(MetaDataRowOf(static_cast<int>(rows.size()) + 1, entry));
  return rows;
}

std::string MetaDataCellText(const tMetaDataRow& row, int column) {
  switch (static_cast<tMetaDataColumn>(column)) {
    case tMetaDataColumn::Index: return std::to_string(row.Index);
    case tMetaDataColumn::AddressA: return row.AddressA.ValueAsString();
    case tMetaDataColumn::PortA: return std::to_string(row.PortA);
    case tMetaDataColumn::AddressB: return row.AddressB.ValueAsString();
    case tMetaDataColumn::PortB: return std::to_string(row.PortB);
    case tMetaDataColumn::Protocol: return row.Protocol;
    case tMetaDataColumn::TCPFlags: return row.TCPFlags;
    case tMetaDataColumn::FrameIndicator: return row.FrameIndicator;
    case tMetaDataColumn::Prio: return std::to_string(row.Priority);
    case tMetaDataColumn::Comment: return row.Comment;
  }
  return {};
}

bool MetaDataRowLess(const tMetaDataRow& a, const tMetaDataRow& b, int column) {
  switch (static_cast<tMetaDataColumn>(column)) {
    case tMetaDataColumn::Index: return a.Index < b.Index;
    case tMetaDataColumn::AddressA: return CompareAddress(a.AddressA, b.AddressA) < 0;
    case tMetaDataColumn::PortA: return a.PortA < b.PortA;
    case tMetaDataColumn::AddressB: return CompareAddress(a.AddressB, b.AddressB) < 0;
    case tMetaDataColumn::PortB: return a.PortB < b.PortB;
    case tMetaDataColumn::Prio:
      if (a.Priority != b.Priority) return a.Priority < b.Priority;
      return CompareTextNoCase(a.Comment, b.Comment) < 0;
    case tMetaDataColumn::Protocol:
    case tMetaDataColumn::TCPFlags:
    case tMetaDataColumn::FrameIndicator:
    case tMetaDataColumn::Comment:
      return CompareTextNoCase(MetaDataCellText(a, column), MetaDataCellText(b, column)) < 0;
  }
  return false;
}

// ---- Captions -----------------------------------------------------------------------------------

tNavigationCaptions NavigationCaptions(int filterCount, int greyFilterCount, int metadataCount) {
  tNavigationCaptions captions;
  if (filterCount == 0) {
    captions.Filters = "Flow Filters";
    captions.FilterHint = "** With no filter defined ALL frames will be extracted **";
    captions.FilterHintVisible = true;
  } else {
    captions.Filters = "Flow Filters (" + std::to_string(filterCount) + ")";
    captions.FiltersBold = true;
    if (greyFilterCount > 0) {
      captions.FilterHint = "** Grayed out filters will not match any frames **";
      captions.FilterHintVisible = true;
    }
  }
  if (metadataCount == 0) {
    captions.MetaData = "Metadata";
  } else {
    captions.MetaData = "Metadata (" + std::to_string(metadataCount) + ")";
    captions.MetaDataBold = true;
  }
  return captions;
}

// ---- Dropped files ------------------------------------------------------------------------------

namespace {

// The parser's refusal of a file it does not read; empty for an alert log. A file it cannot open
// is no alert log either.
std::string SnortRefusal(const std::string& path) {
  try {
    return tSnortAlertParser(path).UnknownFormatText();
  } catch (const Error& error) {
    return error.what();
  }
}

std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

tDropAction RouteDroppedFile(const std::string& path, int page, const std::string& intelDBName) {
  if (page != 0 && page != 1) return tDropAction::Ignore;
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return tDropAction::Ignore;
  if (!intelDBName.empty() && LowerCaseAscii(FileNameOf(path)) == LowerCaseAscii(intelDBName))
    return tDropAction::Ignore;
  if (page == 1) return SnortRefusal(path).empty() ? tDropAction::SnortMetaData : tDropAction::Unrecognised;
  switch (ClassifyImportFile(path)) {
    case iftBeacon: return tDropAction::BeaconFilters;
    case iftCSV: return tDropAction::CSVFilters;
    case iftSnortAlert: return tDropAction::SnortFilters;
    case iftUnknown: break;
  }
  return tDropAction::Unrecognised;
}

std::string UnrecognisedDropText(const std::string& path, int page) {
  return page == 1 ? SnortRefusal(path) : UnknownImportFileText(path);
}

// ---- Import progress ----------------------------------------------------------------------------

std::string BeaconProgressText(int percentage, int filters) {
  return "Processed: " + std::to_string(percentage) + "%, " + std::to_string(filters) + " filters created";
}
std::string BeaconDoneText(int filters) {
  return "Processed: 100%, " + std::to_string(filters) + " filters created, updating display...";
}
std::string SnortProgressText(int percentage, int alerts) {
  return "Processed: " + std::to_string(percentage) + "%, " + std::to_string(alerts) + " alerts added";
}
std::string SnortDoneText(int alerts) {
  return "Processed: 100%, " + std::to_string(alerts) + " alerts created, updating display...";
}

}  // namespace vvd::desktop
