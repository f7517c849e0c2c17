#include "fileset/tracefile_list.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "base/errors.h"
#include "platform/file_info.h"

namespace vvd {

tTracefileList::tTracefileList() = default;

tTracefileList::~tTracefileList() {
  // First to last, as entries were added.
  for (Item& item : files_) item.entry.reset();
}

void tTracefileList::count(tCaptureFileType Type, std::int32_t Delta) noexcept {
  switch (Type) {
    case cfENC: encCount_ += Delta; break;
    case cfCAP: capCount_ += Delta; break;
    case cfPCAP: pcapCount_ += Delta; break;
    case cfPCAPng: pcapngCount_ += Delta; break;
    default: break;
  }
}

void tTracefileList::probeDirectory(const std::string& Directory) {
  if (dirList_.find(Directory) != dirList_.end()) return;
  // A bare name lies in the current folder.
  dirList_.emplace(Directory, platform::IsDirectoryWritable(Directory.empty() ? std::string("./") : Directory));
}

void tTracefileList::updateAllWritable() noexcept {
  allWritable_ = std::all_of(dirList_.begin(), dirList_.end(), [](const auto& entry) { return entry.second; });
}

tTracefileEntry& tTracefileList::addFile(std::unique_ptr<tTracefileEntry> NewFile) {
  if (!NewFile) throw InvalidArgumentError("Error: no file entry given (tTracefileList.addFile).");
  Item item;
  item.countedAs = NewFile->TracefileType();
  item.entry = std::move(NewFile);
  files_.push_back(std::move(item));
  tTracefileEntry& entry = *files_.back().entry;
  count(files_.back().countedAs, 1);
  updateFirstAndLastFrameLocators();
  probeDirectory(entry.FilePath());
  updateAllWritable();
  return entry;
}

std::unique_ptr<tTracefileEntry> tTracefileList::removeFile(std::int32_t Index) {
  if (Index < 1 || Index > Count()) throw IOError("Error: file index out of bounds (tTracefileList.removeFile).");
  Item item = std::move(files_[static_cast<std::size_t>(Index - 1)]);
  files_.erase(files_.begin() + (Index - 1));
  count(item.countedAs, -1);
  updateFirstAndLastFrameLocators();
  // Every folder is probed again: write permissions may have changed meanwhile.
  dirList_.clear();
  for (const Item& other : files_) probeDirectory(other.entry->FilePath());
  updateAllWritable();
  return std::move(item.entry);
}

tTracefileEntry& tTracefileList::getFile(std::int32_t Index) const {
  if (Index < 1 || Index > Count()) throw IOError("Error: file index out of bounds (tTracefileList.getFile).");
  return *files_[static_cast<std::size_t>(Index - 1)].entry;
}

void tTracefileList::sort(tTracefileSortType SortType) {
  if (SortType == stFilename) {
    std::stable_sort(files_.begin(), files_.end(),
                     [](const Item& a, const Item& b) { return a.entry->FileName() < b.entry->FileName(); });
  } else {
    // Each file's first frame is read once, before the sort compares.
    for (Item& item : files_) item.entry->FirstFrameTimestamp();
    std::stable_sort(files_.begin(), files_.end(), [](const Item& a, const Item& b) {
      return CompareFrameTimeStamps(a.entry->FirstFrameTimestamp(), b.entry->FirstFrameTimestamp()) < 0;
    });
  }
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
  if (last.FrameCount() != 0)
    lastFrame_.initialize(Count(), static_cast<std::int64_t>(last.FrameCount()),
                          static_cast<std::int64_t>(last.GeneralStatistics().LastFrameOffset));
  else
    lastFrame_.initialize(Count(), INT64_MAX, INT64_MAX);
}

void tTracefileList::changeListposition(std::int32_t Index1, std::int32_t Index2) {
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
