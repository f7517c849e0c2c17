#pragma once
// What the Snort fuzz targets check of every alert read: the metadata entry made of it and its
// JSON text read back to the same text, the match keys, and the filters of all alerts.
#include <string>

#include "base/errors.h"
#include "base/general_helpers.h"
#include "filters/metadata_entry.h"
#include "filters/snort_alert_parser.h"
#include "fuzz_support.h"

namespace vvd::fuzz {

inline void CheckAlerts(const tSnortAlertList& alerts) {
  for (const tSnortAlert& alert : alerts) {
    (void)alert.DictionaryKey();
    (void)alert.getFilterLabel(" <sid> <rulename> <classification> ");
    tMetaDataEntry entry;
    entry.initialize(alert);
    const std::string key = entry.DictionaryKey(1);
    Check(key.empty() == !entry.MatchKey(1).has_value());
    const std::string text = entry.toJSONText();
    tMetaDataEntry back;
    back.initialize(text);  // must not raise
    Check(back.DictionaryKey(1) == key);
    if (ToSevenBitAscii(entry.RuleDetails.Comment) == entry.RuleDetails.Comment &&
        ToSevenBitAscii(entry.RuleDetails.Classification) == entry.RuleDetails.Classification)
      Check(back.toJSONText() == text);
  }
  for (const bool ignore : {false, true}) {
    const tFilterSet set = SnortAlertFilterSet(alerts, "<rulename>", ignore, ignore);
    Check(set.count() <= static_cast<int>(alerts.size()));
    set.forEach([](const std::string& key, const tFrameFilter& filter) {
      Check(!filter.isUnspecified());
      Check(filter.DictionaryKey() == key);
    });
  }
}

}  // namespace vvd::fuzz
