/*
 * Turns the two kinds of text in a version reply into checked values. One path splits a dotted
 * version with its build number into four integers that can be compared. The other pulls the
 * tagged elements out of a reply body and builds a date from fixed character positions. Both pass
 * their digits through the same strict number reader, so one bad piece gives an empty result or a
 * format error.
 */
#include "base/version_record.h"

#include <charconv>
#include <string>

#include "base/date_time.h"
#include "base/general_helpers.h"

namespace vvd {
namespace {

// Reads the whole text as a number; none for anything else (signs, blanks, overflow).
template <typename Number>
std::optional<Number> WholeNumber(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it can't use and still reports success, so "12a" is
  // rejected only because end falls short of the text's end.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<tVersionNumbers> ReadVersionNumbers(std::string_view text) {
  text = TrimText(text);
  constexpr std::string_view kBuild = " build ";
  const std::size_t build = text.find(kBuild);
  if (build == std::string_view::npos) return std::nullopt;
  tVersionNumbers numbers;
  std::string_view dotted = text.substr(0, build);
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t dot = i < 2 ? dotted.find('.') : dotted.size();
    if (dot == std::string_view::npos) return std::nullopt;
    const auto part = WholeNumber<std::uint32_t>(dotted.substr(0, dot));
    if (!part) return std::nullopt;
    numbers.parts[i] = *part;
    dotted.remove_prefix(i < 2 ? dot + 1 : dot);
  }
  const auto buildNumber = WholeNumber<std::uint32_t>(text.substr(build + kBuild.size()));
  if (!buildNumber) return std::nullopt;
  numbers.parts[3] = *buildNumber;
  return numbers;
}

tVersionStruct ReadVersionReply(std::string_view body) {
  tVersionStruct record;
  record.version = GetTagValue(body, "version");
  record.changelog = GetTagValue(body, "changelog");
  if (record.changelog.starts_with("\r\n")) record.changelog.erase(0, 2);
  const std::string date = GetTagValue(body, "builddate");
  CivilTime civil;
  const auto day = date.size() >= 10 ? WholeNumber<int>(std::string_view(date).substr(0, 2)) : std::nullopt;
  const auto month = date.size() >= 10 ? WholeNumber<int>(std::string_view(date).substr(3, 2)) : std::nullopt;
  const auto year = date.size() >= 10 ? WholeNumber<int>(std::string_view(date).substr(6, 4)) : std::nullopt;
  if (day && month && year) {
    civil.day = *day;
    civil.month = *month;
    civil.year = *year;
  }
  // Checked before MakeDateTime, so no date is made from an impossible day. Version and change log
  // stay filled in.
  if (!day || !month || !year || !IsValidCivil(civil)) {
    record.status = vsFormatError;
    return record;
  }
  record.builddate = MakeDateTime(civil);
  return record;
}

}  // namespace vvd
