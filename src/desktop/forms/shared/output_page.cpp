/*
 * Turns the page record into field checks, an output location, enabling flags and a placeholder
 * note, keeping no state between calls. A run goes through BuildOutputLocation, which checks the
 * fields, settles the location kind, picks the folder, initialises the location and then adds the
 * file time. LocationTypeOf serves both the check and the build, so the folder text that is judged
 * is the one that gets used.
 */
#include "desktop/forms/shared/output_page.h"

#include <cstddef>
#include <string_view>

#include "base/errors.h"
#include "fileset/tracefile_entry.h"

namespace vvd::desktop {

namespace {

// The input file's folder with its trailing "/"; empty for a bare name.
std::string FolderOf(const std::string& path) {
  // The slash stays in the result: "/a/b.pcap" gives "/a/" and "/b.pcap" gives "/".
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

tFileTimestampMode TimestampModeOf(int scope) {
  switch (scope) {
    case 0: return tsmOriginalFile;
    case 1: return tsmFirstFrame;
    case 2: return tsmLastFrame;
    // Scope -1, from a form without the combo or a combo with nothing chosen, ends here.
    default: return tsmNone;
  }
}

tLocationType LocationTypeOf(const tOutputPageRecord& page) {
  // SameDirectory outranks the other two flags, and the subdirectory outranks the absolute folder,
  // so a record with several flags set still has one definite kind.
  if (!page.SameDirectory && page.ToSubdirectory) return ltSubdirectory;
  if (!page.SameDirectory && page.ToAbsoluteDirectory) return ltAbsoluteDirectory;
  return ltSameDirectory;
}

}  // namespace

tFieldVerdict CheckOutputFolderText(const std::string& text) {
  // Only the first character counts: " /tmp" fails for its leading blank, and whether the folder
  // exists is not tested.
  if (!text.empty() && text.front() == '/') return tFieldVerdict::Valid();
  return tFieldVerdict::Invalid("Choose the folder for the output files: a full path such as /home/user/edited");
}

tFieldVerdict CheckOutputFilenamePattern(const std::string& text) {
  if (text.find_first_not_of(" \t") != std::string::npos) return tFieldVerdict::Valid();
  return tFieldVerdict::Invalid("Enter a name for the output files; placeholders such as <filename> may be used");
}

std::vector<tCheckedField> OutputPageCheckedFields(const tOutputPageRecord& page) {
  // The folder's enabled flag comes from the location kind, so an unfinished folder text does not
  // stop a run that writes elsewhere.
  return {
      {page.AbsoluteDirectoryControl, LocationTypeOf(page) == ltAbsoluteDirectory, page.AbsoluteDirectory,
       CheckOutputFolderText},
      {"EditOutputFilename", true, page.FilenamePattern, CheckOutputFilenamePattern},
  };
}

void CheckOutputPageForRun(const tOutputPageRecord& page) {
  if (const auto problem = FirstFieldProblem(OutputPageCheckedFields(page)))
    throw InvalidArgumentError(FieldProblemMessage(*problem));
}

tOutputlocation BuildOutputLocation(const tOutputPageRecord& page, const std::string& inputFile,
                                    DateTime inputFileTime, bool withFileTime) {
  // Checking first means an invalid page throws before any location is initialised.
  CheckOutputPageForRun(page);
  const tLocationType kind = LocationTypeOf(page);
  // The input's own folder is the starting value and stays for ltSameDirectory; at most one of the
  // next two lines replaces it.
  std::string folder = FolderOf(inputFile);
  if (kind == ltSubdirectory) folder = page.Subdirectory;
  if (kind == ltAbsoluteDirectory) folder = page.AbsoluteDirectory;
  tOutputlocation location;
  location.initialize(kind, inputFile, folder, page.FilenamePattern);
  if (withFileTime && page.SetFileDate) {
    location.TimestampMode = TimestampModeOf(page.FileTimestampScope);
    // OriginalFileTime is set for this mode alone; with the other modes inputFileTime goes unused.
    if (location.TimestampMode == tsmOriginalFile) location.OriginalFileTime = inputFileTime;
  }
  return location;
}

tOutputlocation BuildOutputLocation(const tOutputPageRecord& page, const tTracefileEntry& input, bool withFileTime) {
  return BuildOutputLocation(page, input.FullName(), input.FileDate(), withFileTime);
}

tOutputPageEnabling OutputPageEnabling(const tOutputPageRecord& page, bool subdirectoryRadioEnabled,
                                       bool absoluteRadioEnabled, tSelectFolderButtonRule buttonRule) {
  tOutputPageEnabling enabling;
  enabling.Subdirectory = subdirectoryRadioEnabled && page.ToSubdirectory;
  enabling.AbsoluteDirectory = absoluteRadioEnabled && page.ToAbsoluteDirectory;
  enabling.SelectFolderButton =
      buttonRule == tSelectFolderButtonRule::AlwaysEnabled ? true : enabling.AbsoluteDirectory;
  enabling.FileTimestampScope = page.SetFileDate;
  return enabling;
}

std::string OutputPlaceholderHint(bool withSectionId) {
  struct Line {
    std::string_view placeholder;
    std::string_view meaning;
  };
  const Line lines[] = {
      {"<taskname>", "Add the name of the task to the filename"},
      {"<tasknumber>", "Add the number of the task to the filename"},
      {"<date>", "Insert current date"},
      {"<datetime>", "Insert current date and time"},
      {"<sectionid>", "Insert current section number"},
      {"<filename>", "Insert original filename, without extension"},
      {"<count>", "Insert counter, starting at 1"},
  };
  // The width is taken over all the lines, even a skipped "<sectionid>". The longest,
  // "<tasknumber>", has 12 characters, so "<date>" gets 12 + 2 - 6 = 8 blanks and each meaning
  // starts after 14.
  std::size_t width = 0;
  for (const Line& line : lines) width = line.placeholder.size() > width ? line.placeholder.size() : width;
  std::string text = "All input fields will accept the following placeholders:";
  for (const Line& line : lines) {
    if (!withSectionId && line.placeholder == "<sectionid>") continue;
    // The break goes before each line, so none follows the last.
    text += '\n';
    text += line.placeholder;
    text.append(width + 2 - line.placeholder.size(), ' ');
    text += line.meaning;
  }
  return text;
}

}  // namespace vvd::desktop
