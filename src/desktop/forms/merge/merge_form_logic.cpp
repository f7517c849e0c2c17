#include "desktop/forms/merge/merge_form_logic.h"

#include <filesystem>
#include <system_error>

#include "base/errors.h"
#include "desktop/forms/shared/field_validity.h"

namespace vvd::desktop {

namespace fs = std::filesystem;

bool SameLinkTypeEverywhere(const std::vector<std::uint32_t>& linkTypes) {
  bool seen = false;
  std::uint32_t first = 0;
  for (const std::uint32_t linkType : linkTypes) {
    if (!seen) {
      seen = true;
      first = linkType;
    } else if (linkType != first) {
      return false;
    }
  }
  return true;
}

std::vector<std::uint32_t> InterfaceLinkTypes(const tTracefileList& files) {
  std::vector<std::uint32_t> linkTypes;
  for (std::int32_t f = 1; f <= files.Count(); ++f) {
    tTracefileEntry& entry = files.getFile(f);
    // The interfaces are read with the first frame's time, as the mapper reads them.
    if (entry.CaptureInterfaces().Count() == 0) entry.FirstFrameTimestamp();
    const tCaptureInterfaceList& interfaces = entry.CaptureInterfaces();
    for (std::int32_t i = 0; i < interfaces.Count(); ++i) linkTypes.push_back(interfaces.Items(i)->LinkType);
  }
  return linkTypes;
}

std::int32_t AutoMappingTargetCount(const tTracefileList& files, tInterfaceMapMode mode) {
  std::vector<const tCaptureInterface*> distinct;
  std::int32_t interfaces = 0;
  for (std::int32_t f = 1; f <= files.Count(); ++f) {
    const tCaptureInterfaceList& list = files.getFile(f).CaptureInterfaces();
    interfaces += list.Count();
    if (mode != immMerge) continue;
    for (std::int32_t i = 0; i < list.Count(); ++i) {
      const tCaptureInterface& input = *list.Items(i);
      bool known = false;
      for (const tCaptureInterface* seen : distinct) known = known || seen->MatchesInterface(input);
      if (!known) distinct.push_back(&input);
    }
  }
  switch (mode) {
    case immDistinctIFace: return interfaces;
    case immSingleIFace: return interfaces > 0 ? 1 : 0;
    case immMerge: break;
  }
  return static_cast<std::int32_t>(distinct.size());
}

tInterfaceMapMode EffectiveInterfaceMode(tInterfaceMapMode chosen, bool singleAllowed) {
  if (chosen == immSingleIFace && !singleAllowed) return immMerge;
  return chosen;
}

tMergeParameters BuildMergeParameters(const tMergeFormValues& values, tInterfaceMapper* mapper,
                                      const tFilterSet* filters) {
  tMergeParameters parameters;
  parameters.MergeMode = values.Concatenate ? mmConcatenate : mmMergeByTimestamp;
  parameters.AddSourceFilePacketComment = values.Concatenate && values.AnnotateSourceFilename;
  parameters.MergeTargetFilename = values.OutputFilename;
  parameters.InterfaceMapper = mapper;
  parameters.FilterFrames = values.FilterEnabled;
  parameters.FilterSet = filters;
  parameters.AdjustFileTimestamp = values.SetFileDate;
  switch (values.TimestampScope) {
    case 0: parameters.AdjustTimestampMode = tsmOriginalFile; break;
    case 2: parameters.AdjustTimestampMode = tsmLastFrame; break;
    case kSpecificDateScope: parameters.AdjustTimestampMode = tsmSpecificDate; break;
    default: parameters.AdjustTimestampMode = tsmFirstFrame; break;
  }
  parameters.ManualTimestamp = values.TimestampScope == kSpecificDateScope ? values.SpecificDate : DateTime{};
  if (!values.SetFileComment)
    parameters.AddSHBComment = mscNone;
  else
    parameters.AddSHBComment = values.FileCommentSetting == 1 ? mscFileCount : mscListFiles;
  return parameters;
}

tMergeEnabling MergeEnabling(const tMergeEnablingInput& input) {
  tMergeEnabling enabling;
  enabling.AnnotateBox = input.Concatenate;
  enabling.DatePickerVisible = input.TimestampScope == kSpecificDateScope;
  enabling.DatePickerEnabled = enabling.DatePickerVisible && input.ScopeListEnabled;
  enabling.FilterGroup = input.FilterEnabled;
  enabling.EditFilter = enabling.FilterGroup && input.SelectedFilterRows == 1;
  enabling.RemoveFilter = enabling.FilterGroup && input.SelectedFilterRows >= 1;
  enabling.OutOfOrderWarning = !input.Concatenate && input.AnyFileOutOfOrder;
  return enabling;
}

std::string MergeHintText(bool concatenate, tInterfaceMapMode mode) {
  std::string text = concatenate ? "In concatenation mode, files will be concatenated in the order as found in the file "
                                   "list, which is based on the timestamp of the first frame of each file."
                                 : "In merge mode, files will be merge on per-packet timestamp base.";
  text += "\n\n";
  switch (mode) {
    case immMerge:
      text += "All interfaces found in all files are compared to each other by interface name, linklayer type and "
              "timestamp resolution, and merged into a deduplicated set of interfaces";
      break;
    case immDistinctIFace:
      text += "Each source interface will be mapped to a single new interface of it's own, resulting in a file that has "
              "as many different interfaces as the sum of all interfaces in all files.";
      break;
    case immSingleIFace:
      text += "Each source interface will be mapped to the same single new interface, basically creating a file with "
              "only one interface that all packets are linked to.";
      break;
  }
  return text;
}

std::string FilterActionHintText(bool filterEnabled, bool whole) {
  if (filterEnabled)
    return whole ? "Frames will be filtered before writing merged frames to disk. So if any filters are defined in the "
                   "list below only frames matching at least one filter will be written to the output file"
                 : "Frames will be filtered before writing merged frames to disk.";
  return whole ? "No filtering will be performed when writing merged frames to disk. All frames found in all files in "
                 "the merge set will be written to the output file."
               : "No filtering will be performed when writing merged frames to disk.";
}

tOutputNameVerdict JudgeMergeOutputName(const std::string& text) {
  tOutputNameVerdict verdict;
  const fs::path path(text);
  std::error_code error;
  if (!path.has_parent_path() || !fs::is_directory(path.parent_path(), error)) {
    verdict.Reason = "the folder of the output file does not exist";
    return verdict;
  }
  if (!path.has_filename()) {
    verdict.Reason = "the output file has no name";
    return verdict;
  }
  if (fs::is_directory(path, error)) {
    verdict.Reason = "the output file's name is that of a folder";
    return verdict;
  }
  verdict.Valid = true;
  verdict.FileExists = fs::exists(path, error);
  return verdict;
}

std::string DefaultMergeOutputName(const tTracefileList& files) {
  if (files.Count() == 0) return {};
  return (fs::path(files.getFile(1).FullName()).parent_path() / "MergedFile.pcapng").string();
}

std::string MergeRunOutputName(const std::string& taskName, const tTracefileList* files) {
  if (!taskName.empty()) return taskName;
  std::string proposed = files != nullptr ? DefaultMergeOutputName(*files) : std::string();
  if (proposed.empty())
    throw InvalidArgumentError(FieldProblemMessage({"EditOutputFilename", "no output file name is set"}));
  return proposed;
}

std::string ChosenMergeOutputName(const std::string& chosen) {
  if (chosen.empty() || fs::path(chosen).has_extension()) return chosen;
  return chosen + ".pcapng";
}

}  // namespace vvd::desktop
