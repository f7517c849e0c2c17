// The three console programs (mervix, sondrel, stampel) say alike what they could not do with a
// file named on their line: the same line for a file that is no capture (opened and read: never
// "could not open"), and for one the system would not open. Each is run as its users run it.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/test_support.h"
#include "support/unreadable_files.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;

struct Program {
  std::string name;
  std::string path;
  std::vector<std::string> before;  // arguments before the file's name
};

const std::vector<Program>& Programs() {
  static const std::vector<Program> programs = {
      {"mervix", VVD_MERVIX_PROGRAM, {}},
      {"sondrel", VVD_SONDREL_PROGRAM, {"scan"}},
      {"stampel", VVD_STAMPEL_PROGRAM, {}},
  };
  return programs;
}

// Every file below the folder with its content.
std::map<std::string, std::string> Contents(const fs::path& folder) {
  std::map<std::string, std::string> result;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) result[fs::relative(entry.path(), folder).string()] = test::ReadFileBytes(entry.path());
  return result;
}

TEST(ConsoleProgramTexts, AFileThatIsNoCaptureOrCannotBeOpenedIsSaidAlikeByEveryProgram) {
  struct Case {
    std::string file;
    std::string content;
    bool unreadable;
    std::string err;  // the line every program writes on standard error
  };
  const std::vector<Case> cases = {
      {"notes.txt", "hello, no capture\n", false, "Error: \"notes.txt\" is not a capture file of a known format\n"},
      // A capture's name does not make it one.
      {"fake.pcap", std::string(64, 'x'), false, "Error: \"fake.pcap\" is not a capture file of a known format\n"},
      {"empty.pcap", "", false, "Error: \"empty.pcap\" is not a capture file of a known format\n"},
      {"locked.pcap", std::string(64, 'x'), true, "Error: could not open file \"locked.pcap\": Permission denied\n"},
  };
  for (const Program& program : Programs())
    for (const Case& c : cases) {
      SCOPED_TRACE(program.name + " " + c.file);
      test::TempDir dir;
      dir.writeFile(c.file, c.content);
      const auto before = Contents(dir.path());
      std::vector<std::string> arguments = program.before;
      arguments.push_back(c.file);
      test::ProgramRun run;
      if (c.unreadable) {
        test::ScopedUnreadable unreadable({dir / c.file});
        if (!unreadable.Active()) GTEST_SKIP() << unreadable.Why();
        run = test::RunProgram(program.path, arguments, dir.path().string());
      } else {
        run = test::RunProgram(program.path, arguments, dir.path().string());
      }
      EXPECT_EQ(run.err, c.err);
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(Contents(dir.path()), before);
    }
}

}  // namespace
}  // namespace vvd
