#pragma once
// Console programs run as their users run them: as a child process with its own standard
// output and standard error, in a folder of the test's choice (a stop midway comes from the
// program's own stop probe, VVD_TEST_STOP_PROBE, never from a signal sent at a moment).
// The child starts with the file-size signal (SIGXFSZ) at its default action, as a shell starts
// a program, whatever the test process set for itself; it may be given a file-size limit.
// Started while the test's thread cannot read past permission bits (test::ScopedUnreadable), the
// child cannot either, also when the tests run as root.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vvd::test {

struct ProgramRun {
  int exitCode = -1;  // -1 when ended by a signal
  int signal = 0;     // the signal that ended it, 0 when it exited
  std::string out;
  std::string err;
};

class ChildProcess {
public:
  // Starts Program with Arguments in Folder (empty: the current one); standard input is empty.
  // FileSizeLimit: the largest file the child may write, in bytes (`ulimit -f`); none: the
  // test process's limit.
  ChildProcess(const std::string& Program, const std::vector<std::string>& Arguments, const std::string& Folder = {},
               std::optional<std::uint64_t> FileSizeLimit = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Reads everything to the end and waits for the child.
  ProgramRun finish();

private:
  // Reads what is there (waiting up to TimeoutMs); false once both pipes are closed.
  bool pump(int TimeoutMs);

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  ProgramRun run_;
};

// Runs Program to its end.
ProgramRun RunProgram(const std::string& Program, const std::vector<std::string>& Arguments,
                      const std::string& Folder = {}, std::optional<std::uint64_t> FileSizeLimit = {});

// Whether tshark, the independent reader of written captures, is installed.
bool HaveTshark();

}  // namespace vvd::test
