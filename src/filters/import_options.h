#pragma once
// What the filter import from files is told: the kind of file, the line format of a CSV filter
// file, and the options of the three readers (CSV filter files, beacon captures, Snort alert
// logs). The import dialog builds the option set; files dropped on the extraction form take
// the defaults.
#include <cstdint>
#include <string>

#include "base/base_enums.h"

namespace vvd {

enum class tImportFileType : std::uint8_t { iftUnknown, iftBeacon, iftSnortAlert, iftCSV };
using enum tImportFileType;

// The line formats of a CSV filter file, in the order of the dialog's list behind cpmNone;
// cpmAuto detects the format from the file's first line.
enum class tCSVFilterParseMode : std::uint8_t {
  cpmNone,
  cpmSingleIP,
  cpmIPPair,
  cpmSingleSocket,
  cpmSocketPair,
  cpm5Tuple,
  cpmAuto,
};
using enum tCSVFilterParseMode;
template <>
inline constexpr std::size_t kEnumCount<tCSVFilterParseMode> = 7;

struct tImportOptionSet {
  static constexpr const char* kDefaultFilterLabel = "<rulename>";

  // Beacon and Snort: no filter from frames or alerts with the TCP SYN flag.
  bool IgnoreSYN = false;
  // Beacon and Snort: no filter from ICMP (beacon: ICMPv4 and ICMPv6) frames or alerts.
  bool IgnoreICMP = false;
  // Snort: the alerts' metadata entries go to the task as well.
  bool AutoImportMetaData = true;
  // Snort: label template of the filters ("<sid>", "<rulename>", "<classification>").
  std::string FilterLabel = kDefaultFilterLabel;
  tCSVFilterParseMode CSVParseMode = cpmNone;
  std::string CSVSeparator = ",";
  // Snort: rule files as one comma text (base/comma_text.h).
  std::string SnortRuleFiles;

  void initialize() { *this = tImportOptionSet{}; }
  friend bool operator==(const tImportOptionSet&, const tImportOptionSet&) = default;
};

}  // namespace vvd
