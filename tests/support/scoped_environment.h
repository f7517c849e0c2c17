#pragma once
// Environment variables set or removed for a scope and put back as they were at its end.
//
//   test::ScopedEnvironment environment({"http_proxy", "no_proxy"});   // both removed
//   environment.Set("https_proxy", "http://p.example:3128/");
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vvd::test {

class ScopedEnvironment {
public:
  // Removes the named variables for the scope.
  explicit ScopedEnvironment(const std::vector<std::string>& removed = {});
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  void Set(const std::string& name, const std::string& value);
  void Unset(const std::string& name);

private:
  void Remember(const std::string& name);
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace vvd::test
