#include "desktop/forms/shared/output_page.h"

#include <cstddef>
#include <string_view>

#include "fileset/tracefile_entry.h"

namespace vvd::desktop {

namespace {

// The input file's folder with its trailing "/"; empty for a bare name.
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

tFileTimestampMode TimestampModeOf(int scope) {
  switch (scope) {
    case 0: return tsmOriginalFile;
    case 1: return tsmFirstFrame;
    case 2: return tsmLastFrame;
    default: return tsmNone;
  }
}

}  // namespace

tOutputlocation BuildOutputLocation(const tOutputPageRecord& page, const std::string& inputFile,
                                    DateTime inputFileTime, bool withFileTime) {
  tLocationType kind = ltSameDirectory;
  std::string folder = FolderOf(inputFile);
  if (!page.SameDirectory && page.ToSubdirectory) {
    kind = ltSubdirectory;
    folder = page.Subdirectory;
  } else if (!page.SameDirectory && page.ToAbsoluteDirectory) {
    kind = ltAbsoluteDirectory;
    folder = page.AbsoluteDirectory;
  }
  tOutputlocation location;
  location.initialize(kind, inputFile, folder, page.FilenamePattern);
  if (withFileTime && page.SetFileDate) {
    location.TimestampMode = TimestampModeOf(page.FileTimestampScope);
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
  std::size_t width = 0;
  for (const Line& line : lines) width = line.placeholder.size() > width ? line.placeholder.size() : width;
  std::string text = "All input fields will accept the following placeholders:";
  for (const Line& line : lines) {
    if (!withSectionId && line.placeholder == "<sectionid>") continue;
    text += '\n';
    text += line.placeholder;
    text.append(width + 2 - line.placeholder.size(), ' ');
    text += line.meaning;
  }
  return text;
}

}  // namespace vvd::desktop
