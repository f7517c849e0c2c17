#include "desktop/summary/number_format.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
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
  // decimals from that decimal text.
  char rounded[40];
  std::snprintf(rounded, sizeof rounded, "%.14e", value);
  const double fifteenDigits = std::strtod(rounded, nullptr);
  char fixed[400];
  std::snprintf(fixed, sizeof fixed, "%.2f", fifteenDigits);
  std::string text;
  const char* digits = fixed;
  if (*digits == '-') {
    // "-0.00" is written without its sign.
    if (std::strtod(fixed, nullptr) != 0) text += '-';
    ++digits;
  }
  const char* point = digits;
  while (*point != '\0' && *point != '.') ++point;
  const std::size_t integerLength = static_cast<std::size_t>(point - digits);
  for (std::size_t i = 0; i < integerLength; ++i) {
    if (i > 0 && (integerLength - i) % 3 == 0) text += format.ThousandsSeparator;
    text += digits[i];
  }
  text += format.DecimalSeparator;
  text += *point == '.' ? std::string(point + 1) : std::string("00");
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

std::string DateTimeText(DateTime value, const NumberFormat& format) {
  const CivilTime civil = ToCivil(value);
  // As a plain wall-clock reading: no time zone may move it across a daylight-saving change.
  const QDateTime dateTime(QDate(civil.year, civil.month, civil.day), QTime(civil.hour, civil.minute, civil.second), Qt::UTC);
  return format.Locale.toString(dateTime, format.DateTimePattern).toStdString();
}

}  // namespace vvd::desktop
