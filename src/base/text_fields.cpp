// Text fields, tokens, the tag value of a small XML reply and file-name cleaning.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/general_helpers.h"

namespace vvd {
namespace {

// Changes only A to Z, whatever the locale. Bytes from 0x80 up stay as they are, so UTF-8
// sequences are not damaged and non-ASCII letters are compared exactly.
constexpr char FoldAscii(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Position of the first occurrence of token at or after from; npos when there is none.
// An empty token never occurs.
std::size_t FindToken(std::string_view text, std::string_view token, bool ignoreCase,
                      std::size_t from = 0) noexcept {
  // from is compared with the size before the subtraction, which would wrap around otherwise.
  // Refusing an empty token also lets the loop in CountDelimitedFields end, since an empty match
  // would not move it forward.
  if (token.empty() || from > text.size() || token.size() > text.size() - from)
    return std::string_view::npos;
  if (!ignoreCase) return text.find(token, from);
  const std::size_t last = text.size() - token.size();
  for (std::size_t at = from; at <= last; ++at) {
    std::size_t i = 0;
    while (i < token.size() && FoldAscii(text[at + i]) == FoldAscii(token[i])) ++i;
    if (i == token.size()) return at;
  }
  return std::string_view::npos;
}

// Position of the last occurrence, overlapping ones included; npos when there is none.
std::size_t FindLastToken(std::string_view text, std::string_view token, bool ignoreCase) noexcept {
  if (token.empty() || token.size() > text.size()) return std::string_view::npos;
  if (!ignoreCase) return text.rfind(token);
  // at is unsigned, so it is tested before it is decremented; this way position 0 is still tried.
  // For 5 bytes of text and a token of 2, the first position tried is 3.
  for (std::size_t at = text.size() - token.size() + 1; at-- > 0;) {
    std::size_t i = 0;
    while (i < token.size() && FoldAscii(text[at + i]) == FoldAscii(token[i])) ++i;
    if (i == token.size()) return at;
  }
  return std::string_view::npos;
}

constexpr bool IsUtf8Continuation(char c) noexcept {
  return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U;
}

// Byte offset of the character with index count (from 0); text.size() past the end.
std::size_t OffsetOfCharacter(std::string_view text, std::size_t count) noexcept {
  std::size_t offset = 0;
  for (; offset < text.size(); ++offset) {
    // Only bytes that begin a character use up the count. In "a\xC3\xA9" "b" index 2 is reached at
    // offset 3, because the byte at offset 2 continues the character before it.
    if (IsUtf8Continuation(text[offset])) continue;
    if (count == 0) return offset;
    --count;
  }
  return text.size();
}

// Works in one pass from left to right and does not search inserted text again, so to may contain
// from without an endless loop.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  std::size_t at = text.find(from);
  if (at == std::string::npos) return;
  std::string result;
  result.reserve(text.size());
  std::size_t done = 0;
  while (at != std::string::npos) {
    result.append(text, done, at - done);
    result.append(to);
    // done marks the end of the last match; the text between it and the next match is copied
    // unchanged.
    done = at + from.size();
    at = text.find(from, done);
  }
  result.append(text, done, std::string::npos);
  text = std::move(result);
}

}  // namespace

// Cuts blanks and control characters, that is bytes up to 32, from both ends. The comparison is
// unsigned because a signed char would make UTF-8 bytes negative and trim them too. The result is
// a view into the caller's text and must not outlive it.
std::string_view TrimText(std::string_view text) noexcept {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 32U) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32U) --end;
  return text.substr(begin, end - begin);
}

std::string UpperCaseAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return result;
}

bool SameTextAscii(std::string_view a, std::string_view b) noexcept {
  // Folding keeps the length, so texts of different sizes cannot be equal.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

std::string LowerCaseAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = FoldAscii(c);
  return result;
}

// Writes one "?" for a whole multi-byte character, and one for each byte that does not belong to
// such a sequence, so the result holds only bytes below 0x80.
std::string ToSevenBitAscii(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80U) {
      result.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    std::size_t continuation = 0;
    // C0, C1 and F5 to FF cannot begin a UTF-8 character; they keep continuation 0 and are
    // replaced singly.
    if (lead >= 0xC2U && lead <= 0xDFU) continuation = 1;
    else if (lead >= 0xE0U && lead <= 0xEFU) continuation = 2;
    else if (lead >= 0xF0U && lead <= 0xF4U) continuation = 3;
    std::size_t length = 1;
    // The size test makes sure that the continuation bytes exist before they are read. If one is
    // missing or wrong, only the lead byte is consumed, so ASCII after it survives: C3 followed by
    // "A" becomes "?A".
    if (continuation > 0 && text.size() - i > continuation) {
      bool whole = true;
      for (std::size_t k = 1; k <= continuation; ++k)
        whole = whole && (static_cast<unsigned char>(text[i + k]) & 0xC0U) == 0x80U;
      if (whole) length += continuation;
    }
    result.push_back('?');
    i += length;
  }
  return result;
}

// An absent token and a token at the very end both give an empty text, so the caller cannot tell
// them apart.
std::string TextAfterToken(std::string_view text, std::string_view token, bool ignoreCase) {
  const std::size_t at = FindToken(text, token, ignoreCase);
  if (at == std::string_view::npos) return {};
  return std::string(text.substr(at + token.size()));
}

// index counts bytes from 1, and smaller values mean 1: index 2 of "abc" gives "bc". An index past
// the end gives an empty text.
std::string TextFromIndex(std::string_view text, std::int64_t index) {
  if (index < 1) index = 1;
  const auto start = static_cast<std::uint64_t>(index - 1);
  if (start >= text.size()) return {};
  return std::string(text.substr(static_cast<std::size_t>(start)));
}

// Without the token the whole text comes back, unlike TextAfterToken, which gives an empty one.
// For "a/b/c" and "/" the result is "a", or "a/b" with lastOccurrence.
std::string TextBeforeToken(std::string_view text, std::string_view token, bool lastOccurrence,
                            bool ignoreCase) {
  const std::size_t at = lastOccurrence ? FindLastToken(text, token, ignoreCase)
                                        : FindToken(text, token, ignoreCase);
  if (at == std::string_view::npos) return std::string(text);
  return std::string(text.substr(0, at));
}

// count is in bytes, whereas ShortenWithEllipsis counts UTF-8 characters.
std::string LeftChars(std::string_view text, std::int64_t count) {
  if (count <= 0) return {};
  const auto wanted = static_cast<std::uint64_t>(count);
  return std::string(text.substr(0, wanted < text.size() ? static_cast<std::size_t>(wanted) : text.size()));
}

std::string StripQuotes(std::string_view text) {
  if (!text.empty() && text.front() == '"') {
    text.remove_prefix(1);
    // Checked again because a text that was a single quote is empty by now, and back() needs at
    // least one character.
    if (!text.empty() && text.back() == '"') text.remove_suffix(1);
  } else if (!text.empty() && text.back() == '"') {
    text.remove_suffix(1);
  }
  return std::string(text);
}

// Keeps the beginning and the end of a long text with "..." between them. Lengths are counted in
// UTF-8 characters, so a cut does not fall inside one.
std::string ShortenWithEllipsis(std::string_view text, std::int64_t maxLength) {
  std::size_t length = 0;
  for (const char c : text)
    if (!IsUtf8Continuation(c)) ++length;
  if (maxLength >= 0 && length <= static_cast<std::uint64_t>(maxLength)) return std::string(text);
  // For maxLength 20 half is 10, which leaves 8 characters in front, 3 dots and 9 at the end, 20
  // in all. An odd maxLength gives one character fewer than allowed; below 4 only the dots remain.
  const std::int64_t half = maxLength / 2;
  const auto head = static_cast<std::size_t>(std::max<std::int64_t>(0, half - 2));
  const auto tail = std::min(length, static_cast<std::size_t>(std::max<std::int64_t>(0, half - 1)));
  std::string result(text.substr(0, OffsetOfCharacter(text, head)));
  result += "...";
  result.append(text.substr(OffsetOfCharacter(text, length - tail)));
  return result;
}

int CountDelimitedFields(std::string_view text, std::string_view delimiter) {
  // A blank text and a text that is just the delimiter have no fields, but "a=" has two, the
  // second being empty.
  if (TrimText(text).empty() || text == delimiter) return 0;
  std::size_t count = 1;
  // The search goes on behind the whole delimiter, so matches do not overlap. An empty delimiter
  // is not found and leaves one field.
  for (std::size_t at = FindToken(text, delimiter, false); at != std::string_view::npos;
       at = FindToken(text, delimiter, false, at + delimiter.size())) {
    ++count;
  }
  return static_cast<int>(std::min<std::size_t>(count, 0x7FFFFFFF));
}

// Fields count from 1, and a number past the last one gives an empty text. In "a=b" the first turn
// takes "a" and leaves "b"; the second finds no delimiter, takes "b" and leaves nothing for a
// third.
std::string GetDelimitedField(std::string_view text, std::string_view delimiter, int n) {
  if (n < 1) return {};
  std::string_view rest = text;
  std::string_view field;
  for (int i = 0; i < n; ++i) {
    const std::size_t at = FindToken(rest, delimiter, false);
    if (at == std::string_view::npos) {
      field = rest;
      rest = {};
    } else {
      field = rest.substr(0, at);
      rest.remove_prefix(at + delimiter.size());
    }
  }
  return std::string(TrimText(field));
}

std::string GetTagValue(std::string_view text, std::string_view tag) {
  // The closing tag is searched by the element's name, without attributes.
  std::string_view name = tag;
  // For a tag given with attributes, such as item id="1", the part before "=" is cut at its first
  // blank, leaving item for the closing tag.
  if (const std::size_t equals = tag.find('='); equals != std::string_view::npos) {
    name = tag.substr(0, equals);
    if (const std::size_t blank = name.find(' '); blank != std::string_view::npos)
      name = name.substr(0, blank);
  }

  std::string opening;
  const std::string exactOpening = "<" + std::string(tag) + ">";
  // This test respects case. With tag "V" and text "<v>5</v>" it fails, the first tag "v" is taken
  // instead, and the closing tag "</V>" still matches because that search ignores case.
  if (text.find(exactOpening) != std::string_view::npos) {
    opening = tag;
  } else {
    // Otherwise the first tag of the whole text.
    opening = TextAfterToken(TextBeforeToken(text, ">", false, true), "<", true);
  }

  const std::string openingTag = "<" + opening + ">";
  const std::size_t start = FindToken(text, openingTag, true);
  // Reached, for instance, when the text has no "<" at all: opening is then empty and "<>" is not
  // found.
  if (start == std::string_view::npos) return {};
  const std::string_view value = text.substr(start + openingTag.size());
  const std::string closingTag = "</" + std::string(name) + ">";
  const std::size_t end = FindToken(value, closingTag, true);
  // Without the closing tag the value runs to the end of the text. After the fallback to the first
  // tag, a tag the text lacks can therefore still give a non-empty result.
  return std::string(end == std::string_view::npos ? value : value.substr(0, end));
}

std::string RepairMojibake(std::string_view text) {
  // UTF-8 text once read as Windows-1252 and written again as UTF-8.
  static constexpr std::string_view kPairs[][2] = {
      {"\xC3\xA2\xE2\x82\xAC\xE2\x84\xA2", "'"},    // right single quote
      {"\xC3\xA2\xE2\x82\xAC\xC2\xA6", "..."},      // ellipsis
      {"\xC3\xA2\xE2\x82\xAC\xC5\x93", "\""},       // left double quote
      {"\xC3\xA2\xE2\x82\xAC\xC2\x9D", "\""},       // right double quote
      {"\xC3\xA2\xE2\x82\xAC\xCB\x9C", "'"},        // left single quote
      {"\xC3\xA2\xE2\x82\xAC\xE2\x80\x9C", "-"},    // en dash
      {"\xC3\x82\xC2\xA9", "(c)"},                  // copyright sign
      {"\xC3\x83\xC2\xB1", "\xC3\xB1"},             // n with tilde
      {"\xC3\x83\xC2\xA9", "\xC3\xA9"},             // e with acute
      {"\xC3\x83\xC2\xB3", "\xC3\xB3"},             // o with acute
  };
  std::string result(text);
  // For example, e with acute is C3 A9; read as two Windows-1252 characters and written as UTF-8
  // it becomes C3 83 C2 A9, which the table turns back. Sequences not listed stay as they are.
  for (const auto& pair : kPairs) ReplaceAll(result, pair[0], pair[1]);
  return result;
}

std::string SanitizeFilename(std::string_view text) {
  static constexpr std::string_view kPairs[][2] = {
      {"/", "-"}, {"\\", "-"}, {"*", "+"}, {"?", ""},  {"\"", " "}, {":", "-"}, {";", "-"},
      {"[", "("}, {"]", ")"},  {"<", "("}, {">", ")"}, {"|", "-"},  {"=", "-"}, {"\r\n", " "},
  };
  // The repair has to come first: it can produce a double quote, which the table below then turns
  // into a blank.
  std::string result = RepairMojibake(text);
  // "\r\n" is replaced only as a pair, and a text of nothing but "?" ends up empty.
  for (const auto& pair : kPairs) ReplaceAll(result, pair[0], pair[1]);
  return result;
}

}  // namespace vvd
