/*
 * Translates the rename window's control values into rename parameters and judges and shortens the
 * preview name, keeping no state of its own.
 */
#include "desktop/dialogs/rename_settings.h"

#include "base/general_helpers.h"

namespace vvd::desktop {

tRenameParams RenameParamsOf(const RenameFormState& state) {
  tRenameParams params;
  // Comes before the assignments, so that it cannot undo them.
  params.initialize();
  params.FilePattern = state.pattern;
  params.Counter.CountStart = state.counterStart;
  params.Counter.CountStep = state.counterIncrement;
  // Item 4 means 5 digits; no selection (-1) gives 0.
  params.Counter.Digits = static_cast<std::uint8_t>(state.digitsIndex < 0 ? 0 : state.digitsIndex + 1);
  params.Counter.Current = state.counterStart;
  switch (state.timestampSourceIndex) {
    case 0: params.TimestampMode = tsmFirstFrame; break;
    case 1: params.TimestampMode = tsmLastFrame; break;
    case 2: params.TimestampMode = tsmOriginalFile; break;
    default: params.TimestampMode = tsmNone; break;
  }
  params.TimestampPatternIndex = state.timestampFormatIndex;
  return params;
}

bool PreviewIsUsable(std::string_view preview) noexcept {
  return preview.find_first_of("<>/") == std::string_view::npos;
}

std::string ShortenedPreview(std::string_view preview, int labelWidthPixels) {
  // Whole-number division rounds down: 299 pixels leave room for 49 characters.
  return ShortenWithEllipsis(preview, labelWidthPixels / 6);
}

}  // namespace vvd::desktop
