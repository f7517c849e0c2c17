#pragma once
// Texts of the main window made from plain values.
#include <string>
#include <string_view>

namespace vvd::desktop {

// The platform name in the caption and in the first log line.
inline constexpr std::string_view kPlatformName = "x64";

// "Corvane x64 - Beta Version" (with " (logging active)" while logging), " Version " and
// the program's version text, " [" + label + "]" when the label is not empty after trimming
// (the label itself is kept untrimmed), " [NoScale]" when windows are not scaled.
std::string MainWindowCaption(bool loggingEnabled, std::string_view versionText, std::string_view windowLabel,
                              bool scaled);

// The log lines of the main window's creation.
std::string ScalingLogText(bool scaled);
std::string LoggingEnabledLogText();
std::string ProgramFileLogText(std::string_view programFile);

}  // namespace vvd::desktop
