#include "scanner/scanner_command_line.h"

#include <optional>

namespace vvd {

namespace {

// The name of a "/d:NAME" or "/d=NAME" parameter; none for any other.
std::optional<std::string> AttachedMergeName(const std::string& Parameter) {
  if (Parameter.size() < 3 || (Parameter[0] != '/' && Parameter[0] != '-')) return std::nullopt;
  if (Parameter[1] != 'd' && Parameter[1] != 'D') return std::nullopt;
  if (Parameter[2] != ':' && Parameter[2] != '=') return std::nullopt;
  return Parameter.substr(3);
}

// Written like a switch: "/" or "-", then at least one character and none that a path or a
// wildcard would hold ("/", ".", "*", "?").
bool HasSwitchForm(const std::string& Parameter) {
  if (Parameter.size() < 2 || (Parameter[0] != '/' && Parameter[0] != '-')) return false;
  return Parameter.find_first_of("/.*?", 1) == std::string::npos;
}

}  // namespace

bool IsScannerSwitch(const std::string& Parameter) {
  for (const char* word : {"r", "f", "m", "d"})
    if (console::IsSwitch(Parameter, word)) return true;
  return console::IsHelpRequest(Parameter) || AttachedMergeName(Parameter).has_value();
}

bool HasWildcard(const std::string& Path) { return Path.find_first_of("*?") != std::string::npos; }

tScannerCommandLine ParseScannerCommandLine(const std::vector<std::string>& Parameters,
                                            const std::function<bool(const std::string&)>& PathExists) {
  tScannerCommandLine result;
  bool mergeNameSeen = false;
  bool commandSeen = false;
  const auto isUnknownSwitch = [&](const std::string& parameter) {
    return HasSwitchForm(parameter) && !IsScannerSwitch(parameter) && !PathExists(parameter);
  };
  auto takeMergeName = [&](std::string name) {
    if (mergeNameSeen) return;
    mergeNameSeen = true;
    if (!name.empty()) result.MergeName = std::move(name);
  };
  for (std::size_t i = 0; i < Parameters.size(); ++i) {
    const std::string& parameter = Parameters[i];
    if (console::IsHelpRequest(parameter)) {
      result.Help = true;
    } else if (console::IsSwitch(parameter, "r")) {
      result.Recursive = true;
    } else if (console::IsSwitch(parameter, "f")) {
      result.Force = true;
    } else if (console::IsSwitch(parameter, "m")) {
      result.MergeAfterScan = true;
    } else if (console::IsSwitch(parameter, "d")) {
      std::string name;
      if (i + 1 < Parameters.size() && !IsScannerSwitch(Parameters[i + 1]) && !isUnknownSwitch(Parameters[i + 1]))
        name = Parameters[++i];
      takeMergeName(std::move(name));
    } else if (const std::optional<std::string> name = AttachedMergeName(parameter)) {
      takeMergeName(*name);
    } else if (isUnknownSwitch(parameter)) {
      result.UnknownSwitches.push_back(parameter);
    } else if (!commandSeen) {
      commandSeen = true;
      result.Command = parameter;
    } else {
      result.Paths.push_back(parameter);
    }
  }
  return result;
}

}  // namespace vvd
