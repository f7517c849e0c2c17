#pragma once
// Preferences of a test's own for a pane built without the preferences window: the values as
// the test sets them and the advanced settings it switches on.
//
//   test::FixedPreferences preferences;
//   preferences.values.IncludeSubdirectories.checked = false;
//   preferences.advanced.insert("ToggleAdvDoNotAskWhenRemovingTasks");
#include <set>
#include <string>
#include <string_view>

#include "desktop/preferences/preferences_source.h"

namespace vvd::test {

class FixedPreferences final : public desktop::PreferencesSource {
public:
  desktop::PreferenceValues Values() const override { return values; }
  bool AdvancedSetting(std::string_view key) const override { return advanced.contains(std::string(key)); }

  desktop::PreferenceValues values;
  std::set<std::string> advanced;
};

}  // namespace vvd::test
