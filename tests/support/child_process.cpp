#include "support/child_process.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace vvd::test {

namespace {

// In the child, before exec: when the calling thread gave up the capabilities that read past
// permission bits (test::ScopedUnreadable) or act as any file's owner (test::ScopedNotOwned)
// while keeping them permitted, the program is started without them too. Exec gives a program run as root every capability of the bounding set, so
// they leave that set (and the inheritable and ambient ones). False when they cannot be taken.
bool KeepPermissionsAsTheThreadDoes() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) return true;
  for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
    const unsigned bit = 1U << capability;
    if ((data[0].effective & bit) != 0 || (data[0].permitted & bit) == 0) continue;
    if (::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) return false;
    ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_LOWER, capability, 0, 0);
    data[0].inheritable &= ~bit;
    if (::syscall(SYS_capset, &header, data) != 0) return false;
  }
  return true;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& Program, const std::vector<std::string>& Arguments,
                           const std::string& Folder, std::optional<std::uint64_t> FileSizeLimit) {
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> texts{Program};
  texts.insert(texts.end(), Arguments.begin(), Arguments.end());
  std::vector<char*> argv;
  for (auto& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    const int none = ::open("/dev/null", O_RDONLY);
    ::dup2(none, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    if (!Folder.empty() && ::chdir(Folder.c_str()) != 0) ::_exit(127);
    // A test that ignores the signal for itself (ScopedFileSizeLimit) must not hand that on: an
    // ignored signal stays ignored across exec, and the program would not meet the limit as a
    // user's program does.
    ::signal(SIGXFSZ, SIG_DFL);
    sigset_t xfsz;
    sigemptyset(&xfsz);
    sigaddset(&xfsz, SIGXFSZ);
    ::sigprocmask(SIG_UNBLOCK, &xfsz, nullptr);
    if (FileSizeLimit) {
      rlimit limit{};
      ::getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = static_cast<rlim_t>(*FileSizeLimit);
      if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max) limit.rlim_cur = limit.rlim_max;
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
    }
    if (!KeepPermissionsAsTheThreadDoes()) {
      static constexpr char kRefused[] = "the test could not take the right to read past permissions from the child\n";
      [[maybe_unused]] const ssize_t written = ::write(2, kRefused, sizeof kRefused - 1);
      ::_exit(126);
    }
    ::execv(Program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  out_ = out[0];
  err_ = err[0];
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) ::close(out_);
  if (err_ >= 0) ::close(err_);
}

bool ChildProcess::pump(int TimeoutMs) {
  pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  const nfds_t count = 2;
  if (out_ < 0 && err_ < 0) return false;
  if (::poll(fds, count, TimeoutMs) <= 0) return true;
  char buffer[65536];
  int* handles[2] = {&out_, &err_};
  std::string* texts[2] = {&run_.out, &run_.err};
  for (int i = 0; i < 2; ++i) {
    if (*handles[i] < 0 || fds[i].revents == 0) continue;
    const ssize_t got = ::read(*handles[i], buffer, sizeof buffer);
    if (got > 0) {
      texts[i]->append(buffer, static_cast<std::size_t>(got));
    } else {
      ::close(*handles[i]);
      *handles[i] = -1;
    }
  }
  return out_ >= 0 || err_ >= 0;
}

ProgramRun ChildProcess::finish() {
  while (pump(1'000)) {
  }
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  if (WIFEXITED(status)) run_.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run_.signal = WTERMSIG(status);
  return run_;
}

ProgramRun RunProgram(const std::string& Program, const std::vector<std::string>& Arguments,
                      const std::string& Folder, std::optional<std::uint64_t> FileSizeLimit) {
  ChildProcess child(Program, Arguments, Folder, FileSizeLimit);
  return child.finish();
}

bool HaveTshark() { return std::system("command -v tshark >/dev/null 2>&1") == 0; }

}  // namespace vvd::test
