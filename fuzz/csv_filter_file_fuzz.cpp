// CSV filter files on arbitrary bytes, in every line format and with format detection, with the
// separators "," and ";": no crash, no hang, no error for a file that can be read; every filter
// made is specified and reads back from its JSON text to the same key; reading the file in
// chunks gives what its bytes give at once.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "filters/csv_filter_file.h"
#include "fuzz_support.h"

namespace {

using vvd::fuzz::Check;

std::set<std::string> KeysOf(const vvd::tFilterSet& set) {
  std::set<std::string> keys;
  set.forEach([&](const std::string& key, const vvd::tFrameFilter& filter) {
    Check(!filter.isUnspecified());
    Check(key == filter.DictionaryKey());
    vvd::tFrameFilter back;
    back.initialize(filter.toJSONText(true));  // must not raise
    Check(back.DictionaryKey() == key);
    keys.insert(key);
  });
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vvd;
  const std::string& path = fuzz::InputFile("csv_filter_file", data, size);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const char* separator : {",", ";"}) {
    for (const tCSVFilterParseMode mode :
         {cpmSingleIP, cpmIPPair, cpmSingleSocket, cpmSocketPair, cpm5Tuple, cpmAuto}) {
      tCSVFilterFile reader(path, mode, separator);
      Check(reader.ParseMode() != cpmAuto);
      const tCSVReadResult result = reader.execute();
      Check(result.Succeeded());
      Check(result.Filters + result.Skipped <= result.Lines);
      Check(reader.FilterList().count() <= result.Filters);
      tCSVFilterFile inMemory(path, reader.ParseMode(), separator);
      const tCSVReadResult expected = inMemory.executeOnBytes(bytes);
      Check(expected.Lines == result.Lines && expected.Filters == result.Filters && expected.Skipped == result.Skipped);
      Check(KeysOf(reader.FilterList()) == KeysOf(inMemory.FilterList()));
    }
  }
  return 0;
}
