#pragma once
// File comments for file managers that read "descript.ion": a text file in a folder with one
// line per described file.
//
// Line format as written here: a double quote, the file's name without folder, a double quote,
// a blank, the description with each line break written as backslash and "n", then the
// characters with codes 4 and 0xC2 (the byte C2 in a file without byte-order mark). Lines of
// other writers may give the name without quotes, ended by the first blank.
#include <cstdint>
#include <string>
#include <string_view>

namespace vvd {

inline constexpr std::string_view kDescriptionFileName = "descript.ion";

struct tDescriptionEntry {
  std::string Filename;
  std::string Description;
  std::uint8_t ID = 0;  // not set by these routines
};

// A line holding a double quote: the name between the first two, the description after the
// second up to a third (or the end), trimmed. Any other line: the name before the first blank
// (the whole line without one), the description after it. A description has each backslash-"n"
// turned into CR LF and is cut before the first character with code 4.
tDescriptionEntry ParseDescriptionLine(std::string_view Line);

// Replaces the line of FileName's file in its folder's "descript.ion" (every line whose name
// equals the file's, letter case of A-Z ignored) by a new last line with Description (line
// breaks CR LF, LF or CR written as backslash-"n"). The file keeps its encoding and its other
// lines in their order; a new file has no byte-order mark. Saved through a temporary file and
// a rename: when reading or writing fails IOError is thrown and the file stays as it was.
void SetFileDescription(const std::string& FileName, std::string_view Description);

}  // namespace vvd
