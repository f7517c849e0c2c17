#pragma once
// The program's command line as the window reads it: parameters counted from 1 (the program
// itself is not one of them), the switch finder, and the two switches read before any window
// exists ("smartdebug" and "noscale"). Plain values, no Qt.
#include <string>
#include <string_view>
#include <vector>

namespace vvd::desktop {

// True when parameter is "-" or "/" followed by exactly name, letters compared without regard
// to case: "/NoScale" is the switch "noscale", "/home/u/x.pcap" and "--noscale" are no switch.
bool IsSwitchOf(std::string_view parameter, std::string_view name);

// The extension of a file name: from the last "." of its name part (after the last "/") to the
// end, the "." included; empty when the name part has no ".". Compared exactly by callers
// (".SIL" is not ".sil").
std::string_view FileExtension(std::string_view fileName);

class CommandLine {
public:
  CommandLine() = default;
  explicit CommandLine(std::vector<std::string> parameters) : parameters_(std::move(parameters)) {}
  // argv[1] to argv[argc - 1].
  static CommandLine FromArguments(int argc, const char* const* argv);

  int Count() const { return static_cast<int>(parameters_.size()); }
  // Parameter index (from 1); the empty text outside 1..Count.
  const std::string& Param(int index) const;
  const std::vector<std::string>& Parameters() const { return parameters_; }

  // Whether any parameter is the switch name (IsSwitchOf).
  bool FindSwitch(std::string_view name) const;

private:
  std::vector<std::string> parameters_;
};

// Where the log goes when "smartdebug" is given.
struct LoggingChoice {
  bool enabled = false;
  // Empty: standard error (the stand-in for the logging pipe of the desktop session).
  std::string file;
};

// "smartdebug" anywhere on the line turns logging on; the second parameter, whatever the
// switch's position, names the log file when it ends exactly in ".sil".
LoggingChoice LoggingFromCommandLine(const CommandLine& commandLine);

// Windows are scaled to the screen unless "noscale" is given.
bool ScaledFromCommandLine(const CommandLine& commandLine);

}  // namespace vvd::desktop
