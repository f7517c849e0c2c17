/*
 * Decides what the import dialog shows and returns, without touching a widget. Classify turns the
 * file name into a type, and for a CSV file also into a format item; Page, Validate and Okay then
 * work from that type and the control values. Okay is the step that builds the option set, and it
 * classifies a pending name before it checks anything.
 */
#include "desktop/dialogs/import_filter_state.h"

#include "base/comma_text.h"
#include "filters/csv_filter_file.h"
#include "filters/import_file_type.h"

namespace vvd::desktop {

namespace {

struct CSVFormatExample {
  std::string_view Header;
  std::string_view IPv4;
  std::string_view IPv6;
};

// Indexed by format item, so the rows must keep the order of kCSVFormatItems; a missing row would
// compile and give empty lines.
constexpr std::array<CSVFormatExample, kCSVFormatItems.size()> kExamples{{
    {"IPAddress", "192.168.0.1", "2001:db8::1"},
    {"IPAddress1,IPAddress2", "192.168.0.1,10.0.0.10", "2001:db8::1,2001:db8::2"},
    {"IPAddress,Port", "192.168.0.1,1025", "2001:db8::1,1025"},
    {"IPAddress1,Port,IPAddress2,Port", "192.168.0.1,1025,10.0.0.10,80", "2001:db8::1,1025,2001:db8::2,80"},
    {"IPAddress1,Port,IPAddress2,Port,Protocol", "192.168.0.1,1025,10.0.0.10,80,udp",
     "2001:db8::1,1025,2001:db8::2,80,tcp"},
}};

bool IsFormatItem(int item) noexcept { return item >= 0 && item < static_cast<int>(kCSVFormatItems.size()); }

std::string WithSeparator(std::string_view line, std::string_view separator) {
  std::string text;
  for (const char c : line) {
    if (c == ',')
      text += separator;
    else
      text += c;
  }
  return text;
}

}  // namespace

// Relies on the parse modes being consecutive from cpmSingleIP in list order: item 0 gives
// cpmSingleIP, while -1 (no selection) and 5 give cpmNone.
tCSVFilterParseMode ParseModeOfCSVFormatItem(int Item) noexcept {
  if (!IsFormatItem(Item)) return cpmNone;
  return static_cast<tCSVFilterParseMode>(static_cast<int>(cpmSingleIP) + Item);
}

int CSVFormatItemOfParseMode(tCSVFilterParseMode Mode) noexcept {
  switch (Mode) {
    case cpmIPPair:
    case cpmSingleSocket:
    case cpmSocketPair:
    case cpm5Tuple: return static_cast<int>(Mode) - static_cast<int>(cpmSingleIP);
    default: return 0;
  }
}

std::vector<std::string> CSVExampleLines(int FormatItem, std::string_view Separator) {
  // Must precede the cast below, which would turn -1 into a huge index.
  if (!IsFormatItem(FormatItem)) return {};
  const CSVFormatExample& example = kExamples[static_cast<std::size_t>(FormatItem)];
  return {WithSeparator(example.Header, Separator), WithSeparator(example.IPv4, Separator),
          WithSeparator(example.IPv6, Separator)};
}

void ImportFilterState::Show() {
  controls_.FileName.clear();
  // If the old name stayed here, typing the same file again would count as already classified and
  // leave the type unknown.
  classifiedName_.clear();
  type_ = iftUnknown;
}

void ImportFilterState::ChooseFile(const std::string& FileName) {
  controls_.FileName = FileName;
  Classify();
}

bool ImportFilterState::ClassifyTypedName() {
  if (controls_.FileName == classifiedName_) return false;
  const tImportFileType before = type_;
  Classify();
  return type_ != before;
}

void ImportFilterState::ChooseRuleFiles(const std::vector<std::string>& FileNames) {
  if (!FileNames.empty()) controls_.RuleFiles = CommaTextOf(FileNames);
}

// Detection overwrites CSVFormat for a CSV file; other kinds leave the user's last format in
// place.
void ImportFilterState::Classify() {
  classifiedName_ = controls_.FileName;
  type_ = controls_.FileName.empty() ? iftUnknown : ClassifyImportFile(controls_.FileName);
  if (type_ == iftCSV)
    controls_.CSVFormat = CSVFormatItemOfParseMode(tCSVFilterFile::getFilterParseMode(controls_.FileName, ","));
}

ImportPage ImportFilterState::Page() const noexcept {
  switch (type_) {
    case iftBeacon: return ImportPage::BeaconFile;
    case iftSnortAlert: return ImportPage::SnortAlert;
    case iftCSV: return ImportPage::CSV;
    case iftUnknown: break;
  }
  return ImportPage::Hint;
}

// With a CSV file and an empty separator, item 2 reports a problem and item 0 does not, as its
// lines are never split.
std::vector<FieldProblem> ImportFilterState::Validate() const {
  std::vector<FieldProblem> problems;
  if (type_ == iftCSV && CSVSeparatorEnabled() && controls_.CSVSeparator.empty())
    problems.push_back({"EditCSVSeparator", "The lines of this format need a separator"});
  return problems;
}

bool ImportFilterState::Okay() {
  // Classifying comes first because it can change the type and format that OkayEnabled checks. A
  // false return leaves options_ untouched.
  if (ClassifyTypedName() || !OkayEnabled()) return false;
  // Clears values of an earlier import, such as Snort rule files, that the branch for another kind
  // would not overwrite.
  options_.initialize();
  switch (type_) {
    case iftBeacon:
      options_.IgnoreSYN = controls_.BeaconIgnoreSYN;
      options_.IgnoreICMP = controls_.BeaconIgnoreICMP;
      break;
    case iftSnortAlert:
      options_.IgnoreSYN = controls_.SnortIgnoreSYN;
      options_.IgnoreICMP = controls_.SnortIgnoreICMP;
      options_.AutoImportMetaData = controls_.SnortAutoAddMetaData;
      options_.FilterLabel = FilterLabelTemplateEnabled() ? controls_.FilterLabelTemplate : std::string();
      options_.SnortRuleFiles = controls_.RuleFiles;
      break;
    case iftCSV:
      options_.CSVParseMode = ParseModeOfCSVFormatItem(controls_.CSVFormat);
      options_.CSVSeparator = controls_.CSVSeparator;
      break;
    case iftUnknown: break;
  }
  return true;
}

}  // namespace vvd::desktop
