/*
 * Turns the text of a filter box into a pattern and decides when a page takes that text over. Both
 * step functions reduce the box text to the same trimmed, lower-case form before comparing it with
 * the page's stored filter, so a change of case or outer blanks rebuilds nothing. They work on a
 * copy of the page's filter, and the caller has to store the returned one.
 */
#include "desktop/summary/summary_filter.h"

#include "base/general_helpers.h"

namespace vvd::desktop {
namespace {

// Only the text is folded, so the prefix must be given in lower case.
bool StartsWithCaseless(std::string_view text, std::string_view prefix) noexcept {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::string NormalisedBoxText(std::string_view boxText) { return LowerCaseAscii(TrimText(boxText)); }

tIPSocket SocketOf(std::string_view filter) {
  if (!filter.empty() && filter.front() == '!') filter.remove_prefix(1);
  tIPSocket socket;
  socket.initialize(filter);
  return socket;
}

}  // namespace

FilterPattern::FilterPattern(std::string_view filter) {
  // One negation is taken off at most: "!!x" negates the pattern "!x".
  if (StartsWithCaseless(filter, "not ")) {
    negated_ = true;
    filter.remove_prefix(4);
  } else if (!filter.empty() && filter.front() == '!') {
    negated_ = true;
    filter.remove_prefix(1);
  }
  pattern_ = LowerCaseAscii(filter);
}

bool FilterPattern::MatchesLowerCase(std::string_view text) const noexcept {
  // An empty pattern that is not negated therefore refuses every text, so callers skip matching
  // when there is no filter.
  const bool occurs = !pattern_.empty() && text.find(pattern_) != std::string_view::npos;
  return occurs != negated_;
}

bool FilterPattern::Matches(std::string_view text) const { return MatchesLowerCase(LowerCaseAscii(text)); }

bool MatchesFilter(std::string_view filter, std::string_view text) { return FilterPattern(filter).Matches(text); }

bool FilterBoxAcceptsCharacter(char32_t typed) noexcept {
  switch (typed) {
    case 0x01:  // Ctrl+A
    case 0x03:  // Ctrl+C
    case 0x08:  // Backspace
    case 0x09:  // Tab
    case 0x16:  // Ctrl+V
    case 0x1A:  // Ctrl+Z
    case 0x1B:  // Escape
    case 0x7F:  // Delete
    case U' ':
    case U'!':
    case U'.':
    case U':': return true;
    default: break;
  }
  return (typed >= U'0' && typed <= U'9') || (typed >= U'A' && typed <= U'Z') || (typed >= U'a' && typed <= U'z');
}

FilterStep FilterTick(std::string_view boxText, const PageFilter& page) {
  FilterStep step{page};
  const std::string text = NormalisedBoxText(boxText);
  if (text.empty()) step.Page.CurrentSocketFilter.initialize();
  // With "10.1" in force, an emptied box applies the empty filter, while a lone "!" leaves "10.1"
  // standing until more is typed.
  const bool apply = text.empty() ? !page.CurrentFilterStr.empty() : (text != "!" && text != page.CurrentFilterStr);
  if (apply) {
    step.Page.CurrentSocketFilter = SocketOf(text);
    step.Page.CurrentFilterStr = text;
    step.Rebuild = true;
  }
  return step;
}

FilterStep FilterOnPageChange(std::string_view boxText, const PageFilter& page, bool clearFilterOnChange) {
  if (NormalisedBoxText(boxText) == page.CurrentFilterStr) return FilterStep{page};
  if (!clearFilterOnChange) return FilterTick(boxText, page);
  FilterStep step;
  step.Rebuild = true;
  step.ClearBox = true;
  return step;
}

}  // namespace vvd::desktop
