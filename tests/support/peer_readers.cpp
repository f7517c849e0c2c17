#include "support/peer_readers.h"

#include <cstdlib>
#include <sstream>

#include "support/child_process.h"

namespace vvd::test {

namespace {

// What a reader wrote on standard error, less its note about running as root.
std::string PeerErrors(const std::string& Text) {
  std::istringstream lines(Text);
  std::string kept;
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("Running as user", 0) != 0) kept += line + "\n";
  return kept;
}

}  // namespace

bool HaveCapinfos() { return std::filesystem::exists("/usr/bin/capinfos"); }

PeerEncapsulations CapinfosEncapsulations(const std::vector<std::filesystem::path>& Files) {
  PeerEncapsulations result;
  // Runs of a few hundred files keep each command line short.
  constexpr std::size_t kFilesPerRun = 400;
  for (std::size_t first = 0; first < Files.size(); first += kFilesPerRun) {
    std::vector<std::string> arguments = {"-T", "-r", "-E"};
    for (std::size_t i = first; i < Files.size() && i < first + kFilesPerRun; ++i) arguments.push_back(Files[i].string());
    const ProgramRun run = RunProgram("/usr/bin/capinfos", arguments);
    result.errors += PeerErrors(run.err);
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
      const std::size_t tab = line.rfind('\t');
      if (tab != std::string::npos) result.byFile[line.substr(0, tab)] = line.substr(tab + 1);
    }
  }
  return result;
}

bool ParseEpochNanoseconds(const std::string& Text, std::int64_t& Nanoseconds) {
  const std::size_t dot = Text.find('.');
  const std::string whole = Text.substr(0, dot);
  std::string fraction = dot == std::string::npos ? "" : Text.substr(dot + 1);
  if (whole.empty() || fraction.size() > 9 || whole.find_first_not_of("-0123456789") != std::string::npos ||
      fraction.find_first_not_of("0123456789") != std::string::npos)
    return false;
  fraction.resize(9, '0');
  const std::int64_t seconds = std::stoll(whole);
  const std::int64_t part = std::stoll(fraction);
  Nanoseconds = seconds * 1'000'000'000 + (seconds < 0 ? -part : part);
  return true;
}

PeerFrames TsharkFrames(const std::filesystem::path& File) {
  PeerFrames result;
  const ProgramRun run = RunProgram("/usr/bin/tshark", {"-n", "-r", File.string(), "-T", "fields", "-e", "frame.section_number",
                                               "-e", "frame.time_epoch", "-e", "frame.encap_type"});
  result.exitCode = run.exitCode;
  result.errors = PeerErrors(run.err);
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string section, time, encapsulation;
    std::getline(fields, section, '\t');
    std::getline(fields, time, '\t');
    std::getline(fields, encapsulation, '\t');
    PeerFrame frame;
    if (section.empty() || !ParseEpochNanoseconds(time, frame.nanoseconds)) {
      result.errors += "unread line: " + line + "\n";
      continue;
    }
    frame.section = static_cast<std::uint32_t>(std::stoul(section));
    frame.encapsulation = encapsulation.empty() ? -1 : std::stoi(encapsulation);
    result.frames.push_back(frame);
  }
  return result;
}

}  // namespace vvd::test
