// Snort rule files with an alert log, from arbitrary bytes: the input up to its first zero byte
// is the rule file, the rest the alert log (text or Unified2); both are written as files and read
// as the extraction task's import reads them. The input's last byte picks the label template,
// IgnoreSYN and IgnoreICMP.
//
// No crash, no hang, no error but our own; every rule is kept under its own signature id, which
// its line gives again; the disabled rules only add to the enabled ones; an import that succeeds
// gives an entry per alert and at most a filter per alert, each under its own key, and one that
// fails gives nothing but its reason.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "filters/snort_alert_parser.h"
#include "filters/snort_import.h"
#include "fuzz_support.h"
#include "snort_support.h"

namespace {

using namespace vvd;
using fuzz::Check;

constexpr const char* kLabels[] = {"<rulename>", "<sid>: <rulename> (<classification>)", ""};

void CheckRules(const tSnortRuleDictionary& rules) {
  for (const auto& [sid, rule] : rules) {
    Check(sid != 0 && rule.SignatureID == sid);
    tSnortRule again;
    Check(again.ParseFromLine(rule.Definition) && again.SignatureID == sid && again.RuleName == rule.RuleName);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = std::min(input.find('\0'), input.size());
  const std::string rules = fuzz::WriteRunFile("snort.rules", data, split);
  const std::size_t alertsAt = std::min(split + 1, size);
  const std::string alerts = fuzz::WriteRunFile("alert", data + alertsAt, size - alertsAt);
  const std::uint8_t knob = size != 0 ? data[size - 1] : 0;

  {
    tSnortAlertParser enabled(alerts);
    tSnortAlertParser all(alerts);
    enabled.LoadRuleDefinitions(rules, false);
    all.LoadRuleDefinitions(rules, true);
    CheckRules(enabled.Rules());
    CheckRules(all.Rules());
    Check(enabled.Rules().size() <= all.Rules().size());
    try {
      enabled.execute();
    } catch (const ConversionError&) {
      // an invalid alert time in a text log: the alerts before it stay
    }
    fuzz::CheckAlerts(enabled.AlertList());
  }

  tImportOptionSet options;
  options.SnortRuleFiles = rules;
  options.FilterLabel = kLabels[knob % 3];
  options.IgnoreSYN = (knob & 4) != 0;
  options.IgnoreICMP = (knob & 8) != 0;
  const tSnortImportResult result = ImportSnortAlerts(alerts, options);
  Check(result.MissingRuleFiles.empty());
  if (!result.Succeeded()) {
    Check(result.Filters.count() == 0 && result.MetaData.empty() && result.AlertCount == 0);
    return 0;
  }
  Check(static_cast<std::int64_t>(result.MetaData.size()) == result.AlertCount);
  Check(result.Filters.count() <= result.AlertCount);
  result.Filters.forEach([](const std::string& key, const tFrameFilter& filter) {
    Check(!filter.isUnspecified() && filter.DictionaryKey() == key);
  });
  return 0;
}
