#pragma once
// The plain text form of an anonymisation configuration: a commented file of "Key Value" lines,
// written with CR LF line ends and read with CR LF, LF or CR ends (a UTF-8 or UTF-16 byte-order
// mark is understood).
//
//   # Corvane task configuration file      (header comments, then the task type)
//   TaskType AnonTask
//   # ---------------------------- Output settings ----------------------------
//   # Where the anonymised files go. ...
//   TargetLocation SamePath
//
// Syntax of a line: empty, or "#" as its first non-blank character: a comment. Otherwise the
// key is the text before the first blank (letter case ignored) and the value the rest, trimmed;
// a "#" in the value starts a trailing comment unless a double quote follows it. List keys may
// appear on several lines, each adding its items. The keys and their values:
// anonymize_settings_keys.h.
//
// Reading starts from the defaults and stops at the first line it cannot take; the record then
// holds what was read so far. The writer writes only what the reader takes back: a value the
// file cannot carry (a line break in a text, a pattern that reads back trimmed, a list item the
// reader refuses) is refused before any file is touched.
#include <cstdint>
#include <string>
#include <string_view>

#include "anonymization/anonymize_parameters.h"

namespace vvd {

// Larger files are refused unread: settings of any size fit many times over.
inline constexpr std::uint64_t kMaxSettingsFileBytes = 16ull * 1024 * 1024;

struct tSettingsFileResult {
  bool Success = false;
  // "Success", or the first error: "Error in task config file in line 7: invalid value for
  // \"ReplacementDBWipeOnStart\"", "... unknown parameter \"key\"", "Invalid Task File", ...
  std::string Text;
  std::int64_t Line = 0;  // the line of the error (from 1, comments counted); 0 for none
  std::string Key;        // the key of that line as the file spells it
};

// The file's text. Throws InvalidArgumentError naming the key when a value cannot be written.
std::string ComposeAnonymizeSettings(const tAnonymizeParameters& parameters, bool stripComments);

// Resets parameters to the defaults (initialize) and reads the text into it.
tSettingsFileResult ParseAnonymizeSettings(std::string_view bytes, tAnonymizeParameters& parameters);

// Writes the file under a temporary name beside it and renames it into place when complete. An
// existing file is replaced only with replaceExisting; otherwise it raises IOError and stays as
// it was. Raises InvalidArgumentError (nothing written) for a value the file cannot carry, and
// IOError naming the file when writing fails.
void SaveAnonymizeSettingsFile(const std::string& fileName, const tAnonymizeParameters& parameters,
                               bool stripComments, bool replaceExisting);

// Reads a file: a missing one gives "File does not exist
// (tAnonymizeParameters.LoadFromConfigFile)", one larger than kMaxSettingsFileBytes or holding
// a NUL byte a clear error, without reading on.
tSettingsFileResult LoadAnonymizeSettingsFile(const std::string& fileName, tAnonymizeParameters& parameters);

}  // namespace vvd
