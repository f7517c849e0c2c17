#include "desktop/summary/number_format.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vvd::desktop {
namespace {

// The digits of a magnitude with the separator between groups of three.
void AppendGrouped(std::string& out, std::uint64_t magnitude, const std::string& separator) {
  char digits[24];
  const int length = std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(magnitude));
  for (int i = 0; i < length; ++i) {
    if (i > 0 && (length - i) % 3 == 0) out += separator;
    out += digits[i];
  }
}

std::uint64_t Magnitude(std::int64_t value) noexcept {
  return value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

// Qt's long time pattern names the time zone with "t" runs; the summary shows none.
QString WithoutTimeZone(const QString& pattern) {
  QString result;
  bool quoted = false;
  for (const QChar c : pattern) {
    if (c == QLatin1Char('\'')) quoted = !quoted;
    if (!quoted && c == QLatin1Char('t')) continue;
    result += c;
  }
  return result.trimmed();
}

}  // namespace

NumberFormat NumberFormatOf(const QLocale& locale) {
  NumberFormat format;
  format.ThousandsSeparator = locale.groupSeparator().toStdString();
  format.DecimalSeparator = locale.decimalPoint().toStdString();
  format.Locale = locale;
  format.DateTimePattern =
      locale.dateFormat(QLocale::ShortFormat) + QLatin1Char(' ') + WithoutTimeZone(locale.timeFormat(QLocale::LongFormat));
  return format;
}

std::string GroupedNumberText(std::int64_t value, const NumberFormat& format) {
  std::string text;
  if (value < 0) text += '-';
  AppendGrouped(text, Magnitude(value), format.ThousandsSeparator);
  return text;
}

std::string RateText(double value, const NumberFormat& format) {
  if (!std::isfinite(value)) value = 0;
  // Fifteen significant digits first (the rest would be noise of the binary fraction), then two
  // decimals from that decimal text. to_chars rounds as printf does, without its locale and
  // buffer machinery: an export writes millions of these.
  char rounded[40];
  const auto scientific = std::to_chars(rounded, rounded + sizeof rounded, value, std::chars_format::scientific, 14);
  double fifteenDigits = 0;
  std::from_chars(rounded, scientific.ptr, fifteenDigits);
  char fixed[400];
  const auto end = std::to_chars(fixed, fixed + sizeof fixed, fifteenDigits, std::chars_format::fixed, 2).ptr;
  const std::string_view written(fixed, static_cast<std::size_t>(end - fixed));
  std::string text;
  std::string_view digits = written;
  if (!digits.empty() && digits.front() == '-') {
    // "-0.00" is written without its sign.
    if (digits.find_first_not_of("-0.") != std::string_view::npos) text += '-';
    digits.remove_prefix(1);
  }
  const std::size_t point = std::min(digits.find('.'), digits.size());
  for (std::size_t i = 0; i < point; ++i) {
    if (i > 0 && (point - i) % 3 == 0) text += format.ThousandsSeparator;
    text += digits[i];
  }
  text += format.DecimalSeparator;
  if (point < digits.size()) {
    text += digits.substr(point + 1);
  } else {
    text += "00";
  }
  return text;
}

std::string NanosecondsToSecondsText(std::int64_t nanoseconds, const NumberFormat& format) {
  const std::uint64_t magnitude = Magnitude(nanoseconds);
  char fraction[16];
  std::snprintf(fraction, sizeof fraction, "%06llu", static_cast<unsigned long long>(magnitude % 1'000'000'000 / 1000));
  std::string text = nanoseconds < 0 ? "-" : "";
  text += std::to_string(magnitude / 1'000'000'000);
  text += format.DecimalSeparator;
  text += fraction;
  return text;
}

std::string NanosecondsToDecimalSecondsText(std::int64_t nanoseconds, const NumberFormat& format) {
  const std::uint64_t magnitude = Magnitude(nanoseconds);
  char fraction[16];
  std::snprintf(fraction, sizeof fraction, "%09llu", static_cast<unsigned long long>(magnitude % 1'000'000'000));
  std::string text = nanoseconds < 0 ? "-" : "";
  AppendGrouped(text, magnitude / 1'000'000'000, format.ThousandsSeparator);
  text += format.DecimalSeparator;
  text += fraction;
  return text;
}

namespace {

// The texts of the last few seconds asked for: a list's rows follow each other in time, so
// thousands of neighbouring cells (an export of a busy capture) read the same second, and the
// locale's formatting costs far more than the look-up.
struct DateTimeTextCache {
  struct Slot {
    std::int64_t second = 0;
    QString pattern;
    QLocale locale = QLocale::c();
    std::string text;
    bool used = false;
  };
  std::array<Slot, 4> entries;
  std::size_t next = 0;
};

}  // namespace

std::string DateTimeText(DateTime value, const NumberFormat& format) {
  const CivilTime civil = ToCivil(value);
  const std::int64_t second = ((((static_cast<std::int64_t>(civil.year) * 16 + civil.month) * 32 + civil.day) * 32 +
                                civil.hour) * 64 + civil.minute) * 64 + civil.second;
  thread_local DateTimeTextCache cache;
  for (const DateTimeTextCache::Slot& slot : cache.entries) {
    if (slot.used && slot.second == second && slot.pattern == format.DateTimePattern && slot.locale == format.Locale)
      return slot.text;
  }
  // As a plain wall-clock reading: no time zone may move it across a daylight-saving change.
  const QDateTime dateTime(QDate(civil.year, civil.month, civil.day), QTime(civil.hour, civil.minute, civil.second), Qt::UTC);
  DateTimeTextCache::Slot& slot = cache.entries[cache.next];
  cache.next = (cache.next + 1) % cache.entries.size();
  slot = {second, format.DateTimePattern, format.Locale, format.Locale.toString(dateTime, format.DateTimePattern).toStdString(),
          true};
  return slot.text;
}

}  // namespace vvd::desktop
