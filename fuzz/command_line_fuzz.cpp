// corvane's command line and its "/filelist" files from arbitrary bytes. The input up to its
// first zero byte is the command line, one parameter a line; the rest is the text of the list
// file "l". Both are read in a folder of the run that holds a capture "a.pcap", a task file
// "t.task", a folder "d" with a capture and the list, so that names of every kind are met.
//
// No crash; every parameter is classified by its own rule (a capture file exists and is no
// folder, a folder exists, a task or log file has its extension exactly, a wildcard holds "*",
// a missing name names nothing), a switch is seen whenever it is given, a list file found is a
// file, and every line of a list names an existing capture file by a name that says that file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/general_helpers.h"
#include "desktop/filelist/file_list_texts.h"
#include "desktop/app/command_line.h"
#include "desktop/app/command_line_plan.h"
#include "fuzz_support.h"

namespace {

using namespace vvd;
using namespace vvd::desktop;
using fuzz::Check;
namespace fs = std::filesystem;

constexpr std::string_view kDatabaseName = "vivuvidare.db";

// Names with a zero byte name nothing: the system would read them only up to it.
bool Exists(const std::string& name) {
  std::error_code error;
  return name.find('\0') == std::string::npos && fs::exists(name, error);
}

bool IsFile(const std::string& name) {
  std::error_code error;
  return name.find('\0') == std::string::npos && fs::is_regular_file(name, error);
}

bool IsFolder(const std::string& name) {
  std::error_code error;
  return name.find('\0') == std::string::npos && fs::is_directory(name, error);
}

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  std::istringstream input{std::string(text)};
  std::string line;
  while (std::getline(input, line)) lines.push_back(line);
  return lines;
}

bool AnySwitch(const std::vector<std::string>& parameters, std::string_view name) {
  for (const std::string& parameter : parameters)
    if (IsSwitchOf(parameter, name)) return true;
  return false;
}

void CheckListLines(const std::string& text) {
  const std::string folder = fs::current_path().string();
  for (const std::string& line : Lines(text)) {
    const std::string target = FileListLineTarget(line, folder, kDatabaseName);
    if (target.empty()) continue;
    // A line names the file its text says, never one its first bytes happen to name.
    Check(IsFile(target));
    Check(!IsDatabaseFile(target, kDatabaseName));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string& folder = fuzz::RunFolder();
  fs::create_directories(folder + "d");
  for (const char* name : {"a.pcap", "t.task", "d/c.pcap", "vivuvidare.db"}) std::ofstream(folder + name) << "x";
  Check(::chdir(folder.c_str()) == 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view line = input.substr(0, split);
  const std::string_view listText = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  fuzz::WriteRunFile("l", reinterpret_cast<const std::uint8_t*>(listText.data()), listText.size());

  const std::vector<std::string> parameters = Lines(line);
  const CommandLine commandLine(parameters);
  const CommandLinePlan plan = classifyCommandLine(commandLine);
  Check(plan.hasParameters == !parameters.empty());
  Check(plan.items.size() <= parameters.size());
  Check(plan.autoRun == AnySwitch(parameters, "autorun"));
  Check(plan.exitAfterAutoRun == AnySwitch(parameters, "exit"));
  Check(plan.smartDebug == AnySwitch(parameters, "smartdebug"));
  Check(plan.noScale == AnySwitch(parameters, "noscale"));
  Check(plan.fileList.empty() || (Exists(plan.fileList) && !IsFolder(plan.fileList) && plan.missingFileList.empty()));
  for (const CommandLineItem& item : plan.items) {
    switch (item.kind) {
      case CommandLineItemKind::CaptureFile: Check(Exists(item.name) && !IsFolder(item.name)); break;
      case CommandLineItemKind::TaskFile: Check(FileExtension(item.name) == ".task"); break;
      case CommandLineItemKind::LogFile: Check(FileExtension(item.name) == ".sil"); break;
      case CommandLineItemKind::Folder: Check(IsFolder(item.name)); break;
      case CommandLineItemKind::Wildcard: Check(item.name.find('*') != std::string::npos); break;
      case CommandLineItemKind::Missing: Check(!Exists(item.name)); break;
    }
  }
  const LoggingChoice logging = LoggingFromCommandLine(commandLine);
  Check(logging.enabled == commandLine.FindSwitch("smartdebug"));
  Check(logging.file.empty() || FileExtension(logging.file) == ".sil");

  CheckListLines(std::string(listText));
  return 0;
}
