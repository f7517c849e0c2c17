/*
 * Turns frame times into text and back, converts NTP times, and expresses the distance between two
 * times as text or split parts. Parsing and printing share one layout, date, blank, time,
 * separator and nanoseconds, so a change to one side must be matched in the other. Differences
 * take two routes: the text form works in 128 bits and stays exact, while the split form uses the
 * 64-bit helper that clamps at its limits.
 */
#include "base/frame_time_stamp.h"

#include "base/errors.h"
#include "base/formatting.h"

namespace vvd {

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

// 64-bit seconds times 10^9 can need about 94 bits, hence the wide type.
Int128 TotalNanoseconds(const tFrameTimeStamp& t) noexcept {
  return static_cast<Int128>(t.datetime.seconds) * kNanosPerSecond + t.nanoseconds;
}

void AppendNineDigits(std::string& out, std::int32_t nanoseconds) {
  // Field-by-field subtraction can leave this negative; -5 gives "-000000005" after the separator.
  // Widening before the negation keeps even the smallest 32-bit value representable.
  if (nanoseconds < 0) {
    out += '-';
    AppendDecimal(out, static_cast<std::uint64_t>(-static_cast<std::int64_t>(nanoseconds)), 9);
  } else {
    AppendDecimal(out, static_cast<std::uint64_t>(nanoseconds), 9);
  }
}

}  // namespace

std::string tFrameTimeStamp::asDateTimeString() const { return FormatDateTimeText(datetime); }

std::string tFrameTimeStamp::asFullString() const {
  std::string out = FormatDateTimeText(datetime);
  out += kDecimalSeparator;
  AppendNineDigits(out, nanoseconds);
  return out;
}

std::string tFrameTimeStamp::DictionaryKey() const {
  std::string full = asFullString();
  std::string key;
  key.reserve(full.size());
  for (char ch : full)
    if (ch != ':' && ch != ' ') key += ch;
  return key;
}

void tFrameTimeStamp::setFromString(std::string_view Value) {
  const auto blank = Value.find(' ');
  if (blank == std::string_view::npos) return;
  const std::string_view date = Value.substr(0, blank);
  const std::string_view rest = Value.substr(blank + 1);
  const auto dot = rest.find(kDecimalSeparator);
  // Without a separator, dot is npos and the whole rest is the time.
  const std::string_view time = rest.substr(0, dot);

  std::string dateTimeText;
  dateTimeText.reserve(date.size() + 1 + time.size());
  dateTimeText.append(date).append(1, ' ').append(time);
  const auto parsed = ParseDateTimeText(dateTimeText);
  if (!parsed)
    throw ConversionError("Error: \"" + std::string(Value) +
                          "\" is not a valid date and time (tFrameTimeStamp.setFromString)");

  std::int32_t nanos = 0;
  if (dot != std::string_view::npos) {
    const std::string_view digits = rest.substr(dot + 1);
    // Nine digits at most keep the value within 999,999,999, so the 32-bit accumulation below
    // cannot overflow.
    if (digits.empty() || digits.size() > 9)
      throw ConversionError("Error: \"" + std::string(digits) +
                            "\" is not a valid nanosecond value (tFrameTimeStamp.setFromString)");
    for (char ch : digits) {
      if (ch < '0' || ch > '9')
        throw ConversionError("Error: \"" + std::string(digits) +
                              "\" is not a valid nanosecond value (tFrameTimeStamp.setFromString)");
      // The digits count nanoseconds and are not scaled as a fraction: ".5" means 5 ns,
      // ".500000000" half a second.
      nanos = nanos * 10 + (ch - '0');
    }
  }
  // Both fields are assigned only after every check has passed, so a throw leaves the old time
  // intact.
  datetime = *parsed;
  nanoseconds = nanos;
}

std::string FrameDeltaText(const tFrameTimeStamp& a, const tFrameTimeStamp& b) {
  const Int128 difference = TotalNanoseconds(a) - TotalNanoseconds(b);
  const bool negative = difference < 0;
  const UInt128 magnitude = negative ? static_cast<UInt128>(-difference) : static_cast<UInt128>(difference);
  const auto seconds = static_cast<std::uint64_t>(magnitude / kNanosPerSecond);
  const auto nanos = static_cast<std::uint64_t>(magnitude % kNanosPerSecond);
  const std::uint64_t hours = seconds / 3600;
  // 7,384 seconds give 2 hours, 123 - 120 = 3 minutes and 4 seconds.
  const std::uint64_t minutes = seconds / 60 - hours * 60;

  std::string out;
  out.reserve(24);
  if (negative) out += '-';
  AppendDecimal(out, hours, 2);
  out += ':';
  AppendDecimal(out, minutes, 2);
  out += ':';
  AppendDecimal(out, seconds % 60, 2);
  out += '.';
  AppendDecimal(out, nanos, 9);
  return out;
}

tFrameTimeStamp NTPToFrameTimeStamp(std::uint64_t Value) noexcept {
  constexpr std::int64_t kNTPEpoch = -2'208'988'800;  // 1900-01-01 00:00:00
  const auto seconds = static_cast<std::int64_t>(Value >> 32);
  const std::uint64_t fraction = Value & 0xFFFF'FFFFu;
  tFrameTimeStamp result;
  // A fraction of 0x80000000 is half of 2^32 and gives 500,000,000 ns.
  result.datetime = DateTime{kNTPEpoch + seconds};
  // fraction * 10^9 stays below 2^62.
  result.nanoseconds = static_cast<std::int32_t>((fraction * static_cast<std::uint64_t>(kNanosPerSecond)) >> 32);
  return result;
}

void tFrameDeltaTime::DetermineDelta(const tFrameTimeStamp& aNow, const tFrameTimeStamp& aThen) noexcept {
  NanoTicks = FrameTimeDiffNanoSeconds(aNow, aThen);
  // Negating in unsigned arithmetic also handles INT64_MIN, the clamped result, which has no
  // positive signed counterpart.
  const std::uint64_t magnitude =
      NanoTicks < 0 ? 0 - static_cast<std::uint64_t>(NanoTicks) : static_cast<std::uint64_t>(NanoTicks);
  const std::uint64_t seconds = magnitude / kNanosPerSecond;
  const std::uint64_t rest = magnitude % kNanosPerSecond;
  // A rest of 123,456,789 splits into 123 ms, 456 us and 789 ns.
  Nanoseconds = static_cast<std::uint16_t>(rest % 1000);
  Microseconds = static_cast<std::uint16_t>((rest / 1000) % 1000);
  Milliseconds = static_cast<std::uint16_t>(rest / 1'000'000);
  Seconds = static_cast<std::uint16_t>(seconds % 60);
  Minutes = static_cast<std::uint16_t>((seconds / 60) % 60);
  Hours = static_cast<std::uint32_t>(seconds / 3600);
}

double tFrameDeltaTime::toFloat() const noexcept {
  // Converting whole seconds and remainder separately keeps more precision than converting a large
  // tick count at once. Both parts carry the same sign: -1,500,000,000 gives -1 + -0.5.
  return static_cast<double>(NanoTicks / kNanosPerSecond) +
         static_cast<double>(NanoTicks % kNanosPerSecond) / static_cast<double>(kNanosPerSecond);
}

}  // namespace vvd
