// Text helpers and replacement-list lines on arbitrary bytes: no crash, no read outside the
// text, and the properties the callers rely on.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/general_helpers.h"
#include "base/replacement_values.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace vvd;

  // Fields and tokens.
  const int count = CountDelimitedFields(text, ";");
  Check(count >= 0);
  for (int n = 0; n <= count + 1 && n < 64; ++n) (void)GetDelimitedField(text, ";", n);
  if (count > 0) Check(GetDelimitedField(text, ";", count + 1).empty());
  (void)GetTagValue(text, "version");
  (void)GetTagValue(text, "item lang=en");
  (void)TextBeforeToken(text, "a", true, true);
  (void)TextAfterToken(text, "A", true);
  for (const std::int64_t max : {-1, 0, 3, 4, 10, 11}) (void)ShortenWithEllipsis(text, max);
  (void)SanitizeFilename(text);
  (void)StripQuotes(text);

  std::uint64_t value = 0;
  (void)TryTextToUInt64(text, value);

  // A valid hex pattern stands for exactly as many bytes as its length says.
  if (IsHexPatternValid(text) && text.find('|') != std::string_view::npos)
    Check(static_cast<std::int64_t>(HexPatternToBinary(text).size()) == HexPatternByteLength(text));
  (void)HexPatternToBytes(text);

  // Replacement lines.
  (void)IsMACText(text);
  (void)IsVLANIDPairLine(text);
  (void)IsPortPairLine(text);
  (void)IsICMPv4TypeCodeText(text);
  tICMPv4TypeCode typeCode;
  typeCode.initialize(text);
  tANSIStringPair read;
  read.initialize(text);
  (void)read.getLengthDelta();
  const bool line = IsStringPairLine(text, false);
  if (IsStringPairLine(text, true)) Check(line && !read.original.empty());

  // Any pair written as a list line reads back unchanged.
  const std::size_t split = size == 0 ? 0 : data[0] % (size + 1);
  const tANSIStringPair pair{std::string(text.substr(0, split)), std::string(text.substr(split))};
  const std::string written = pair.getPair("=");
  tANSIStringPair back;
  back.initialize(written);
  Check(back == pair);
  if (written.find('\n') == std::string::npos) {
    Check(IsStringPairLine(written, false));
    Check(IsStringPairLine(written, true) == !pair.original.empty());
  }
  return 0;
}
