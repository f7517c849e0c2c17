// Snort text alert logs from arbitrary bytes (with any byte-order mark and line breaks): no
// crash, no error other than the invalid-time one; the alerts read make metadata and filters.
// The same bytes as the start of a file: one-line "fast" alerts are never taken for a format
// that is read.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/text_lines_file.h"
#include "filters/snort_alert_readers.h"
#include "snort_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vvd;
  const std::span<const std::uint8_t> bytes(data, size);
  if (LooksLikeSnortFastAlerts(bytes)) fuzz::Check(DetectSnortAlertFormat(bytes) == sfUnknownFormat);
  const tTextLinesFile file = ParseTextLines(std::string_view(reinterpret_cast<const char*>(data), size));
  tSnortAlertList alerts;
  try {
    ReadSnortTextAlerts(file.Lines, alerts);
  } catch (const ConversionError&) {
    // an invalid alert time: the alerts before it stay
  }
  fuzz::CheckAlerts(alerts);
  // A rule line of the same bytes.
  for (const std::string& line : file.Lines) {
    tSnortRule rule;
    fuzz::Check(rule.ParseFromLine(line) == (rule.SignatureID != 0));
  }
  return 0;
}
