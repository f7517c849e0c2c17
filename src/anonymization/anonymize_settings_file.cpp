/*
 * Converts a configuration to and from its text form, driven in both directions by the table that
 * SettingsKeys returns: each entry writes its own value as a word and reads it back into the
 * record. Composing ends by parsing the finished text, so the reader's rules also decide what may
 * be written. Saving composes the full text before it touches the disk, and loading reads a
 * bounded number of bytes and hands them to the same parser. The parser reports errors as results,
 * while composing and saving throw.
 */
#include "anonymization/anonymize_settings_file.h"

#include <algorithm>
#include <cerrno>
#include <span>
#include <vector>

#include "anonymization/anonymize_settings_keys.h"
#include "base/errors.h"
#include "base/general_helpers.h"
#include "base/text_lines_file.h"
#include "platform/file_info.h"
#include "platform/file_replace.h"
#include "platform/read_only_file.h"

namespace vvd {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
// The reader skips these lines as comments, so neither the revision nor the timestamp is checked
// on loading.
constexpr std::string_view kHeader[] = {"# Corvane task configuration file", "#", "# Revision 1.0",
                                        "# Timestamp 20180411", "# "};
// Written even when comments are stripped. The reader checks the task type wherever such a line
// occurs but does not demand one.
constexpr std::string_view kTaskTypeLine = "TaskType AnonTask";
constexpr std::size_t kRuleWidth = 78;
// Keys longer than this are shown shortened in messages (a binary file makes long ones).
constexpr std::int64_t kShownKeyLength = 64;

// "# ------- Title -------", the title centred.
std::string SectionRule(std::string_view title) {
  // The 4 covers the leading "# " and the two blanks around the title. "Output settings" has 15
  // characters, so 78 - 15 - 4 gives 59 dashes, 29 before and 30 after. The comparison comes first
  // because the subtraction is unsigned and would wrap for long titles; from 74 characters on, one
  // dash stands on each side and the line exceeds the width.
  const std::size_t dashes = kRuleWidth > title.size() + 4 ? kRuleWidth - title.size() - 4 : 2;
  std::string line = "# ";
  line.append(dashes / 2, '-');
  line += ' ';
  line += title;
  line += ' ';
  line.append(dashes - dashes / 2, '-');
  return line;
}

void AppendLine(std::string& out, std::string_view line) {
  out += line;
  out += kLineEnd;
}

// Puts "# " before every line of the help text so that the reader skips it. A line break at the
// very end adds no extra line, and an empty help text leaves just the default.
void AppendHelp(std::string& out, std::string_view help, std::string_view defaultValue) {
  while (!help.empty()) {
    const std::size_t end = help.find('\n');
    out += "# ";
    AppendLine(out, help.substr(0, end));
    help = end == std::string_view::npos ? std::string_view() : help.substr(end + 1);
  }
  out += "# Default: ";
  AppendLine(out, defaultValue.empty() ? std::string_view("(empty)") : defaultValue);
}

// The value as written: the word, or the placeholder "<Key>" for a value without one.
std::string WrittenValue(const tSettingsKey& key, const tAnonymizeParameters& parameters) {
  if (std::optional<std::string> value = key.Write(parameters)) return std::move(*value);
  return "<" + std::string(key.Name) + ">";
}

[[noreturn]] void ThrowUnwritable(std::string_view key) {
  throw InvalidArgumentError("Error: the value of " + std::string(key) +
                             " cannot be written to a settings file (tAnonymizeParameters.SaveToConfigFile)");
}

std::string LinePrefix(std::int64_t line) { return "Error in task config file in line " + std::to_string(line); }

tSettingsFileResult Failure(std::string text, std::int64_t line = 0, std::string_view key = {}) {
  return {false, std::move(text), line, std::string(key)};
}

std::string_view RefusalText(tSettingsRefusal refusal) {
  switch (refusal) {
    case srInvalidLocationType: return ": invalid location type";
    case srInvalidTimestampType: return ": invalid timestamp type";
    default: return ": invalid value";
  }
}

bool IsKeyBlank(char c) noexcept { return c == ' ' || c == '\t'; }

}  // namespace

std::string ComposeAnonymizeSettings(const tAnonymizeParameters& parameters, bool stripComments) {
  const tAnonymizeParameters defaults;
  std::string out;
  if (!stripComments)
    for (const std::string_view line : kHeader) AppendLine(out, line);
  AppendLine(out, kTaskTypeLine);
  std::string_view section;
  for (const tSettingsKey& key : SettingsKeys()) {
    const std::string value = WrittenValue(key, parameters);
    // A value must come back as it went: on one line, not trimmed, not cut at a "#".
    if (value.find_first_of("\r\n") != std::string::npos || SettingsValueOf(value) != value)
      ThrowUnwritable(key.Name);
    if (!stripComments) {
      // The title is written whenever the section changes from one key to the next, so keys of one
      // section must be adjacent in the table or its title appears more than once.
      if (key.Section != section) {
        section = key.Section;
        AppendLine(out, "");
        AppendLine(out, SectionRule(section));
      }
      AppendLine(out, "");
      AppendHelp(out, key.Help, WrittenValue(key, defaults));
    }
    out += key.Name;
    out += ' ';
    AppendLine(out, value);
  }
  // Whatever the reader would refuse (a list item, a number out of range, a value without a
  // word) is refused here, before a file is written.
  tAnonymizeParameters check = parameters;
  // The parser resets the copy through initialize(), so the caller's record stays untouched. Only
  // the success of the reading matters here; the values read are not compared with the originals.
  const tSettingsFileResult readBack = ParseAnonymizeSettings(out, check);
  if (!readBack.Success) {
    // Some refusals carry no key, for example a NUL byte in a value, which passes the line break
    // test above, or a text over the size limit. They are reported with the reader's message
    // instead.
    if (!readBack.Key.empty()) ThrowUnwritable(readBack.Key);
    throw InvalidArgumentError("Error: the settings cannot be written to a settings file: " + readBack.Text +
                               " (tAnonymizeParameters.SaveToConfigFile)");
  }
  return out;
}

tSettingsFileResult ParseAnonymizeSettings(std::string_view bytes, tAnonymizeParameters& parameters) {
  // Comes before any check, so even input refused for its size leaves the defaults behind, apart
  // from the two automatic modes that initialize() keeps.
  parameters.initialize();
  if (bytes.size() > kMaxSettingsFileBytes)
    return Failure("Error in task config file: the file is larger than " +
                   ThousandsText(static_cast<std::int64_t>(kMaxSettingsFileBytes)) + " bytes");
  const tTextLinesFile file = ParseTextLines(bytes);
  for (std::size_t index = 0; index < file.Lines.size(); ++index) {
    const std::int64_t lineNumber = static_cast<std::int64_t>(index) + 1;
    const std::string& line = file.Lines[index];
    if (line.find('\0') != std::string::npos) return Failure(LinePrefix(lineNumber) + ": not a text line", lineNumber);
    const std::string_view text = TrimText(line);
    if (text.empty() || text.front() == '#') continue;

    // For "TargetLocation SamePath" the scan stops at 14, which splits the key from " SamePath";
    // SettingsValueOf drops the blank. A key with nothing after it gets an empty value, and its
    // entry decides whether that is acceptable.
    std::size_t blank = 0;
    while (blank < text.size() && !IsKeyBlank(text[blank])) ++blank;
    const std::string_view key = text.substr(0, blank);
    const std::string_view value = SettingsValueOf(text.substr(blank));

    // The length test spares building a lower-case copy of every other key. The line is handled
    // before the table lookup because it sets no field of the record.
    if (key.size() == 8 && LowerCaseAscii(key) == "tasktype") {
      if (LowerCaseAscii(value) != "anontask") return Failure("Invalid Task File", lineNumber, key);
      continue;
    }
    const tSettingsKey* entry = FindSettingsKey(key);
    if (entry == nullptr)
      return Failure(LinePrefix(lineNumber) + ": unknown parameter \"" +
                         LowerCaseAscii(ShortenWithEllipsis(key, kShownKeyLength)) + "\"",
                     lineNumber, ShortenWithEllipsis(key, kShownKeyLength));
    // Writes straight into the caller's record, so values from earlier lines remain when a later
    // line is refused.
    const tSettingsRefusal refusal = entry->Read(value, parameters);
    if (refusal != srAccepted)
      return Failure(LinePrefix(lineNumber) + std::string(RefusalText(refusal)) + " for \"" + std::string(entry->Name) +
                         "\"",
                     lineNumber, key);
  }
  return {true, "Success", 0, {}};
}

void SaveAnonymizeSettingsFile(const std::string& fileName, const tAnonymizeParameters& parameters,
                               bool stripComments, bool replaceExisting) {
  static constexpr std::string_view kRoutine = " (tAnonymizeParameters.SaveToConfigFile)";
  // Composed first, so a value that cannot be written throws before the file system is involved.
  const std::string text = ComposeAnonymizeSettings(parameters, stripComments);
  // The write refuses a file that exists (or appeared meanwhile) unless it may be replaced.
  const int error = platform::WriteFileThroughTemporary(fileName, text, replaceExisting);
  if (error == EEXIST && !replaceExisting)
    throw IOError("Error: the file exists already: \"" + fileName + "\"" + std::string(kRoutine));
  if (error != 0)
    throw IOError("Error: Cannot write file \"" + fileName + "\": " + platform::ErrorText(error) + std::string(kRoutine));
}

tSettingsFileResult LoadAnonymizeSettingsFile(const std::string& fileName, tAnonymizeParameters& parameters) {
  platform::ReadOnlyFile file;
  switch (file.open(fileName)) {
    case platform::ReadOnlyFile::OpenResult::NotFound:
      return Failure("File does not exist (tAnonymizeParameters.LoadFromConfigFile)");
    // An empty file is a valid one: it yields success with the defaults.
    case platform::ReadOnlyFile::OpenResult::Empty: return ParseAnonymizeSettings({}, parameters);
    case platform::ReadOnlyFile::OpenResult::OpenFailed:
      return Failure("Error: Cannot read file \"" + fileName + "\": " + file.errorText() +
                     " (tAnonymizeParameters.LoadFromConfigFile)");
    case platform::ReadOnlyFile::OpenResult::Opened: break;
  }
  // One byte more than allowed is enough to know a file is too large, even one that grows.
  const std::uint64_t wanted = std::min<std::uint64_t>(file.size(), kMaxSettingsFileBytes) + 1;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(wanted));
  std::uint64_t have = 0;
  // A read may deliver less than requested, so reading goes on from the bytes already held until
  // the buffer is full or the file ends.
  while (have < wanted) {
    const std::int64_t read = file.readAt(have, std::span(bytes).subspan(static_cast<std::size_t>(have)));
    if (read < 0)
      return Failure("Error: Cannot read file \"" + fileName + "\": " + platform::ErrorText(errno) +
                     " (tAnonymizeParameters.LoadFromConfigFile)");
    if (read == 0) break;
    have += static_cast<std::uint64_t>(read);
  }
  // Passes the count actually read, not the buffer size: the unused tail is zero-filled and would
  // otherwise be parsed as text.
  return ParseAnonymizeSettings(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(have)), parameters);
}

// The record's own operations.

bool tAnonymizeParameters::SaveToConfigFile(const std::string& Filename, bool StripComments,
                                            bool ReplaceExisting) const {
  // Failure leaves as an exception, so the return value is never false.
  SaveAnonymizeSettingsFile(Filename, *this, StripComments, ReplaceExisting);
  return true;
}

// Only the text survives here; callers needing the line or key separately must use
// LoadAnonymizeSettingsFile.
std::string tAnonymizeParameters::LoadFromConfigFile(const std::string& Filename) {
  return LoadAnonymizeSettingsFile(Filename, *this).Text;
}

}  // namespace vvd
