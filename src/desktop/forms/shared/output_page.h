#pragma once
// The Output page of the anonymisation, edit and separation forms as a plain record, and the
// output location a task run builds from it for one input file. Runners call
// BuildOutputLocation with the record their form gives; nothing here reads controls.
//
//   tOutputlocation location = BuildOutputLocation(form.OutputPage(), entry, true);
//   tTaskProcessorEdit task(&entry, location, parameters);
//
// Also the page's enabling rules and its note listing the file-name placeholders.
#include <string>
#include <vector>

#include "base/output_location.h"
#include "desktop/forms/shared/field_validity.h"

namespace vvd {
class tTracefileEntry;
}

namespace vvd::desktop {

// The controls of the page: RadioButtonFileOutputSameDirectory, ...ToSubdirectory,
// ...ToAbsoluteDirectory; the subfolder and folder edits; EditOutputFilename;
// CheckBoxSetFileDateTo and ComboBoxSetFileTimestampScope (not on the separation form).
struct tOutputPageRecord {
  bool SameDirectory = true;
  bool ToSubdirectory = false;
  bool ToAbsoluteDirectory = false;
  std::string Subdirectory;
  std::string AbsoluteDirectory;
  std::string FilenamePattern;
  bool SetFileDate = false;
  // 0 "original file timestamp", 1 "first frame time", 2 "last frame time"; -1 none chosen.
  int FileTimestampScope = 0;
  // The name of the folder edit, for messages (the anonymisation form's is
  // LabeledEditOutputToDirectory).
  std::string AbsoluteDirectoryControl = "LabeledEditOutputToAbsoluteDirectory";
};

// The combo's items, in order.
inline constexpr const char* kFileTimestampScopeItems[] = {"original file timestamp", "first frame time",
                                                          "last frame time"};

// The checks of the page's texts. The folder of "put in the following directory" must be a full
// path: an empty or relative one would put the files wherever the program happens to run. The
// file-name pattern must hold more than blanks: an empty one names every output ".pcapng".
tFieldVerdict CheckOutputFolderText(const std::string& text);
tFieldVerdict CheckOutputFilenamePattern(const std::string& text);
// The page's checked fields as a run meets them: the folder counts while its radio button is the
// one that decides the location, the pattern always.
std::vector<tCheckedField> OutputPageCheckedFields(const tOutputPageRecord& page);
// Throws InvalidArgumentError (FieldProblemMessage, naming the control) when a field of
// OutputPageCheckedFields is invalid: a run checks the page once, before its first file.
void CheckOutputPageForRun(const tOutputPageRecord& page);

// The output location of one input file: the kind by the checked radio button (the same folder
// when none is checked), initialised with the input's full name, the folder (the input's own
// folder, the subfolder text or the folder text) and the pattern. The file time only
// withFileTime (anonymisation and edit; separation passes false) and the box checked: combo 0
// tsmOriginalFile with the entry's FileDate, 1 tsmFirstFrame, 2 tsmLastFrame; otherwise tsmNone.
// Throws as CheckOutputPageForRun does: such a task writes nothing.
tOutputlocation BuildOutputLocation(const tOutputPageRecord& page, const tTracefileEntry& input, bool withFileTime);
// The same from the input's full name and file time (what the entry gives).
tOutputlocation BuildOutputLocation(const tOutputPageRecord& page, const std::string& inputFile,
                                    DateTime inputFileTime, bool withFileTime);

// Which controls of the page are enabled, from the record and the radio buttons' own enabled
// flags: each folder edit while its radio button is enabled and checked, the time combo while
// the box is checked, and "..." as the form's rule says.
enum class tSelectFolderButtonRule {
  FollowsFolderEdit,  // the edit and anonymisation forms
  AlwaysEnabled,      // the separation form
};
struct tOutputPageEnabling {
  bool Subdirectory = false;
  bool AbsoluteDirectory = false;
  bool SelectFolderButton = false;
  bool FileTimestampScope = false;
};
tOutputPageEnabling OutputPageEnabling(const tOutputPageRecord& page, bool subdirectoryRadioEnabled,
                                       bool absoluteRadioEnabled, tSelectFolderButtonRule buttonRule);

// The note beside the page: "All input fields will accept the following placeholders:", then
// one line per placeholder, padded with blanks so that the explanations line up in a
// fixed-width font; withSectionId adds "<sectionid>" after "<datetime>". Lines end with "\n"
// (none after the last).
std::string OutputPlaceholderHint(bool withSectionId);

}  // namespace vvd::desktop
