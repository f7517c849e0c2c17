#pragma once
// What the merge task form decides, as plain values: whether all interfaces may go to a single
// interface, which mapping mode a task really gets, the enabling of the general and filter
// pages, the hint texts, the output name's verdict and the run's parameters.
#include <cstdint>
#include <string>
#include <vector>

#include "base/date_time.h"
#include "desktop/forms/shared/file_time_scope.h"
#include "frameprocessors/interface_mapper.h"
#include "tasks/task_processor_merge.h"

namespace vvd::desktop {

// True when every given link type is the same one (no link type at all counts as the same).
// Each link type counts, BSD loopback's 0 too: Ethernet frames on a loopback interface would
// be decoded as loopback frames.
bool SameLinkTypeEverywhere(const std::vector<std::uint32_t>& linkTypes);

// The link types of every interface of every file of the list (files not read yet are read).
std::vector<std::uint32_t> InterfaceLinkTypes(const tTracefileList& files);

// The mode a task gets: the chosen one, but "by Name" in place of a single interface that the
// files' link types do not allow (a checked radio must never be a disabled one).
tInterfaceMapMode EffectiveInterfaceMode(tInterfaceMapMode chosen, bool singleAllowed);

// The number of targets an automatic mapping of the files' interfaces makes in the mode (every
// interface taking part): one per interface, one per group of equal interfaces, or one. A mode
// whose count exceeds the target list's 256 ids cannot be mapped.
std::int32_t AutoMappingTargetCount(const tTracefileList& files, tInterfaceMapMode mode);

// The form's controls as plain values.
struct tMergeFormValues {
  bool Concatenate = true;                // "Concatenate Files", else "Merge by Frame Timestamps"
  bool AnnotateSourceFilename = true;     // CheckBoxAnnotateSourceFilename
  tInterfaceMapMode InterfaceMode = immMerge;
  bool FilterEnabled = false;             // "Filter Enabled", else "Passthrough"
  std::string OutputFilename;
  bool SetFileDate = true;                // CheckBoxSetFileDateTo
  int TimestampScope = 1;                 // ComboBoxSetFileTimestampScope index
  DateTime SpecificDate{};                // the date picker, local wall-clock time
  bool SetFileComment = true;             // CheckBoxSetFileComment
  int FileCommentSetting = 0;             // ComboBoxFileCommentSetting index
};

// The run's parameters. The mapper and the filter set are the form's own (borrowed, never
// freed by the caller). A time-ordered merge never annotates the source files.
tMergeParameters BuildMergeParameters(const tMergeFormValues& values, tInterfaceMapper* mapper,
                                      const tFilterSet* filters);

// Enabling of the general and filter pages.
struct tMergeEnablingInput {
  bool Concatenate = true;
  bool FilterEnabled = false;
  // The scope list's own enabled flag. The list starts disabled (also while "Set output file
  // timestamp to " is checked, as the box comes) and follows the box's later changes only.
  bool ScopeListEnabled = false;
  int TimestampScope = 1;
  int SelectedFilterRows = 0;
  bool AnyFileOutOfOrder = false;
};
struct tMergeEnabling {
  bool AnnotateBox = true;
  bool DatePickerVisible = false;
  bool DatePickerEnabled = false;
  bool FilterGroup = false;       // group, list and "&Add Filter"; navigation node 2 bold
  bool EditFilter = false;        // exactly one row selected
  bool RemoveFilter = false;      // at least one row selected
  bool OutOfOrderWarning = false;
};
tMergeEnabling MergeEnabling(const tMergeEnablingInput& input);

// MemoMergeHint: the merge mode's sentence, two line breaks, the interface mode's sentence.
std::string MergeHintText(bool concatenate, tInterfaceMapMode mode);
// MemoFilterActionHint: the whole text (on showing and after a mode change), or its first
// sentence (after a click on a filter radio).
std::string FilterActionHintText(bool filterEnabled, bool whole);

// The output name: valid when its folder exists and its file part is neither empty nor an
// existing folder (a name without a folder is never valid); FileExists when that file exists
// (it is replaced once the merge is complete).
struct tOutputNameVerdict {
  bool Valid = false;
  bool FileExists = false;
  std::string Reason;  // why not valid
};
tOutputNameVerdict JudgeMergeOutputName(const std::string& text);

// The name an empty output edit gets: file 1's folder with "MergedFile.pcapng"; empty
// without files.
std::string DefaultMergeOutputName(const tTracefileList& files);
// The output file of a run: the task's name, or, when the task keeps none (a task saved from a
// form never shown, as the factory task is), the name showing the form proposes. Throws
// InvalidArgumentError naming the setting when there is neither.
std::string MergeRunOutputName(const std::string& taskName, const tTracefileList* files);
// A name chosen in the save dialog: ".pcapng" appended only to a name without suffix.
std::string ChosenMergeOutputName(const std::string& chosen);

}  // namespace vvd::desktop
