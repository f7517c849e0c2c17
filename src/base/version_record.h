#pragma once
// The update server's version record read from its reply, and version texts read as numbers.
// The reply comes from the network: every part is checked, nothing is trusted.
//
//   const tVersionStruct record = ReadVersionReply(body);   // vsOkay or vsFormatError
//   if (ReadVersionNumbers(record.version) > ReadVersionNumbers(current)) offer(record);
#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/base_records.h"

namespace vvd {

// A version text "major.minor.release build n" read as its four numbers; none for any other
// text. Versions are compared as numbers: 1.10.0 build 1 is newer than 1.9.0 build 9.
struct tVersionNumbers {
  std::array<std::uint32_t, 4> parts{};
  friend constexpr auto operator<=>(const tVersionNumbers&, const tVersionNumbers&) = default;
};
std::optional<tVersionNumbers> ReadVersionNumbers(std::string_view text);

// The body of a version document: the "version", "changelog" and "builddate" elements. The
// change log loses one leading CR LF; the build date is DD.MM.YYYY (separators not checked);
// one that is no valid date makes the record vsFormatError.
tVersionStruct ReadVersionReply(std::string_view body);

}  // namespace vvd
