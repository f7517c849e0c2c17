#pragma once
// The list through which an anonymisation run asks the user about texts of a capture file's
// section header (comments, hardware, operating system, application): the processor fills it
// with the originals, its query handler sets the replacements, the processor reads them back.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "anonymization/replacement_origins.h"

namespace vvd {

struct tStringQueryEntry {
  tStringOriginType StringOrigin = qtAny;
  std::string Original;
  std::string Replacement;
};

struct tStringQueryList {
  std::vector<tStringQueryEntry> EntryList;

  void initialize() noexcept { EntryList.clear(); }
  void add(const tStringQueryEntry& Entry) { EntryList.push_back(Entry); }
  void add(tStringOriginType Origin, std::string_view OriginalString, std::string_view ReplacementString) {
    EntryList.push_back(tStringQueryEntry{Origin, std::string(OriginalString), std::string(ReplacementString)});
  }
  std::int32_t count() const noexcept { return static_cast<std::int32_t>(EntryList.size()); }
  // A copy of the entry at the index counted from 1; an empty entry outside 1..count.
  tStringQueryEntry getEntry(std::int32_t Index) const {
    if (Index < 1 || Index > count()) return {};
    return EntryList[static_cast<std::size_t>(Index - 1)];
  }
};

}  // namespace vvd
