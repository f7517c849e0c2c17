/*
 * Makes the About box's texts and dates; days are compared after both values are cut to midnight,
 * so the time of day plays no part.
 */
#include "desktop/dialogs/about_texts.h"

#include <cstdlib>

#include "base/formatting.h"
#include "base/general_helpers.h"

namespace vvd::desktop {
namespace {

DateTime StartOfDay(DateTime value) {
  const CivilTime civil = ToCivil(value);
  return MakeDateTime(civil.year, civil.month, civil.day);
}

}  // namespace

std::string AboutHeadline(const std::string& programFile) {
  return "Corvane Version " + FileVersionText(programFile);
}

DateTime BuildDate() {
  // VVD_BUILD_DATE is "yyyy-mm-dd", set by the build.
  const char* text = VVD_BUILD_DATE;
  // The fields start at offsets 0, 5 and 8, and atoi stops at the hyphen: "2031-04-09" gives 2031,
  // 4 and 9.
  return MakeDateTime(std::atoi(text), std::atoi(text + 5), std::atoi(text + 8));
}

DateTime Today() { return StartOfDay(NowLocal()); }

std::string BuildDateText(DateTime buildDate, DateTime today) {
  if (StartOfDay(buildDate) == StartOfDay(today)) return "Built today";
  return "Built on " + FormatShortDate(buildDate);
}

}  // namespace vvd::desktop
