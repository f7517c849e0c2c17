#pragma once
// How the summary writes numbers, seconds and dates: the separators and the date and time
// patterns of the user's locale, taken once per showing of the window and handed to the cell
// texts, which stay plain functions of values (tests pin a locale). The engine's ThousandsText
// always writes "," and is not used here.
#include <QLocale>
#include <QString>
#include <cstdint>
#include <string>

#include "base/date_time.h"

namespace vvd::desktop {

struct NumberFormat {
  std::string ThousandsSeparator = ",";
  std::string DecimalSeparator = ".";
  // Month and day names for the date pattern.
  QLocale Locale = QLocale::c();
  // The locale's short date, a blank, its time with seconds (no time zone).
  QString DateTimePattern = QStringLiteral("d MMM yyyy HH:mm:ss");
  // The CSV export's differences from the list: counts, byte counts and packets per second
  // without thousands separators, MAC addresses in upper case. Rates, seconds and dates keep
  // the separators the list shows.
  bool PlainCounts = false;
  bool UpperCaseMAC = false;
};

// The separators of the locale, its short date pattern and its long time pattern without the
// time-zone fields (Qt's short time format drops the seconds).
NumberFormat NumberFormatOf(const QLocale& locale);

// The integer with the thousands separator every three digits: "1,234,567", "-1.000".
std::string GroupedNumberText(std::int64_t value, const NumberFormat& format);
// Fixed point with thousands and decimal separators and exactly two decimals, the value first
// rounded to 15 significant digits: "1,234.50".
std::string RateText(double value, const NumberFormat& format);
// A nanosecond count as seconds with six decimals, truncated: 1,234,567 ns read "0.001234",
// 2.5 s read "2.500000". A negative count is written with "-" in front of its magnitude.
std::string NanosecondsToSecondsText(std::int64_t nanoseconds, const NumberFormat& format);
// A nanosecond count as seconds with nine decimals and thousands separators: "1,234.000000001".
std::string NanosecondsToDecimalSecondsText(std::int64_t nanoseconds, const NumberFormat& format);
// The date and time (whole seconds, local wall clock as frames carry it) in the locale's
// pattern.
std::string DateTimeText(DateTime value, const NumberFormat& format);

}  // namespace vvd::desktop
