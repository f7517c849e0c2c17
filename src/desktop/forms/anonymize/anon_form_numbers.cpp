/*
 * Parses the typed texts of the form's number fields strictly. Both public functions go through
 * WholeNumber and differ in what they make of a text it rejects.
 */
#include "desktop/forms/anonymize/anon_form_numbers.h"

#include <charconv>
#include <cstdint>

#include "anonymization/anonymize_parameters.h"

namespace vvd::desktop::anon {
namespace {

std::optional<std::uint64_t> WholeNumber(std::string_view text) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  // from_chars skips no blanks, takes no sign for an unsigned value and reports a number past 64
  // bits as an error. Since stop must reach the end, "12a" is rejected too.
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc{} || stop != end) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::size_t> VLANRemoveID(std::string_view text) {
  const std::optional<std::uint64_t> id = WholeNumber(text);
  if (!id || *id >= kVLANRemoveListSize) return std::nullopt;
  return static_cast<std::size_t>(*id);
}

std::string MPLSLabelTextAfterEditing(std::string_view text) {
  const std::optional<std::uint64_t> value = WholeNumber(text);
  if (!value || *value < 32) return "32";
  return std::string(text);
}

}  // namespace vvd::desktop::anon
