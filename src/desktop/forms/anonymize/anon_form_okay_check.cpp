/*
 * Decides from the form state and the two folder probes whether the job may start, and which paths
 * are marked red. The database check and the output check run independently, so both can report at
 * once, and "&Okay" needs both to pass.
 */
#include "desktop/forms/anonymize/anon_form_okay_check.h"

#include "platform/file_info.h"

namespace vvd::desktop::anon {

tAnonFileProbes SystemFileProbes() {
  return {[](const std::string& path) { return platform::DirectoryExists(path); },
          [](const std::string& path) { return platform::IsDirectoryWritable(path); }};
}

tAnonOkayVerdict okayCheck(const AnonFormState& state, const tAnonFileProbes& probes, std::optional<bool> fileListWritable) {
  tAnonOkayVerdict verdict;
  bool databasePasses = true;
  const tAnonControlState& force = state.at("CheckBoxForceDatabasePath");
  // A ticked box that is disabled does not count, so applyRules must have settled the Enabled
  // flags before this check.
  if (force.Enabled && force.Checked) {
    const std::string& path = state.at("EditReplacementDBPath").Text;
    databasePasses = !path.empty() && probes.DirectoryExists(path);
    verdict.DatabasePathRed = !databasePasses;
  }

  bool outputPasses = true;
  if (state.at("RadioButtonFileOutputToAbsoluteDirectory").Checked) {
    const std::string& directory = state.at("LabeledEditOutputToDirectory").Text;
    // An empty path is reported as missing without asking the probe, and writability is asked only
    // for a folder that exists.
    if (directory.empty() || !probes.DirectoryExists(directory)) {
      outputPasses = false;
      verdict.OutputWarning = "** Warning: target directory does not exist **";
    } else if (!probes.DirectoryWritable(directory)) {
      outputPasses = false;
      verdict.OutputWarning = "** Warning: target directory not writeable **";
    }
    verdict.OutputDirectoryRed = !outputPasses;
  } else if (fileListWritable.has_value() && !*fileListWritable) {
    outputPasses = false;
    verdict.OutputWarning = "** Warning: One or more target directories not writeable **";
  }
  verdict.OkayEnabled = databasePasses && outputPasses;
  return verdict;
}

}  // namespace vvd::desktop::anon
