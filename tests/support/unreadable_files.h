#pragma once
// Files and folders the test cannot read, also when the tests run as root: they lose every
// permission bit, and the calling thread drops from its effective capabilities the two that let
// root read past those bits (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH). The capabilities stay
// permitted and come back, like the bits, when the scope ends. Capabilities belong to a thread:
// what the program does on other threads still reads the files. A program started in the scope
// as a child process (test::ChildProcess) does not.
//
//   test::ScopedUnreadable unreadable({folder / "locked.pcap"});
//   if (!unreadable.Active()) GTEST_SKIP() << unreadable.Why();
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vvd::test {

class ScopedUnreadable {
public:
  explicit ScopedUnreadable(std::vector<std::filesystem::path> Paths);
  ~ScopedUnreadable();
  ScopedUnreadable(const ScopedUnreadable&) = delete;
  ScopedUnreadable& operator=(const ScopedUnreadable&) = delete;

  // Whether every path now refuses to be opened for reading (EACCES), as for an ordinary user.
  bool Active() const noexcept { return active_; }
  // Why not, when not.
  const std::string& Why() const noexcept { return why_; }

private:
  std::vector<std::pair<std::filesystem::path, mode_t>> modes_;
  bool capabilitiesDropped_ = false;
  unsigned effective_[2] = {0, 0};  // the thread's effective set before
  bool active_ = false;
  std::string why_;
};

}  // namespace vvd::test
