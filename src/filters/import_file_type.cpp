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

}  // namespace vvd
