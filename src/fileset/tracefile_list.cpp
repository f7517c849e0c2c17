/*
 * Keeps an ordered list of capture-file entries in step with the data derived from it: counts per
 * format, end locators and a map of folders. Adding and removing adjust counts and folder tallies
 * by one file at a time, then recompute both locators and the combined writable flag. Reordering
 * changes only the locators, since the same files remain listed. Each change to the order or
 * membership of files_ must therefore be followed by updateFirstAndLastFrameLocators, and each
 * change to dirList_ by updateAllWritable.
 */
#include "fileset/tracefile_list.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>

#include "base/errors.h"
#include "platform/file_info.h"

namespace vvd {

tTracefileList::tTracefileList() = default;

tTracefileList::~tTracefileList() {
  // First to last, as entries were added.
  for (Item& item : files_) item.entry.reset();
}

// Types other than these four touch no counter, so the four counts can add up to less than
// Count().
void tTracefileList::count(tCaptureFileType Type, std::int32_t Delta) noexcept {
  switch (Type) {
    case cfENC: encCount_ += Delta; break;
    case cfCAP: capCount_ += Delta; break;
    case cfPCAP: pcapCount_ += Delta; break;
    case cfPCAPng: pcapngCount_ += Delta; break;
    default: break;
  }
}

namespace {
bool ProbeWritable(const std::string& Path) {
  // A bare name lies in the current folder.
  return platform::IsDirectoryWritable(Path.empty() ? std::string("./") : Path);
}
}  // namespace

void tTracefileList::addToDirectory(const std::string& Path) {
  // try_emplace inserts only when the folder is absent, so a second file from the same folder
  // skips the probe and just raises the tally from 1 to 2.
  auto [place, added] = dirList_.try_emplace(Path);
  if (added) place->second.writable = ProbeWritable(Path);
  ++place->second.files;
}

void tTracefileList::removeFromDirectory(const std::string& Path) {
  const auto place = dirList_.find(Path);
  if (place != dirList_.end() && --place->second.files <= 0) dirList_.erase(place);
}

void tTracefileList::updateDirectoryVerdicts() {
  for (auto& [path, directory] : dirList_) directory.writable = ProbeWritable(path);
  updateAllWritable();
}

void tTracefileList::updateAllWritable() noexcept {
  // all_of over an empty map yields true, which gives an empty list its verdict.
  allWritable_ = std::all_of(dirList_.begin(), dirList_.end(), [](const auto& entry) { return entry.second.writable; });
}

// Must run while Taken still holds its entry, because the folder is looked up through it. The
// stored countedAs makes the decrement hit the counter that addFile raised. Callers refresh
// allWritable_ themselves, once per removal call.
void tTracefileList::forget(Item& Taken) {
  count(Taken.countedAs, -1);
  removeFromDirectory(Taken.entry->FilePath());
}

tTracefileEntry& tTracefileList::addFile(std::unique_ptr<tTracefileEntry> NewFile) {
  if (!NewFile) throw InvalidArgumentError("Error: no file entry given (tTracefileList.addFile).");
  Item item;
  item.countedAs = NewFile->TracefileType();
  item.entry = std::move(NewFile);
  files_.push_back(std::move(item));
  // This refers to the entry on the heap, not to the Item, so later growth or reordering of files_
  // leaves it valid.
  tTracefileEntry& entry = *files_.back().entry;
  count(files_.back().countedAs, 1);
  updateFirstAndLastFrameLocators();
  addToDirectory(entry.FilePath());
  updateAllWritable();
  return entry;
}

std::unique_ptr<tTracefileEntry> tTracefileList::removeFile(std::int32_t Index) {
  if (Index < 1 || Index > Count()) throw IOError("Error: file index out of bounds (tTracefileList.removeFile).");
  Item item = std::move(files_[static_cast<std::size_t>(Index - 1)]);
  files_.erase(files_.begin() + (Index - 1));
  forget(item);
  updateFirstAndLastFrameLocators();
  updateAllWritable();
  // A member of a local is not moved implicitly, and a unique_ptr cannot be copied, hence the
  // explicit move.
  return std::move(item.entry);
}

std::vector<std::unique_ptr<tTracefileEntry>> tTracefileList::removeFiles(const std::vector<std::int32_t>& Indexes) {
  std::vector<bool> taken(files_.size(), false);
  for (const std::int32_t index : Indexes) {
    if (index < 1 || index > Count()) throw IOError("Error: file index out of bounds (tTracefileList.removeFile).");
    taken[static_cast<std::size_t>(index - 1)] = true;
  }
  std::vector<std::unique_ptr<tTracefileEntry>> removed;
  std::size_t kept = 0;
  // Closes the gaps in place. With positions 2 and 4 taken out of five, i = 2 moves to slot 1 and
  // i = 4 to slot 2, so kept ends at 3 and resize cuts off the emptied tail.
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (taken[i]) {
      forget(files_[i]);
      removed.push_back(std::move(files_[i].entry));
    } else {
      if (kept != i) files_[kept] = std::move(files_[i]);
      ++kept;
    }
  }
  files_.resize(kept);
  updateFirstAndLastFrameLocators();
  updateAllWritable();
  return removed;
}

tTracefileEntry& tTracefileList::getFile(std::int32_t Index) const {
  if (Index < 1 || Index > Count()) throw IOError("Error: file index out of bounds (tTracefileList.getFile).");
  return *files_[static_cast<std::size_t>(Index - 1)].entry;
}

namespace {
// The positions 0..Keys.size()-1 ordered by their keys, equal keys in their order.
template <class Key, class Less>
std::vector<std::size_t> OrderBy(const std::vector<Key>& Keys, Less&& less) {
  std::vector<std::size_t> order(Keys.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorts positions instead of keys: keys b, c, a give the order 2, 0, 1.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return less(Keys[a], Keys[b]); });
  return order;
}
}  // namespace

void tTracefileList::sort(tTracefileSortType SortType) {
  std::vector<std::size_t> order;
  if (SortType == stFilename) {
    std::vector<std::string> names;
    names.reserve(files_.size());
    for (const Item& item : files_) names.push_back(item.entry->FileName());
    order = OrderBy(names, std::less<>());
  } else {
    // Every sort type other than stFilename ends up here. All keys are read before any item moves,
    // so an exception while reading one leaves the list as it was.
    std::vector<tFrameTimeStamp> times;
    times.reserve(files_.size());
    for (const Item& item : files_) times.push_back(item.entry->FirstFrameTime());
    order = OrderBy(times, [](const tFrameTimeStamp& a, const tFrameTimeStamp& b) {
      return CompareFrameTimeStamps(a, b) < 0;
    });
  }
  std::vector<Item> sorted;
  sorted.reserve(files_.size());
  for (const std::size_t i : order) sorted.push_back(std::move(files_[i]));
  files_ = std::move(sorted);
  updateFirstAndLastFrameLocators();
}

void tTracefileList::updateFirstAndLastFrameLocators() {
  if (files_.empty()) {
    firstFrame_.initialize();
    lastFrame_.initialize();
    return;
  }
  const tTracefileEntry& first = *files_.front().entry;
  firstFrame_.initialize(1, 1, static_cast<std::int64_t>(first.GeneralStatistics().FirstFrameOffset));
  const tTracefileEntry& last = *files_.back().entry;
  // With no frames counted in the last file, the largest values stand in as an upper bound.
  // Otherwise three files, the last with 120 frames, give file 3, frame 120 and that frame's
  // offset.
  if (last.FrameCount() != 0)
    lastFrame_.initialize(Count(), static_cast<std::int64_t>(last.FrameCount()),
                          static_cast<std::int64_t>(last.GeneralStatistics().LastFrameOffset));
  else
    lastFrame_.initialize(Count(), INT64_MAX, INT64_MAX);
}

void tTracefileList::changeListposition(std::int32_t Index1, std::int32_t Index2) {
  // Positions start at 0 here, so index 0 is the entry getFile(1) returns.
  if (Index1 < 0 || Index2 < 0 || Index1 >= Count() || Index2 >= Count())
    throw IOError("Error: file index out of bounds (tTracefileList.changeListposition).");
  std::swap(files_[static_cast<std::size_t>(Index1)], files_[static_cast<std::size_t>(Index2)]);
  updateFirstAndLastFrameLocators();
}

void tTracefileList::clear() {
  for (Item& item : files_) item.entry.reset();
  files_.clear();
  dirList_.clear();
  encCount_ = capCount_ = pcapCount_ = pcapngCount_ = 0;
  // Needs files_ to be empty already, as that is what makes it reset both locators.
  updateFirstAndLastFrameLocators();
  allWritable_ = true;
}

std::vector<std::string> tTracefileList::GetFileNameList() const {
  std::vector<std::string> names;
  names.reserve(files_.size());
  for (const Item& item : files_) names.push_back(item.entry->FullName());
  return names;
}

}  // namespace vvd
