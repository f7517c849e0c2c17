// Unified2 alert files from arbitrary bytes: no crash, no read outside the bytes, every record
// read at its own start; the alerts read make metadata and filters.
#include <cstddef>
#include <cstdint>
#include <span>

#include "filters/snort_alert_readers.h"
#include "snort_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vvd;
  tSnortRuleDictionary rules;
  rules[2000].RuleName = "named rule";
  (void)DetectSnortAlertFormat(std::span<const std::uint8_t>(data, size));
  tSnortAlertList alerts;
  const tUnified2ReadResult result = ReadUnified2Alerts(std::span<const std::uint8_t>(data, size), rules, alerts);
  // Every record is at least its 8-byte header, and an alert needs a record.
  fuzz::Check(result.RecordsRead * 8 <= size);
  fuzz::Check(alerts.size() <= result.RecordsRead);
  fuzz::Check(result.Failure == !result.Warning.empty());
  fuzz::CheckAlerts(alerts);
  return 0;
}
