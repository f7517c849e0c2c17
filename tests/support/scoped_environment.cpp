/*
 * Changes environment variables of the process and saves each one's earlier value before its first
 * change, so that the destructor can restore it.
 */
#include "support/scoped_environment.h"

#include <algorithm>
#include <cstdlib>

namespace vvd::test {

ScopedEnvironment::ScopedEnvironment(const std::vector<std::string>& removed) {
  for (const std::string& name : removed) Unset(name);
}

ScopedEnvironment::~ScopedEnvironment() {
  // Newest first, so a variable changed twice gets its first value back.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) {
      setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      unsetenv(it->first.c_str());
    }
  }
}

void ScopedEnvironment::Remember(const std::string& name) {
  const bool known = std::any_of(saved_.begin(), saved_.end(), [&](const auto& entry) { return entry.first == name; });
  // A second change must not save the value the first one set.
  if (known) return;
  const char* value = std::getenv(name.c_str());
  // Copied, because a later setenv may overwrite the text getenv points to; nullopt marks a
  // variable that was not set, as distinct from an empty one.
  saved_.emplace_back(name, value == nullptr ? std::nullopt : std::optional<std::string>(value));
}

void ScopedEnvironment::Set(const std::string& name, const std::string& value) {
  Remember(name);
  setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnvironment::Unset(const std::string& name) {
  Remember(name);
  unsetenv(name.c_str());
}

}  // namespace vvd::test
