#include "base/log.h"

#include <memory>
#include <string>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace vvd::log {

namespace {
std::shared_ptr<spdlog::logger>& Session() {
  static std::shared_ptr<spdlog::logger> session;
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
bool gEnabled = false;

void Write(Level level, std::string_view text) {
  if (auto& session = Session()) session->log(ToSpdlog(level), "{}", text);
}
}  // namespace detail

void Enable(std::string_view fileName) {
  auto& session = Session();
  if (fileName.empty())
    session = spdlog::stderr_color_mt("Main");
  else
    session = spdlog::basic_logger_mt("Main", std::string(fileName));
  session->set_level(spdlog::level::trace);
  detail::gEnabled = true;
}

void Disable() {
  detail::gEnabled = false;
  if (Session()) {
    spdlog::drop("Main");
    Session().reset();
  }
}

std::string MethodScope::EnterText() const { return "Enter " + std::string(name_); }
std::string MethodScope::LeaveText() const { return "Leave " + std::string(name_); }

}  // namespace vvd::log
