#pragma once
// The check that enables "&Okay" on the anonymisation form: the forced replacement-database
// folder must exist and the output folder must be writable. The file system is asked through
// injected probes, so tests decide what exists.
#include <functional>
#include <optional>
#include <string>

#include "desktop/forms/anonymize/anon_form_state.h"

namespace vvd::desktop::anon {

struct tAnonFileProbes {
  std::function<bool(const std::string&)> DirectoryExists;
  std::function<bool(const std::string&)> DirectoryWritable;
};
// The real file system.
tAnonFileProbes SystemFileProbes();

struct tAnonOkayVerdict {
  bool OkayEnabled = true;
  // The forced database path's text is drawn red (its folder is missing); only while forced.
  bool DatabasePathRed = false;
  // The output directory edit's text is drawn red.
  bool OutputDirectoryRed = false;
  // The text of LabelDirectoryWarning; the label is hidden without one. While it shows, the
  // "Output" row of the navigation carries the red mark.
  std::optional<std::string> OutputWarning;
};

// fileListWritable: the file list's AllDirectoriesAreWriteable, nothing while the form has no
// file list (the source-directory modes then pass).
tAnonOkayVerdict okayCheck(const AnonFormState& state, const tAnonFileProbes& probes,
                           std::optional<bool> fileListWritable);

}  // namespace vvd::desktop::anon
