#pragma once
// Well-known folders of the user and the system. Every result ends with "/".
#include <string>

namespace vvd::platform {

// $XDG_CONFIG_HOME, else $HOME/.config; empty when neither is known.
std::string ApplicationDataFolder();

// $TMPDIR, else "/tmp".
std::string TemporaryFolder();

// The folder of the running executable; empty when it cannot be found.
std::string ExecutableFolder();

// Appends "/" unless the text is empty or already ends with one.
std::string WithTrailingSeparator(std::string folder);

}  // namespace vvd::platform
