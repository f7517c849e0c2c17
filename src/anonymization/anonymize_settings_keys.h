#pragma once
// The keys of the anonymisation settings text file: one entry per key, in the order the file
// lists them, each with its section, the comment that documents it, and how its value is
// written from and read into a tAnonymizeParameters record. The writer and the reader of the
// file both walk this one table, so they cannot disagree on a key.
//
// Adding a key: one entry in the table (anonymize_settings_keys.cpp) in its section; its
// writer must produce only what its reader takes back (the file writer checks this by reading
// its own text again).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "anonymization/anonymize_parameters.h"

namespace vvd {

// Why a value was refused; the reader turns it into its message.
enum class tSettingsRefusal : std::uint8_t {
  srAccepted,
  srInvalidValue,
  srInvalidLocationType,   // TargetLocation
  srInvalidTimestampType,  // TargetTimestamp
};
using enum tSettingsRefusal;

struct tSettingsKey {
  std::string_view Section;  // title of the section the key belongs to
  std::string_view Name;     // as written; read without regard to letter case
  std::string_view Help;     // comment lines (without "# "), separated by "\n"
  // The value text for the record; nullopt when the value has no word, so that the line keeps
  // its placeholder "<Name>".
  std::optional<std::string> (*Write)(const tAnonymizeParameters&);
  // Sets the fields the value names. A refused value leaves the record as it was, except that
  // a list keeps the items before the refused one.
  tSettingsRefusal (*Read)(std::string_view value, tAnonymizeParameters&);
};

// Every key, grouped by section, sections in file order.
std::span<const tSettingsKey> SettingsKeys() noexcept;

// The entry whose name equals key without regard to letter case (ASCII); nullptr for none.
const tSettingsKey* FindSettingsKey(std::string_view key) noexcept;

// The value of a settings line, as the reader sees it: trimmed; a "#" starts a trailing comment
// that is cut off (and the rest trimmed again) unless a double quote follows it somewhere in
// the value.
std::string_view SettingsValueOf(std::string_view rest) noexcept;

}  // namespace vvd
