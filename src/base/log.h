#pragma once
// Logging facade over spdlog with the one session "Main". Off unless a program turns it on;
// while off, a log call costs one branch and formats nothing.
//
// Safe from any thread: the enabled flag is atomic (read relaxed: it only says whether to look
// at the session), and the session is taken under a lock, so that turning logging off while
// another thread writes never frees the logger under it.
#include <atomic>
#include <string>
#include <string_view>

namespace vvd::log {

enum class Level { Debug, Verbose, Warning, Error, Fatal };

// Turns logging on. An empty file name logs to standard error, otherwise to that file; a
// session already on is replaced.
void Enable(std::string_view fileName = {});
void Disable();

namespace detail {
extern std::atomic<bool> gEnabled;
void Write(Level level, std::string_view text);
}  // namespace detail

inline bool IsEnabled() { return detail::gEnabled.load(std::memory_order_relaxed); }

// Text is only built when logging is on: pass a lambda when building it costs anything.
inline void Write(Level level, std::string_view text) {
  if (IsEnabled()) detail::Write(level, text);
}
template <typename MakeText>
inline void WriteLazy(Level level, MakeText&& makeText) {
  if (IsEnabled()) detail::Write(level, makeText());
}

inline void Debug(std::string_view text) { Write(Level::Debug, text); }
inline void Verbose(std::string_view text) { Write(Level::Verbose, text); }
inline void Warning(std::string_view text) { Write(Level::Warning, text); }
inline void Error(std::string_view text) { Write(Level::Error, text); }
inline void Fatal(std::string_view text) { Write(Level::Fatal, text); }

// Method entry and exit in pairs: construct at the top of a routine.
class MethodScope {
public:
  explicit MethodScope(std::string_view name) : name_(name) {
    if (IsEnabled()) detail::Write(Level::Verbose, EnterText());
  }
  ~MethodScope() {
    if (IsEnabled()) detail::Write(Level::Verbose, LeaveText());
  }
  MethodScope(const MethodScope&) = delete;
  MethodScope& operator=(const MethodScope&) = delete;

private:
  std::string EnterText() const;
  std::string LeaveText() const;
  std::string_view name_;
};

}  // namespace vvd::log
