#include "desktop/app/command_line_plan.h"

#include <array>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "base/general_helpers.h"

namespace vvd::desktop {
namespace {

constexpr std::array<std::string_view, 5> kSwitchNames = {"filelist", "autorun", "exit", "smartdebug", "noscale"};

bool BeginsLikeASwitch(std::string_view parameter) {
  return !parameter.empty() && (parameter.front() == '/' || parameter.front() == '-');
}

// The known switch the parameter is, with its value after ":" for "filelist"; none for a name.
struct SwitchSeen {
  std::string_view name;
  std::optional<std::string> value;
};

std::optional<SwitchSeen> SwitchOf(const std::string& parameter) {
  if (!BeginsLikeASwitch(parameter)) return std::nullopt;
  for (std::string_view name : kSwitchNames) {
    if (IsSwitchOf(parameter, name)) return SwitchSeen{name, std::nullopt};
  }
  const std::string_view body = std::string_view(parameter).substr(1);
  constexpr std::string_view kFileList = "filelist:";
  if (body.size() >= kFileList.size() && SameTextAscii(body.substr(0, kFileList.size()), kFileList)) {
    return SwitchSeen{"filelist", std::string(body.substr(kFileList.size()))};
  }
  return std::nullopt;
}

bool IsFolder(const std::string& name) {
  std::error_code error;
  return std::filesystem::is_directory(name, error);
}

// A symbolic link there that leads to no file, by its name from the current folder; empty for
// anything else.
std::string LinkLeadingNowhere(const std::string& name) {
  std::error_code error;
  if (name.empty() || !std::filesystem::is_symlink(std::filesystem::symlink_status(name, error)) ||
      std::filesystem::exists(std::filesystem::status(name, error)))
    return {};
  return name.front() == '/' ? name : std::filesystem::absolute(name, error).string();
}

CommandLineItem ItemOf(const std::string& name) {
  const std::string_view extension = FileExtension(name);
  if (extension == ".sil") return {CommandLineItemKind::LogFile, name};
  if (extension == ".task") return {CommandLineItemKind::TaskFile, name};
  if (const std::string file = FindFileInCurrentDir(name); !file.empty() && !IsFolder(file)) {
    return {CommandLineItemKind::CaptureFile, file};
  }
  if (IsFolder(name)) return {CommandLineItemKind::Folder, name};
  // Not missing: the file list says why it cannot add it.
  if (std::string link = LinkLeadingNowhere(name); !link.empty()) return {CommandLineItemKind::CaptureFile, link};
  if (name.find('*') != std::string::npos) return {CommandLineItemKind::Wildcard, name};
  return {CommandLineItemKind::Missing, name};
}

}  // namespace

CommandLinePlan classifyCommandLine(const CommandLine& commandLine) {
  CommandLinePlan plan;
  const std::vector<std::string>& parameters = commandLine.Parameters();
  plan.hasParameters = !parameters.empty();
  std::optional<std::string> fileList;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const std::string& parameter = parameters[i];
    const std::optional<SwitchSeen> seen = SwitchOf(parameter);
    if (!seen) {
      plan.items.push_back(ItemOf(parameter));
      continue;
    }
    if (seen->name == "autorun") plan.autoRun = true;
    if (seen->name == "exit") plan.exitAfterAutoRun = true;
    if (seen->name == "smartdebug") plan.smartDebug = true;
    if (seen->name == "noscale") plan.noScale = true;
    if (seen->name != "filelist") continue;
    if (seen->value) {
      if (!fileList) fileList = seen->value;
    } else if (i + 1 < parameters.size() && !BeginsLikeASwitch(parameters[i + 1])) {
      // The next parameter is the value and nothing else.
      ++i;
      if (!fileList) fileList = parameters[i];
    }
  }
  if (fileList && !fileList->empty()) {
    plan.fileList = FindFileInCurrentDir(*fileList);
    if (plan.fileList.empty() || IsFolder(plan.fileList)) {
      plan.fileList.clear();
      plan.missingFileList = *fileList;
    }
  }
  return plan;
}

bool AskBeforeAddingFolder(bool warnWhenAddingDirectories, bool skipWarningForCommandLine, bool unattended) {
  return warnWhenAddingDirectories && !skipWarningForCommandLine && !unattended;
}

std::string AddFolderQuestion(const std::string& folder) {
  return "Do you want to add all files in \"" + folder + "\"?";
}

}  // namespace vvd::desktop
