#include "filters/import_file_type.h"

#include <string_view>

#include "base/errors.h"
#include "filters/snort_alert_parser.h"
#include "loader/format_detection.h"

namespace vvd {

namespace {

// From the last "." of the name's last component on; empty without one.
std::string_view ExtensionOf(std::string_view path) noexcept {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
}

}  // namespace

tImportFileType ClassifyImportFile(const std::string& Filename) {
  if (GetCaptureFileType(Filename) != cfUnknown) return iftBeacon;
  if (ExtensionOf(Filename) == ".csv") return iftCSV;
  try {
    if (tSnortAlertParser(Filename).isValidFile()) return iftSnortAlert;
  } catch (const Error&) {
    // A file the parser cannot open is no alert log.
  }
  return iftUnknown;
}

std::string UnknownImportFileText(const std::string& Filename) {
  try {
    // A Snort log in a format that is not read is named as such.
    if (const tSnortAlertParser parser(Filename); parser.FastAlertFormat()) return parser.UnknownFormatText();
  } catch (const Error&) {
    // Not even readable: no more to say than for any other file.
  }
  return "Error: \"" + Filename +
         "\" cannot be imported: its format is not recognised (capture files, CSV files named \".csv\", Snort alert "
         "logs in the full alert format or as Unified2 are)";
}

}  // namespace vvd
