#pragma once
// What the filter import dialog ("Import Filter from File") decides, apart from its widgets: the
// dialog reads its controls into ImportFilterControls and shows what ImportFilterState answers
// (the page of the chosen file's kind, the CSV format found in the file, the example lines,
// which controls are enabled, whether "&Okay" may close it) and, on Okay, hands the file type
// and the option set to the extraction form.
//
// The file's kind is decided by ClassifyImportFile (filters/import_file_type.h): capture bytes,
// then the extension ".csv", then a Snort alert log, else unknown. Every choice is classified
// anew: a file of no known kind gives iftUnknown and the "Hint" page, never the kind of the
// file chosen before. A name typed into the edit is classified when the edit is left, and at the
// latest on "&Okay"; when that changes the kind, Okay shows the new page instead of closing, so
// that nothing is imported with options the user has not seen.
//
// Pages: 0 "Hint", 1 "Beacon File", 2 "SnortAlert", 3 "CSV". On the CSV page the separator (and
// its label) is enabled for every format but "IP Address", whose lines are whole addresses; an
// empty separator there keeps "&Okay" disabled (no line could be split). On the Snort page the
// label template is enabled only while "Auto add meta data" is checked; the option set's
// FilterLabel is then the template, else empty.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/dialogs/filter_editor_state.h"
#include "filters/import_options.h"

namespace vvd::desktop {

// The pages of the dialog's page control (its tabs are hidden).
enum class ImportPage : int { Hint = 0, BeaconFile = 1, SnortAlert = 2, CSV = 3 };

// The items of "ComboBoxCSVFormat", in the order of tCSVFilterParseMode behind cpmNone ("Socket "
// ends in a blank: items are mapped by index, never by text).
inline constexpr std::array<std::string_view, 5> kCSVFormatItems{"IP Address", "IP Address Pair", "Socket ",
                                                                 "Socket Pair", "5-Tuple"};

// The open dialogs' filters, written as designed (QtNameFilters turns them into Qt's form; the
// patterns "snort*.*" and "*.*" take names without a dot as well).
inline constexpr std::string_view kImportFileFilter =
    "All supported File Types (*.pcap, *.pcapng, *.ids, *.snort, *.csv)|*.pcap;*.pcapng;*.ids;snort*.*;*.csv|"
    "Beacon File (*.pcap, *.pcapng)|*.pcap;*.pcapng|Snort Alert log (*.ids,snort*.*)|*.ids;snort*.*|"
    "Comma separated List (*.csv)|*.csv|Any File (*.*)|*.*";
inline constexpr std::string_view kSnortRuleFileFilter = "Snort rule files (*.rules)|*.rules|Any File (*.*)|*.*";

// The CSV line format of a list item (cpmNone for no item) and the item that shows a detected
// format (anything but a pair, socket, socket pair or 5-tuple shows "IP Address").
tCSVFilterParseMode ParseModeOfCSVFormatItem(int Item) noexcept;
int CSVFormatItemOfParseMode(tCSVFilterParseMode Mode) noexcept;

// The example memo of a format: its header line and an IPv4 and an IPv6 example, each "," replaced
// by the separator. No lines for no item.
std::vector<std::string> CSVExampleLines(int FormatItem, std::string_view Separator);

// The controls as plain values, with the dialog's defaults.
struct ImportFilterControls {
  std::string FileName;  // EditFilename

  bool BeaconIgnoreSYN = false;   // CheckBoxBeaconIgnoreSYN
  bool BeaconIgnoreICMP = false;  // CheckBoxBeaconIgnoreICMP

  bool SnortIgnoreSYN = true;                                            // CheckBoxSnortIgnoreSYN
  bool SnortAutoAddMetaData = true;                                      // CheckBoxSnortAutoAddMetaData
  bool SnortIgnoreICMP = false;                                          // CheckBoxSnortIgnoreICMP
  std::string FilterLabelTemplate = tImportOptionSet::kDefaultFilterLabel;  // LabeledEditFilterLabelTemplate
  std::string RuleFiles;                                                 // LabeledEditRuleFile (comma text)

  int CSVFormat = 0;               // ComboBoxCSVFormat, item of kCSVFormatItems
  std::string CSVSeparator = ",";  // EditCSVSeparator

  friend bool operator==(const ImportFilterControls&, const ImportFilterControls&) = default;
};

class ImportFilterState {
public:
  const ImportFilterControls& Controls() const noexcept { return controls_; }
  ImportFilterControls& Controls() noexcept { return controls_; }
  void setControls(ImportFilterControls Controls) { controls_ = std::move(Controls); }

  // On showing: no file, type iftUnknown, the "Hint" page; the options' controls keep their values.
  void Show();
  // A file chosen with "...": the name goes into the edit and is classified.
  void ChooseFile(const std::string& FileName);
  // The edit's name classified when it differs from the name classified last (the edit was
  // left, or Okay was pressed); true when that changed the file type.
  bool ClassifyTypedName();
  // Rule files chosen with the rule files' "...": they replace the edit's text as one comma text
  // (base/comma_text.h); no files (the picker was cancelled) change nothing.
  void ChooseRuleFiles(const std::vector<std::string>& FileNames);

  tImportFileType ImportFileType() const noexcept { return type_; }
  ImportPage Page() const noexcept;

  bool CSVSeparatorEnabled() const noexcept { return controls_.CSVFormat != 0; }
  bool FilterLabelTemplateEnabled() const noexcept { return controls_.SnortAutoAddMetaData; }
  std::vector<std::string> ExampleLines() const { return CSVExampleLines(controls_.CSVFormat, controls_.CSVSeparator); }

  // The fields that keep "&Okay" disabled, with the reasons; empty when it may be pressed.
  std::vector<FieldProblem> Validate() const;
  bool OkayEnabled() const { return Validate().empty(); }

  // "&Okay": the typed name is classified first; when that changed the type, or a field is
  // invalid, nothing happens and false comes back (the dialog stays open on its page). Otherwise
  // the option set is built from the page of the type and true comes back.
  bool Okay();
  // "&Cancel": the option set to its defaults.
  void Cancel() { options_.initialize(); }
  // The options built by the last Okay (defaults after Cancel).
  const tImportOptionSet& OptionSet() const noexcept { return options_; }

private:
  void Classify();

  ImportFilterControls controls_;
  tImportFileType type_ = iftUnknown;
  std::string classifiedName_;
  tImportOptionSet options_;
};

}  // namespace vvd::desktop
