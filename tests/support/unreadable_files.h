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

// A file everyone may write that belongs to another user ("nobody", 65534), as an ordinary user
// meets one, also when the tests run as root: the file gets that owner and mode 0666, and the
// calling thread drops from its effective capabilities the one that lets root act as any file's
// owner (CAP_FOWNER), so that only the owner may set its times. A program started in the scope as
// a child process (test::ChildProcess) acts without it too. Owner, mode and capability come back
// when the scope ends. Only root can give a file away: elsewhere the scope is not Active.
class ScopedNotOwned {
public:
  explicit ScopedNotOwned(std::filesystem::path Path);
  ~ScopedNotOwned();
  ScopedNotOwned(const ScopedNotOwned&) = delete;
  ScopedNotOwned& operator=(const ScopedNotOwned&) = delete;

  // Whether setting the file's times is refused (EPERM), as for a user who does not own it.
  bool Active() const noexcept { return active_; }
  const std::string& Why() const noexcept { return why_; }

private:
  std::filesystem::path path_;
  uid_t owner_ = 0;
  gid_t group_ = 0;
  mode_t mode_ = 0;
  bool given_ = false;
  bool capabilityDropped_ = false;
  unsigned effective_ = 0;  // the thread's first effective word before
  bool active_ = false;
  std::string why_;
};

}  // namespace vvd::test
