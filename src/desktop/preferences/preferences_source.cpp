/*
 * Answers preference queries by looking up the preferences window anew at each call and forwarding
 * to it. No pointer is kept, so the window may come into being later than this source.
 */
#include "desktop/preferences/preferences_source.h"

#include "desktop/preferences/preferences_form.h"
#include "desktop/shell/window_registry.h"

namespace vvd::desktop {
namespace {

class PreferencesWindowSource final : public PreferencesSource {
public:
  PreferenceValues Values() const override {
    if (auto* preferences = FindProgramWindow<TFormPreferences>(WindowId::FormPreferences)) return preferences->Values();
    return PreferenceValues{};
  }
  bool AdvancedSetting(std::string_view key) const override {
    auto* preferences = FindProgramWindow<TFormPreferences>(WindowId::FormPreferences);
    return preferences != nullptr && preferences->getAdvancedBoolSetting(key);
  }
};

}  // namespace

// Built at the first call and without state, so callers may keep the reference.
const PreferencesSource& ProgramPreferences() {
  static const PreferencesWindowSource source;
  return source;
}

}  // namespace vvd::desktop
