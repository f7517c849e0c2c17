#pragma once
// The text filter of the summary's lists: matching an entry text against the filter box's
// text, the box's accepted characters, and the steps that decide, at each tick of the filter
// timer and at each page change, which filter a page holds and whether its list is rebuilt.
#include <string>
#include <string_view>

#include "base/sockets.h"

namespace vvd::desktop {

// The filter in force on one page.
struct PageFilter {
  std::string CurrentFilterStr;   // lower case and trimmed; empty = none
  tIPSocket CurrentSocketFilter;  // read from the text (TCP page); port 0 = none
};

// A filter text as a pattern: "not " or "!" in front negates the rest. Matching is a search
// for the pattern, letter case ignored; an empty pattern occurs nowhere.
class FilterPattern {
public:
  explicit FilterPattern(std::string_view filter);
  bool Negated() const noexcept { return negated_; }
  // For a text without upper-case letters A to Z (the lists' entry and match texts).
  bool MatchesLowerCase(std::string_view text) const noexcept;
  bool Matches(std::string_view text) const;

private:
  std::string pattern_;  // lower case
  bool negated_ = false;
};

// True when the entry text passes the filter text: "!10.1" refuses "10.1.2.3", "not 10.1"
// passes "192.168.0.1", a lone "!" passes everything.
bool MatchesFilter(std::string_view filter, std::string_view text);

// The characters the filter box lets a key type: space, "!", ".", ":", digits, A to Z and a to
// z, and the control characters of Ctrl+A, Ctrl+C, Backspace, Tab, Ctrl+V, Ctrl+Z and Escape.
// Delete (0x7F) types nothing and passes too. Every other character is refused.
bool FilterBoxAcceptsCharacter(char32_t typed) noexcept;

// What a step leaves: the page's filter, and whether its list is to be rebuilt.
struct FilterStep {
  PageFilter Page;
  bool Rebuild = false;
  bool ClearBox = false;
};

// A tick of the filter timer with the box text: T = the text lower-cased and trimmed. An
// empty T resets the socket. The page takes T, and the socket read from T without a leading
// "!", when T is neither empty nor "!" and differs from the page's filter, or when T is empty
// and the page's filter is not; then its list is rebuilt.
FilterStep FilterTick(std::string_view boxText, const PageFilter& page);
// The page that became active with the box text: nothing when T equals its filter. Otherwise,
// with clearFilterOnChange, its filter and socket are emptied, the box is cleared and the list
// rebuilt; without, the page is treated as a tick does (so a socket left from an earlier text
// is read anew or reset, never kept beside a new text).
FilterStep FilterOnPageChange(std::string_view boxText, const PageFilter& page, bool clearFilterOnChange);

}  // namespace vvd::desktop
