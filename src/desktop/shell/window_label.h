#pragma once
// The window label: a program-wide text the user sets through the window-label dialog, shown
// in the captions of the main window and the summary window when it is not empty after
// trimming. Empty at start. Window thread only.
#include <string>

namespace vvd::desktop {

const std::string& WindowLabel();
void SetWindowLabel(std::string label);

}  // namespace vvd::desktop
