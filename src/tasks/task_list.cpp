#include "tasks/task_list.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "base/errors.h"

namespace vvd {

namespace fs = std::filesystem;

namespace {

// The folder as one spelling: absolute, without "." and "..", symbolic links of existing
// folders resolved, no trailing separator.
fs::path FolderKey(const fs::path& Folder) {
  std::error_code error;
  fs::path key = fs::weakly_canonical(Folder, error);
  if (error) key = fs::absolute(Folder, error).lexically_normal();
  if (!key.has_filename() && key.has_parent_path() && key != key.root_path()) key = key.parent_path();
  return key;
}

}  // namespace

tTaskEntry::tTaskEntry(std::string TaskName, tTaskType TaskType)
    : priv_taskname_(std::move(TaskName)), priv_tasktype_(TaskType) {}

tTaskListManager::tTaskListManager(std::string DefaultPathToTaskData)
    : priv_taskdatapath_(std::move(DefaultPathToTaskData)) {}

tTaskEntry& tTaskListManager::addTask(std::unique_ptr<tTaskEntry> NewTask) {
  if (!NewTask) throw InvalidArgumentError("Error: no task to add (tTaskListManager.addTask)");
  priv_tasklist_.push_back(std::move(NewTask));
  priv_tasklist_.back()->priv_index_ = count();
  return *priv_tasklist_.back();
}

void tTaskListManager::CheckPosition(std::int32_t Index, const char* Routine) const {
  if (Index < 0 || Index >= count())
    throw RangeError("Error: task index " + std::to_string(Index) + " out of bounds (" + Routine + ")");
}

bool tTaskListManager::IsInTaskFolder(const std::string& File) const {
  if (priv_taskdatapath_.empty()) return false;
  fs::path folder = fs::path(File).parent_path();
  if (folder.empty()) folder = ".";
  return FolderKey(folder) == FolderKey(fs::path(priv_taskdatapath_));
}

void tTaskListManager::removeTask(std::int32_t Index) {
  if (Index < 1 || Index > count())
    throw RangeError("Error: task index " + std::to_string(Index) + " out of bounds (tTaskListManager.removeTask)");
  const std::size_t position = static_cast<std::size_t>(Index - 1);
  const std::string& file = priv_tasklist_[position]->ParameterFile();
  if (!file.empty()) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(file, error);
    // Only a file (or a link, never its target) directly in the task folder is ours to delete,
    // and only with the last entry naming it: the same file may be listed twice.
    if (!error && (fs::is_regular_file(status) || fs::is_symlink(status)) && IsInTaskFolder(file) &&
        !NamedByAnotherEntry(position))
      fs::remove(file, error);  // a failed deletion leaves the file; the entry goes anyway
  }
  priv_tasklist_.erase(priv_tasklist_.begin() + static_cast<std::ptrdiff_t>(position));
  Renumber(position);
}

bool tTaskListManager::NamedByAnotherEntry(std::size_t Position) const {
  std::error_code error;
  const fs::path file = fs::absolute(fs::path(priv_tasklist_[Position]->ParameterFile()), error).lexically_normal();
  for (std::size_t other = 0; other < priv_tasklist_.size(); ++other) {
    if (other == Position || priv_tasklist_[other]->ParameterFile().empty()) continue;
    const fs::path candidate =
        fs::absolute(fs::path(priv_tasklist_[other]->ParameterFile()), error).lexically_normal();
    // Another spelling or a hard link of the file is the same file.
    if (candidate == file || fs::equivalent(candidate, file, error)) return true;
  }
  return false;
}

tTaskEntry* tTaskListManager::getTask(std::int32_t Index) const noexcept {
  if (Index < 1 || Index > count()) return nullptr;
  return priv_tasklist_[static_cast<std::size_t>(Index - 1)].get();
}

void tTaskListManager::clear() noexcept { priv_tasklist_.clear(); }

void tTaskListManager::ExchangeTasks(std::int32_t Index1, std::int32_t Index2) {
  CheckPosition(Index1, "tTaskListManager.ExchangeTasks");
  CheckPosition(Index2, "tTaskListManager.ExchangeTasks");
  std::swap(priv_tasklist_[static_cast<std::size_t>(Index1)], priv_tasklist_[static_cast<std::size_t>(Index2)]);
  Renumber(0);
}

void tTaskListManager::MoveTaskToIndex(std::int32_t CurIndex, std::int32_t NewIndex) {
  CheckPosition(CurIndex, "tTaskListManager.MoveTaskToIndex");
  CheckPosition(NewIndex, "tTaskListManager.MoveTaskToIndex");
  auto entry = std::move(priv_tasklist_[static_cast<std::size_t>(CurIndex)]);
  priv_tasklist_.erase(priv_tasklist_.begin() + CurIndex);
  priv_tasklist_.insert(priv_tasklist_.begin() + NewIndex, std::move(entry));
  Renumber(0);
}

void tTaskListManager::Renumber(std::size_t From) noexcept {
  for (std::size_t i = From; i < priv_tasklist_.size(); ++i) priv_tasklist_[i]->priv_index_ = static_cast<std::int32_t>(i + 1);
}

}  // namespace vvd
