/*
 * Prepares error messages for display: one function drops routine names in parentheses, the other
 * puts "Error: " in front where needed.
 */
#include "base/user_texts.h"

namespace vvd {

namespace {

bool IsWordChar(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsUpper(char c) noexcept { return c >= 'A' && c <= 'Z'; }

// The length of a routine name in parentheses at the start of Text ("(tA.b)"), 0 when none.
std::size_t RoutineNameLength(std::string_view Text) noexcept {
  if (Text.size() < 5 || Text[0] != '(') return 0;
  std::size_t at = 1;
  if (Text[at] == 't' && at + 1 < Text.size() && IsUpper(Text[at + 1])) ++at;
  if (!IsUpper(Text[at])) return 0;
  // The class name is measured from its upper-case letter, without a leading "t", and needs two
  // characters: "(Ab.c)" gives 6, "(A.b)" gives 0.
  const std::size_t classStart = at;
  while (at < Text.size() && IsWordChar(Text[at])) ++at;
  if (at - classStart < 2 || at >= Text.size() || Text[at] != '.') return 0;
  const std::size_t routineStart = ++at;
  while (at < Text.size() && IsWordChar(Text[at])) ++at;
  if (at == routineStart || at >= Text.size() || Text[at] != ')') return 0;
  return at + 1;
}

}  // namespace

std::string WithoutRoutineNames(std::string_view Text) {
  std::string result;
  result.reserve(Text.size());
  bool quoted = false;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    // A quote without a partner leaves the rest of the text unchanged.
    if (c == '"') quoted = !quoted;
    if (!quoted && c == '(') {
      if (const std::size_t length = RoutineNameLength(Text.substr(i)); length > 0) {
        while (!result.empty() && result.back() == ' ') result.pop_back();
        // The loop adds the last step itself. "failed (Ab.c)." loses the blank and the name and
        // becomes "failed.".
        i += length - 1;
        continue;
      }
    }
    result.push_back(c);
  }
  return result;
}

std::string WithErrorPrefix(std::string_view Text) {
  // The test respects case; an empty text becomes "Error: ".
  if (Text.starts_with("Error")) return std::string(Text);
  return "Error: " + std::string(Text);
}

}  // namespace vvd
