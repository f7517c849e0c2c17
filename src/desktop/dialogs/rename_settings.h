#pragma once
// What the rename window ("Rename Files") decides, without widgets: the rename parameters made
// from its controls and whether a preview shows a usable name.
//
//   const tRenameParams params = RenameParamsOf(RenameFormState{pattern, 1, 1, 4, 0, 0});
//   const bool usable = PreviewIsUsable(entry.determineRenamedFilename(params));
#include <string>
#include <string_view>

#include "base/output_location.h"

namespace vvd::desktop {

inline constexpr std::string_view kDefaultRenamePattern = "<filename>_<counter>_<timestamp>.<extension>";

// The controls: the pattern, the two counters (1 to 65535), the selected item of the digits
// list ("1" to "9"), of the time-stamp source ("First Frame in File", "Last Frame in File",
// "File Timestamp") and of the format; -1 where nothing is selected.
struct RenameFormState {
  std::string pattern;
  int counterStart = 1;
  int counterIncrement = 1;
  int digitsIndex = 4;
  int timestampSourceIndex = 0;
  int timestampFormatIndex = 0;
};

// Pattern; counter start, step and digits (index + 1), the current value at the start; the
// time-stamp mode of the source (tsmNone without one) and the format's index.
tRenameParams RenameParamsOf(const RenameFormState& state);

// False when the preview still holds "<" or ">" (a placeholder that was not replaced) or a
// "/" (a name that would move the file to another folder).
bool PreviewIsUsable(std::string_view preview) noexcept;

// The preview as the label shows it: shortened with an ellipsis to the label's width in pixels
// divided by 6 characters.
std::string ShortenedPreview(std::string_view preview, int labelWidthPixels);

}  // namespace vvd::desktop
