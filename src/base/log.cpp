#include "base/log.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace vvd::log {

namespace {
// The session and the lock that every use of it holds; writers copy the pointer under the lock
// and write outside it (spdlog's "_mt" loggers lock their sinks themselves).
struct SessionHolder {
  std::mutex lock;
  std::shared_ptr<spdlog::logger> logger;
};

SessionHolder& Session() {
  static SessionHolder session;
  return session;
}

spdlog::level::level_enum ToSpdlog(Level level) {
  switch (level) {
    case Level::Debug: return spdlog::level::debug;
    case Level::Verbose: return spdlog::level::trace;
    case Level::Warning: return spdlog::level::warn;
    case Level::Error: return spdlog::level::err;
    case Level::Fatal: return spdlog::level::critical;
  }
  return spdlog::level::info;
}
}  // namespace

namespace detail {
std::atomic<bool> gEnabled{false};

void Write(Level level, std::string_view text) {
  std::shared_ptr<spdlog::logger> logger;
  {
    std::lock_guard guard(Session().lock);
    logger = Session().logger;
  }
  if (logger) logger->log(ToSpdlog(level), "{}", text);
}
}  // namespace detail

void Enable(std::string_view fileName) {
  SessionHolder& session = Session();
  std::lock_guard guard(session.lock);
  // spdlog refuses a second logger of the same name; off until the new one stands.
  detail::gEnabled.store(false, std::memory_order_relaxed);
  if (session.logger) spdlog::drop("Main");
  session.logger.reset();
  std::shared_ptr<spdlog::logger> logger = fileName.empty() ? spdlog::stderr_color_mt("Main")
                                                            : spdlog::basic_logger_mt("Main", std::string(fileName));
  logger->set_level(spdlog::level::trace);
  session.logger = std::move(logger);
  detail::gEnabled.store(true, std::memory_order_relaxed);
}

void Disable() {
  SessionHolder& session = Session();
  std::lock_guard guard(session.lock);
  detail::gEnabled.store(false, std::memory_order_relaxed);
  if (session.logger) {
    spdlog::drop("Main");
    session.logger.reset();
  }
}

std::string MethodScope::EnterText() const { return "Enter " + std::string(name_); }
std::string MethodScope::LeaveText() const { return "Leave " + std::string(name_); }

}  // namespace vvd::log
