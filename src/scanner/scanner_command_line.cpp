#include "scanner/scanner_command_line.h"

#include <optional>

#include "console/console.h"

namespace vvd {

namespace {

// The name of a "/d:NAME" or "/d=NAME" parameter; none for any other.
std::optional<std::string> AttachedMergeName(const std::string& Parameter) {
  if (Parameter.size() < 3 || (Parameter[0] != '/' && Parameter[0] != '-')) return std::nullopt;
  if (Parameter[1] != 'd' && Parameter[1] != 'D') return std::nullopt;
  if (Parameter[2] != ':' && Parameter[2] != '=') return std::nullopt;
  return Parameter.substr(3);
}

}  // namespace

bool IsScannerSwitch(const std::string& Parameter) {
  for (const char* word : {"r", "f", "m", "d"})
    if (console::IsSwitch(Parameter, word)) return true;
  return console::IsHelpRequest(Parameter) || AttachedMergeName(Parameter).has_value();
}

tScannerCommandLine ParseScannerCommandLine(const std::vector<std::string>& Parameters) {
  tScannerCommandLine result;
  bool mergeNameSeen = false;
  bool commandSeen = false;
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
      if (i + 1 < Parameters.size() && !IsScannerSwitch(Parameters[i + 1])) name = Parameters[++i];
      takeMergeName(std::move(name));
    } else if (const std::optional<std::string> name = AttachedMergeName(parameter)) {
      takeMergeName(*name);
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
