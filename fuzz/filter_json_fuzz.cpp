// Filters read from arbitrary JSON text, alone and as a list filed in a filter set: no crash, no
// error other than our own, and whatever reads back writes back the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/errors.h"
#include "base/general_helpers.h"
#include "filters/filter_model.h"
#include "filters/filter_set.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// The derived forms run, and the text written reads back to a filter that writes it again. A
// label that is not ASCII comes back with "?" once; after that the text stays the same.
void CheckFilter(const vvd::tFrameFilter& filter) {
  (void)filter.asDisplayFilter();
  (void)filter.asSocketString();
  (void)filter.as5Tuple();
  Check(filter.SectionCount() >= 0 && filter.SectionCount() <= 6);
  Check(filter.DictionaryKey() == filter.toJSONText(false));
  const std::string text = filter.toJSONText(true);
  vvd::tFrameFilter back;
  back.initialize(text);  // must not raise
  Check(back.DictionaryKey() == filter.DictionaryKey());
  const std::string again = back.toJSONText(true);
  if (vvd::ToSevenBitAscii(filter.FilterLabel) == filter.FilterLabel) Check(again == text);
  vvd::tFrameFilter third;
  third.initialize(again);
  Check(third.toJSONText(true) == again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace vvd;

  // The whole text as one filter.
  try {
    tFrameFilter filter;
    filter.initialize(text);
    CheckFilter(filter);
  } catch (const Error&) {
  }

  // A JSON array as a list of filters, each read from its object and filed in a set.
  const tFilterJSON list = tFilterJSON::parse(text, nullptr, false);
  if (!list.is_array()) return 0;
  tFilterSet set;
  int added = 0;
  for (const tFilterJSON& item : list) {
    try {
      tFrameFilter filter;
      filter.initialize(item);
      CheckFilter(filter);
      const bool isNew = !filter.isUnspecified() && !set.hasKey(filter.DictionaryKey());
      Check(set.AddFilter(filter) == isNew);
      added += isNew ? 1 : 0;
    } catch (const Error&) {
    }
  }
  Check(set.count() == added);
  // Every filter of the walk is filed under its own key and reads back from its text.
  int walked = 0;
  for (tFrameFilter filter = set.getFirst(); !filter.isUnspecified(); filter = set.getNext()) {
    ++walked;
    Check(set.hasKey(filter.DictionaryKey()));
    CheckFilter(filter);
  }
  Check(walked == set.count());
  tFilterSet copy;
  Check(copy.AddFilterSet(set) == set.count());
  Check(copy.AddFilterSet(set) == 0);
  return 0;
}
