#pragma once
// What the main window does with the preferences: loads them at start-up (or, on the first run,
// saves the fresh ones after the beta notice), applies them to the file set, the task folder,
// the database file name and the layout, and the two window-level commands that change what
// start-up applied: "&Preferences" (Ctrl+P) and "Set Window Label" (Ctrl+L).
//
// The preferences window and the window-label dialog are found in the program's window
// registry; without them (a main window made alone, as in some tests) these do nothing.
#include <string>
#include <string_view>

#include "desktop/app/startup_sequence.h"

namespace vvd::desktop {

class TFormMain;

inline constexpr std::string_view kBetaNoticeText = "This build of Corvane is an beta build. Use at your own risk.";
// "Error: could not read preferences from \"<file>\"." and the same for saving.
std::string PreferencesReadErrorText(const std::string& file);
std::string PreferencesSaveErrorText(const std::string& file);

// Start-up step: loads "preferences.db" when it exists (a file that cannot be read gives the
// read error box, and the window keeps its values). Without one, the beta notice asks OK or
// Cancel: OK saves the window's defaults, Cancel ends the program at once with exit code 1.
// An unattended start ("autorun" and "exit" both on the line) asks nothing and writes nothing:
// the defaults are used and the next interactive start asks.
StartupStepResult LoadOrCreatePreferences(TFormMain& main);

// The file set's automatic-scan threshold and database parameters, the task folder (when the
// folder named exists), the panel that grows with the window, and the database file name.
void ApplyPreferences(TFormMain& main);

// Ctrl+P: the task folder and (when empty) the common database folder are filled in, the window
// is shown; OK saves and then applies (a failed save applies nothing and says so), any other
// close reloads the stored preferences, discarding the edits.
void MenuPreferencesClick(TFormMain& main);

// Ctrl+L: the window label dialog; OK takes its text as the window label and renews the caption.
void MenuSetWindowLabelClick(TFormMain& main);

// Help "Record Size Table": the debug window with the sizes of the statistics records.
void MenuRecordSizeTableClick(TFormMain& main);

}  // namespace vvd::desktop
