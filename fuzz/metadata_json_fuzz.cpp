// Metadata entries read from arbitrary JSON text (task files): no crash, no error other than our
// own, and whatever reads back writes back the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "filters/metadata_entry.h"

namespace {
void Check(bool condition) {
  if (!condition) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vvd;
  tMetaDataEntry entry;
  try {
    entry.initialize(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const Error&) {
    return 0;
  }
  const std::string key = entry.DictionaryKey(0);
  Check(key.empty() == !entry.MatchKey(0).has_value());
  const std::string text = entry.toJSONText();
  tMetaDataEntry back;
  back.initialize(text);  // must not raise
  Check(back.toJSONText() == text);
  Check(back.DictionaryKey(0) == key);
  return 0;
}
