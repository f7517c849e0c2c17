#pragma once
// The preferences as plain values: what the preferences window's controls hold, the enabling
// rules of its pages, the reading of the scan threshold and the cleaning of the database file
// name. No widgets: the window reads its controls into PreferenceValues and shows what the
// rules answer; the main window and the file list read the values the same way.
#include <cstdint>
#include <string>
#include <string_view>

namespace vvd::desktop {

// A check box as the other windows read it: several rules depend on whether it is enabled.
struct CheckBoxValue {
  bool checked = false;
  bool enabled = true;
};

// The three connection radio buttons of the update check.
enum class ProxyConnection { Direct, ProxyServer, SystemProxy };

struct PreferenceValues {
  // Page "File Handling".
  CheckBoxValue WarnUnknownFileFormat{true, true};
  CheckBoxValue WarnAlsoIfAddingFromDirectory{false, true};
  CheckBoxValue WarnWhenAddingDirectories{true, true};
  CheckBoxValue SkipWarningForCommandLine{true, true};
  CheckBoxValue IncludeSubdirectories{true, true};
  // Page "Directories": the task folder as typed (the main window puts its own in first).
  std::string PathTaskFiles;
  // Page "Startup".
  CheckBoxValue AutomaticCheckForUpdate{false, true};
  CheckBoxValue DoNotWarnIfNoConnection{false, false};
  ProxyConnection Connection = ProxyConnection::Direct;
  std::string ProxyAddress;
  std::string ProxyPort = "8080";
  std::string ProxyUser;
  std::string ProxyPassword;
  // Page "AutoScan".
  std::string FileScanThreshold = "50";
  CheckBoxValue DoNotWarnAboutScanThreshold{false, true};
  CheckBoxValue UseIntelDB{true, true};
  bool UsePerDirectoryDatabase = true;  // else "Place all databases in a common path"
  std::string VivuvIdareDBFilename = "vivuvidare.db";
  CheckBoxValue MarkIntelDBFileInvisible{false, true};
  std::string GlobalIntelDBPath;
  CheckBoxValue SaveEssentialsToFile{false, false};
};

// The automatic-scan threshold in MiB as typed: the leading number (a pasted "50MB" is 50); a
// text without digits, or a negative number, counts as the default 50. 0 means no limit.
inline constexpr std::int64_t kDefaultScanThresholdMiB = 50;
std::int64_t ScanThresholdMiB(std::string_view text) noexcept;
// The threshold in bytes, computed in 64 bits (2,048 MiB and more stay positive); the largest
// value that fits when the number is absurdly large.
std::int64_t AutoScanThresholdBytes(std::string_view text) noexcept;

// Page "File Handling" and the threshold's warning box.
struct FileSettingsEnabling {
  bool WarnAlsoIfAddingFromDirectory = false;
  bool SkipWarningForCommandLine = false;
  bool DoNotWarnAboutScanThreshold = false;
};
FileSettingsEnabling FileSettingsRule(bool warnUnknownFileFormat, bool warnWhenAddingDirectories,
                                      std::string_view fileScanThreshold) noexcept;

// Page "AutoScan": the database radio buttons follow "Use Trace Intel Database"; the file name
// (label, edit, invisible box) follows the selected per-folder button, the common path (label,
// edit) the selected common-path button. The common path's "..." button stays enabled.
struct ScanSettingsEnabling {
  bool DatabaseRadioButtons = false;
  bool DatabaseFileName = false;
  bool GlobalPath = false;
};
ScanSettingsEnabling ScanSettingsRule(bool useIntelDB, bool perDirectorySelected, bool globalPathSelected) noexcept;

// Page "Startup": address and port with "Proxy Server:", the credentials with "Proxy Server:"
// or "Use System Proxy", the no-connection box with the update check; the proxy is discovered
// (and shown) only with "Use System Proxy".
struct StartupSettingsEnabling {
  bool ProxyAddressAndPort = false;
  bool ProxyCredentials = false;
  bool DoNotWarnIfNoConnection = false;
  bool DiscoverProxy = false;
};
StartupSettingsEnabling StartupSettingsRule(bool automaticCheckForUpdate, ProxyConnection connection) noexcept;

// The database file name when one of the database fields is left: a name holding "/" or "\"
// (a pasted path) keeps its last part, cleaned with SanitizeFilename; any other name stays.
std::string CleanedDatabaseFileName(std::string_view name);

// The file name the databases get: the cleaned name; "vivuvidare.db" when it is empty after
// trimming or names a folder ("." or "..").
std::string EffectiveDatabaseFileName(std::string_view name);

}  // namespace vvd::desktop
