/*
 * Joins fixed wording with the caller's values and keeps no state, so a caption goes stale until
 * it is built again.
 */
#include "desktop/app/main_window_texts.h"

#include "base/general_helpers.h"

namespace vvd::desktop {

std::string MainWindowCaption(bool loggingEnabled, std::string_view versionText, std::string_view windowLabel,
                              bool scaled) {
  std::string caption = "Corvane " + std::string(kPlatformName) + " - Beta Version";
  if (loggingEnabled) caption += " (logging active)";
  caption += " Version " + std::string(versionText);
  // Trimming only decides whether the label appears: "  " adds nothing, while " a " gives " [ a
  // ]".
  if (!TrimText(windowLabel).empty()) caption += " [" + std::string(windowLabel) + "]";
  if (!scaled) caption += " [NoScale]";
  return caption;
}

std::string ScalingLogText(bool scaled) { return scaled ? "Forms are scaled" : "Forms are NOT scaled"; }

std::string LoggingEnabledLogText() {
  return "Logging enabled for project Corvane " + std::string(kPlatformName) + " running in debug mode";
}

// The path goes between the quotes unescaped; an empty one leaves "".
std::string ProgramFileLogText(std::string_view programFile) {
  return "Path to binary is \"" + std::string(programFile) + "\"";
}

}  // namespace vvd::desktop
