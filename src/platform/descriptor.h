#pragma once
// A system file descriptor owned by a scope: closed when it goes, or earlier by close(), which
// gives the close's error (a write the system refused late shows there).
#include <unistd.h>

#include <cerrno>

namespace vvd::platform {

class Descriptor {
public:
  explicit Descriptor(int Handle) noexcept : handle_(Handle) {}
  ~Descriptor() {
    if (handle_ >= 0) ::close(handle_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const noexcept { return handle_; }
  // Closes now; 0 or the system's error number (0 when closed already).
  int close() noexcept {
    const int handle = handle_;
    handle_ = -1;
    return handle >= 0 && ::close(handle) != 0 ? errno : 0;
  }

private:
  int handle_;
};

}  // namespace vvd::platform
