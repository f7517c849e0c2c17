/*
 * Runs tshark and capinfos as child processes and turns the text they print into values that tests
 * can compare. Each reader function builds a command line, runs the program to its end and splits
 * its output into lines and tab-separated fields. Reading many files with tshark goes through one
 * joined file and maps section numbers back to files; when that run fails or complains, files are
 * read singly to find the culprit, and a new joined run starts behind it. Known harmless messages
 * are filtered first, so that text left over counts as a complaint.
 */
#include "support/peer_readers.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/child_process.h"

namespace vvd::test {

namespace {

// Lines of tshark's standard error, less the warnings of its dissectors (counted).
std::string FileMessages(const std::string& Errors, std::int64_t& DissectorWarnings) {
  std::istringstream lines(Errors);
  std::string kept;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("[Epan WARNING] -- Dissector bug") != std::string::npos) {
      ++DissectorWarnings;
      continue;
    }
    kept += line + "\n";
  }
  return kept;
}

}  // namespace

std::string PeerWarnings(const std::string& StandardError) {
  std::istringstream lines(StandardError);
  std::string kept;
  // rfind from position 0 matches only at the start of the line, so a message that merely contains
  // these words is kept.
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("Running as user", 0) != 0) kept += line + "\n";
  return kept;
}

bool HaveCapinfos() { return std::filesystem::exists("/usr/bin/capinfos"); }

PeerEncapsulations CapinfosEncapsulations(const std::vector<std::filesystem::path>& Files) {
  PeerEncapsulations result;
  // Runs of a few hundred files keep each command line short.
  constexpr std::size_t kFilesPerRun = 400;
  // 900 files, for example, take three runs of 400, 400 and 100; no files means no run.
  for (std::size_t first = 0; first < Files.size(); first += kFilesPerRun) {
    std::vector<std::string> arguments = {"-T", "-r", "-E"};
    for (std::size_t i = first; i < Files.size() && i < first + kFilesPerRun; ++i) arguments.push_back(Files[i].string());
    const ProgramRun run = RunProgram("/usr/bin/capinfos", arguments);
    result.errors += PeerWarnings(run.err);
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
      // Splits at the last tab, so a tab within the path stays part of the path.
      const std::size_t tab = line.rfind('\t');
      if (tab != std::string::npos) result.byFile[line.substr(0, tab)] = line.substr(tab + 1);
    }
  }
  return result;
}

std::int64_t TsharkTimeAtTick(std::int64_t Nanoseconds, std::uint64_t TicksPerSecond) {
  constexpr std::int64_t kSecond = 1'000'000'000;
  if (TicksPerSecond == 0 || TicksPerSecond >= kSecond) return Nanoseconds;
  std::int64_t second = Nanoseconds / kSecond;
  std::int64_t within = Nanoseconds % kSecond;
  // Division truncates toward zero, so a time before 1970 leaves a negative rest. For -1 ns,
  // second 0 and rest -1 become second -1 and rest 999999999, which keeps the tick count below
  // from going negative.
  if (within < 0) {
    within += kSecond;
    --second;
  }
  // The nearest tick, half a tick rounding up; within and the rate are below 10^9, so twice
  // their product fits 64 bits. A time just below a second may round to the tick on it.
  const std::uint64_t tick = (static_cast<std::uint64_t>(within) * TicksPerSecond * 2 + kSecond) / (2 * kSecond);
  // At 3 ticks a second, a rest of 333333335 ns is nearest to tick 1, which gives 333333333. A
  // rest of 999999999 rounds to tick 3, which is the next whole second.
  return second * kSecond + static_cast<std::int64_t>(tick * kSecond / TicksPerSecond);
}

bool ParseEpochNanoseconds(const std::string& Text, std::int64_t& Nanoseconds) {
  const std::size_t dot = Text.find('.');
  const std::string whole = Text.substr(0, dot);
  std::string fraction = dot == std::string::npos ? "" : Text.substr(dot + 1);
  // More than nine decimals are refused rather than cut off. Nanoseconds is left unchanged when
  // the text is refused here.
  if (whole.empty() || fraction.size() > 9 || whole.find_first_not_of("-0123456789") != std::string::npos ||
      fraction.find_first_not_of("0123456789") != std::string::npos)
    return false;
  // Pads on the right, so the digits count nanoseconds: "5" becomes "500000000".
  fraction.resize(9, '0');
  const std::int64_t seconds = std::stoll(whole);
  const std::int64_t part = std::stoll(fraction);
  Nanoseconds = seconds * 1'000'000'000 + (seconds < 0 ? -part : part);
  return true;
}

std::vector<std::vector<std::string>> TsharkFields(const std::filesystem::path& File, const std::vector<std::string>& Fields,
                                                   const std::vector<std::string>& Options) {
  std::vector<std::string> arguments = {"-n", "-r", File.string()};
  arguments.insert(arguments.end(), Options.begin(), Options.end());
  arguments.insert(arguments.end(), {"-T", "fields"});
  for (const std::string& field : Fields) arguments.insert(arguments.end(), {"-e", field});
  const ProgramRun run = RunProgram("/usr/bin/tshark", arguments);
  std::vector<std::vector<std::string>> frames;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string>& values = frames.emplace_back();
    std::istringstream fields(line);
    std::string value;
    // Fills the list up to the number of fields asked for, even when the line ends early. Once the
    // stream is at its end, getline leaves value as it was; without the clear, a line "6" read for
    // two fields would give "6" twice.
    while (values.size() < Fields.size()) {
      value.clear();
      std::getline(fields, value, '\t');
      values.push_back(value);
    }
  }
  return frames;
}

PeerFrames TsharkFrames(const std::filesystem::path& File) {
  PeerFrames result;
  const ProgramRun run = RunProgram("/usr/bin/tshark", {"-n", "-r", File.string(), "-T", "fields", "-e", "frame.section_number",
                                               "-e", "frame.time_epoch", "-e", "frame.encap_type"});
  result.exitCode = run.exitCode;
  result.errors = PeerWarnings(run.err);
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string section, time, encapsulation;
    std::getline(fields, section, '\t');
    std::getline(fields, time, '\t');
    std::getline(fields, encapsulation, '\t');
    PeerFrame frame;
    if (section.empty() || !ParseEpochNanoseconds(time, frame.nanoseconds)) {
      // Added to the errors, so that a line that does not parse counts as a complaint even when
      // tshark exits with 0.
      result.errors += "unread line: " + line + "\n";
      continue;
    }
    frame.section = static_cast<std::uint32_t>(std::stoul(section));
    frame.encapsulation = encapsulation.empty() ? -1 : std::stoi(encapsulation);
    result.frames.push_back(frame);
  }
  return result;
}


std::vector<std::vector<PeerFrame>> TsharkFramesOfFiles(
    const std::vector<std::filesystem::path>& Files, const std::filesystem::path& Joined,
    std::int64_t& DissectorWarnings, const std::function<void(std::size_t File, const std::string& Said)>& Unreadable) {
  std::vector<std::vector<PeerFrame>> byFile(Files.size());
  // These bound the work: at most ten joined runs, each followed by at most twenty files read
  // alone.
  constexpr int kMostRuns = 10;
  constexpr std::size_t kMostAlone = 20;
  std::size_t from = 0;
  // Each round joins the files from `from` on. The loop ends by itself when the culprit was the
  // last file, and does not start for an empty list.
  for (int run = 0; from < Files.size(); ++run) {
    {
      // The inner scope closes the stream, so the joined file is complete on disk before tshark
      // opens it. Each round overwrites the one before.
      std::ofstream out(Joined, std::ios::binary);
      for (std::size_t k = from; k < Files.size(); ++k) out << std::ifstream(Files[k], std::ios::binary).rdbuf();
    }
    const PeerFrames read = TsharkFrames(Joined);
    // Sections count from 1 within this joined file, not within Files: with from at 5, section 3
    // belongs to file 7. A section number outside the list is passed over.
    for (const PeerFrame& frame : read.frames)
      if (frame.section >= 1 && from + frame.section - 1 < Files.size()) byFile[from + frame.section - 1].push_back(frame);
    const std::string messages = FileMessages(read.errors, DissectorWarnings);
    if (read.exitCode == 0 && messages.empty()) break;
    // The file tshark could not read: from the one of its last frame on.
    std::size_t bad = from + (read.frames.empty() ? 0 : read.frames.back().section - 1);
    // The search starts at the file of the last frame read, since the trouble may lie in it or in
    // a later file that gave no frame.
    const std::size_t last = std::min(Files.size(), bad + kMostAlone);
    std::int64_t again = 0;  // counted in the joined run already
    for (; bad < last; ++bad) {
      const PeerFrames alone = TsharkFrames(Files[bad]);
      const std::string said = FileMessages(alone.errors, again);
      if (alone.exitCode == 0 && said.empty()) continue;
      Unreadable(bad, said);
      break;
    }
    // Either no file read alone showed the trouble, or this was the last permitted run. When the
    // search went through to the end of the list, bad equals Files.size(), so the index is held to
    // the last file.
    if (bad == last || run + 1 == kMostRuns) {
      Unreadable(std::min(bad, Files.size() - 1), "tshark on the files from here on: " + messages);
      break;
    }
    // What it read of the bad one and after is read again after it, or not at all.
    for (std::size_t k = bad; k < Files.size(); ++k) byFile[k].clear();
    // Files before bad keep the frames from this round; the next round starts right after it.
    from = bad + 1;
  }
  return byFile;
}

}  // namespace vvd::test
