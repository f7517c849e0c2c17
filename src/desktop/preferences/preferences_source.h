#pragma once
// Where the panes of the main window read the preferences. The program's source asks the
// preferences window at every call (the user may change them at any time, Ctrl+P); a test
// hands a pane a source of its own instead of building the preferences window.
//
//   FileListPane pane;
//   test::FixedPreferences preferences;   // tests/desktop/support
//   preferences.values.IncludeSubdirectories.checked = false;
//   pane.Attach({set, dialogs, preferences, report, [] { return 0; }});
#include <string_view>

#include "desktop/preferences/preference_values.h"

namespace vvd::desktop {

class PreferencesSource {
public:
  virtual ~PreferencesSource() = default;
  // The preferences as they stand now.
  virtual PreferenceValues Values() const = 0;
  // A Boolean of the advanced settings ("ToggleAdv..."); false when it is not set.
  virtual bool AdvancedSetting(std::string_view key) const = 0;
};

// The preferences window of the running program (window_registry.h), asked at each call; the
// defaults while the program has none (a main window made alone).
const PreferencesSource& ProgramPreferences();

}  // namespace vvd::desktop
