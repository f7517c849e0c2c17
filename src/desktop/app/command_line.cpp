#include "desktop/app/command_line.h"

#include "base/file_names.h"
#include "base/general_helpers.h"

namespace vvd::desktop {

bool IsSwitchOf(std::string_view parameter, std::string_view name) {
  if (parameter.empty() || (parameter.front() != '-' && parameter.front() != '/')) return false;
  return SameTextAscii(parameter.substr(1), name);
}

std::string_view FileExtension(std::string_view fileName) {
  const std::string_view name = FileNamePart(fileName);
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

CommandLine CommandLine::FromArguments(int argc, const char* const* argv) {
  std::vector<std::string> parameters;
  for (int i = 1; i < argc; ++i) parameters.emplace_back(argv[i]);
  return CommandLine(std::move(parameters));
}

const std::string& CommandLine::Param(int index) const {
  static const std::string kNone;
  if (index < 1 || index > Count()) return kNone;
  return parameters_[static_cast<std::size_t>(index - 1)];
}

bool CommandLine::FindSwitch(std::string_view name) const {
  for (const auto& parameter : parameters_) {
    if (IsSwitchOf(parameter, name)) return true;
  }
  return false;
}

LoggingChoice LoggingFromCommandLine(const CommandLine& commandLine) {
  LoggingChoice choice;
  if (!commandLine.FindSwitch("smartdebug")) return choice;
  choice.enabled = true;
  // Only the second parameter is looked at: with the switch second, the switch itself is
  // looked at and a log file named third is not used.
  const std::string& second = commandLine.Param(2);
  if (!second.empty() && FileExtension(second) == ".sil") choice.file = second;
  return choice;
}

bool ScaledFromCommandLine(const CommandLine& commandLine) { return !commandLine.FindSwitch("noscale"); }

}  // namespace vvd::desktop
