/*
 * Edits the description file of a folder as a list of text lines. SetFileDescription loads the
 * lines if the file exists, runs ParseDescriptionLine on each to find entries for the same name,
 * drops those, appends one freshly built line and saves the whole list. The parser undoes what the
 * writer does to a text: escaped line breaks become real ones and the end mark and what follows it
 * are cut off.
 */
#include "base/file_descriptions.h"

#include "base/file_names.h"
#include "base/general_helpers.h"
#include "base/text_lines_file.h"
#include "platform/file_info.h"

namespace vvd {

namespace {
constexpr char kEndOfDescription = '\x04';

// Folds only a-z, byte by byte, so other letters, such as accented ones in UTF-8, must match
// exactly.
bool SameNameIgnoringCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// The search resumes behind each match in the source text, so inserted text is never searched
// again. An empty from would match without advancing and loop forever.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t found = text.find(from); found != std::string_view::npos; found = text.find(from, start)) {
    out.append(text.substr(start, found - start));
    out.append(to);
    start = found + from.size();
  }
  out.append(text.substr(start));
  return out;
}

// Every line break (CR LF, LF alone or CR alone) as backslash-"n": a raw break would split the
// line and leave a broken entry behind.
std::string EscapeLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      // Skips the LF of a CR LF pair, which would otherwise give a second backslash-"n".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\\n";
    } else if (text[i] == '\n') {
      out += "\\n";
    } else {
      out += text[i];
    }
  }
  return out;
}
}  // namespace

tDescriptionEntry ParseDescriptionLine(std::string_view Line) {
  tDescriptionEntry entry;
  const std::size_t firstQuote = Line.find('"');
  if (firstQuote != std::string_view::npos) {
    const std::size_t secondQuote = Line.find('"', firstQuote + 1);
    if (secondQuote == std::string_view::npos) {
      // Without a closing quote the rest of the line is the name and the description stays empty.
      entry.Filename = std::string(Line.substr(firstQuote + 1));
    } else {
      entry.Filename = std::string(Line.substr(firstQuote + 1, secondQuote - firstQuote - 1));
      std::string_view rest = Line.substr(secondQuote + 1);
      const std::size_t thirdQuote = rest.find('"');
      if (thirdQuote != std::string_view::npos) rest = rest.substr(0, thirdQuote);
      entry.Description = std::string(TrimText(rest));
    }
  } else {
    const std::size_t blank = Line.find(' ');
    // Without a blank, npos as the length takes the whole line.
    entry.Filename = std::string(Line.substr(0, blank));
    if (blank != std::string_view::npos) entry.Description = std::string(Line.substr(blank + 1));
  }
  if (!entry.Description.empty()) {
    entry.Description = ReplaceAll(entry.Description, "\\n", "\r\n");
    // Cutting here also removes the character that SetFileDescription writes after the end mark.
    const std::size_t end = entry.Description.find(kEndOfDescription);
    if (end != std::string::npos) entry.Description.resize(end);
  }
  return entry;
}

void SetFileDescription(const std::string& FileName, std::string_view Description) {
  const std::string_view folder = FolderPart(FileName);
  const std::string_view name = FileNamePart(FileName);
  const std::string descriptionFile = std::string(folder) + std::string(kDescriptionFileName);

  tTextLinesFile file;
  if (platform::FileExists(descriptionFile)) file = LoadTextLines(descriptionFile);
  // Comparing parsed names catches quoted and unquoted entries alike, and duplicates go together.
  std::erase_if(file.Lines, [&](const std::string& line) {
    return SameNameIgnoringCase(ParseDescriptionLine(line).Filename, name);
  });
  std::string line = "\"" + std::string(name) + "\" " + EscapeLineBreaks(Description);
  line += kEndOfDescription;
  line += LatinCapitalACircumflex(file.Encoding);
  file.Lines.push_back(std::move(line));
  SaveTextLines(descriptionFile, file);
  // File managers here show names with a leading dot as hidden; the description file keeps
  // its well-known name, so it is not hidden.
}

}  // namespace vvd
