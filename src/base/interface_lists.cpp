/*
 * Converts lists of per-file interface sets to and from text, and merges or compares them by file
 * index. Reading splits a text at ";" into entries, an entry at "/" into file and numbers, and the
 * numbers at "," into bits of the flag set. Writing walks that set in ascending order, so repeated
 * numbers and their input order are not preserved. Merging relies on AddInterfaceFileID and the
 * comparison of longer lists on FileIndexExistsInList, both of which search linearly.
 */
#include "base/interface_lists.h"

#include "base/formatting.h"
#include "base/general_helpers.h"
#include "base/lenient_number.h"
#include "base/log.h"

namespace vvd {

// Replaces earlier contents: the flags are cleared before the one bit is set. An interface number
// above 255 therefore leaves the set empty.
void tInterfaceFileIDEntry::initialize(std::int32_t InitFileIndex, std::uint32_t InitInterfaceIndex) noexcept {
  FileIndex = InitFileIndex;
  InterfaceFlags.clear();
  InterfaceFlags.set(InitInterfaceIndex);
}

void tInterfaceFileIDEntry::initialize(const tAbsoluteFileInterface& AbsoluteIndex) noexcept {
  initialize(AbsoluteIndex.FileIndex, AbsoluteIndex.InterfaceIndex);
}

void tInterfaceFileIDEntry::initialize(std::string_view ValueAsString) {
  const std::string_view trimmed = TrimText(ValueAsString);
  if (trimmed.empty() || trimmed == "/") return;

  // The index is read as 64 bits so that the range check sees the full number before it is
  // narrowed to 32 bits.
  const std::int64_t file = LenientToInt64(GetDelimitedField(ValueAsString, "/", 1));
  if (file <= 0 || file > INT32_MAX) {
    // No usable file index: the entry stands for no file and no interface.
    *this = {};
    return;
  }
  FileIndex = static_cast<std::int32_t>(file);

  // The string must outlive the loop because rest is only a view into it. For "3/0,2" it holds
  // "0,2", and bits 0 and 2 are added to the entry of file 3.
  const std::string numbers = GetDelimitedField(ValueAsString, "/", 2);
  std::string_view rest = numbers;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    const std::string_view field = rest.substr(0, comma);
    // A field without digits names no interface (it would read as 0).
    const LenientReading number = ReadLenientInt64(TrimText(field));
    if (number.hasDigits) InterfaceFlags.set(number.value);
    // Leaving here is essential: npos + 1 wraps to 0, so remove_prefix would take nothing off and
    // the loop would never end.
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
}

std::string tInterfaceFileIDEntry::toString() const {
  std::string text;
  InterfaceFlags.forEach([&text](std::uint32_t number) {
    if (!text.empty()) text += ',';
    AppendDecimal(text, number);
  });
  return text;
}

tInterfaceIndexList tInterfaceFileIDEntry::GetInterfaceIndexList() const {
  tInterfaceIndexList list;
  list.reserve(static_cast<std::size_t>(InterfaceFlags.count()));
  InterfaceFlags.forEach([&list](std::uint32_t number) { list.push_back(static_cast<std::int32_t>(number)); });
  return list;
}

tInterfaceFileIDList CopyInterfaceFileIDList(const tInterfaceFileIDList& source) { return source; }

std::string InterfaceFileIDListToText(const tInterfaceFileIDList& list) {
  if (list.empty()) return {};
  if (list.size() == 1) return list.front().toString();
  std::string text;
  for (const auto& entry : list) {
    if (!text.empty()) text += ';';
    const std::int64_t file = entry.FileIndex;
    if (file < 0) text += '-';
    // The value was widened to 64 bits first, so negating even the smallest 32-bit index cannot
    // overflow.
    AppendDecimal(text, static_cast<std::uint64_t>(file < 0 ? -file : file));
    text += '/';
    text += entry.toString();
  }
  return text;
}

tInterfaceFileIDList TextToInterfaceFileIDList(std::string_view text) {
  tInterfaceFileIDList list;
  const int count = CountDelimitedFields(text, ";");
  list.reserve(static_cast<std::size_t>(count));
  for (int i = 1; i <= count; ++i) {
    // Each field needs a fresh entry, because initialize adds to flags already set and leaves the
    // entry untouched for a blank field. Fields naming the same file are not joined: "1/0;1/2"
    // gives two entries.
    tInterfaceFileIDEntry entry;
    entry.initialize(GetDelimitedField(text, ";", i));
    list.push_back(entry);
  }
  return list;
}

void AddInterfaceFileID(tInterfaceFileIDList& list, const tInterfaceFileIDEntry& entry) {
  for (auto& existing : list) {
    if (existing.FileIndex == entry.FileIndex) {
      existing.InterfaceFlags |= entry.InterfaceFlags;
      return;
    }
  }
  list.push_back(entry);
}

tInterfaceFileIDList MergeInterfaceFileIDLists(const tInterfaceFileIDList& a, const tInterfaceFileIDList& b) {
  if (a.size() == 1 && b.size() == 1 && a.front().FileIndex == b.front().FileIndex) {
    tInterfaceFileIDList result = a;
    result.front().InterfaceFlags |= b.front().InterfaceFlags;
    return result;
  }
  // Starting from a copy of a keeps its order. Only entries of b are folded in, so repeated files
  // within a stay repeated.
  tInterfaceFileIDList result = a;
  for (const auto& entry : b) AddInterfaceFileID(result, entry);
  return result;
}

bool FileIndexExistsInList(const tInterfaceFileIDList& list, std::int32_t FileIndex) {
  const log::MethodScope scope("InterfaceMappingTypes.FileIndexExistsInList");
  log::WriteLazy(log::Level::Debug, [&list] {
    std::string text = "InterfaceFileIDList has ";
    AppendDecimal(text, list.size());
    text += " entries";
    return text;
  });
  // An empty list counts as matching every file, so callers must not read true as proof that an
  // entry exists.
  if (list.empty()) return true;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].FileIndex == FileIndex) {
      log::WriteLazy(log::Level::Debug, [i] {
        std::string text = "Match found at entry #";
        AppendDecimal(text, i + 1);
        return text;
      });
      return true;
    }
  }
  return false;
}

bool SameInterfaceFiles(const tInterfaceFileIDList& a, const tInterfaceFileIDList& b) {
  if (a.size() == 1 && b.size() == 1) return a.front().FileIndex == b.front().FileIndex;
  if (a.size() != b.size()) return false;
  // Checking one direction is enough while each list names a file once: with equal lengths,
  // finding every file of a leaves no room for another in b. The length check also keeps an empty
  // b from matching everything here.
  for (const auto& entry : a) {
    if (!FileIndexExistsInList(b, entry.FileIndex)) return false;
  }
  return true;
}

}  // namespace vvd
