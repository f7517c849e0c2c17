#pragma once
// Texts of the About box, made from plain values.
#include <string>

#include "base/date_time.h"

namespace vvd::desktop {

// "Corvane Version " + the program file's version text.
std::string AboutHeadline(const std::string& programFile);

// The day this program was built (a constant of the build).
DateTime BuildDate();
// Today in local time, at midnight.
DateTime Today();

// "Built today" when both are the same day, else "Built on " + the build date's short date.
std::string BuildDateText(DateTime buildDate, DateTime today);

}  // namespace vvd::desktop
