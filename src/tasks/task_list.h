#pragma once
// The desktop program's list of tasks: tTaskEntry (name, type, task file, status) in run
// order, owned by tTaskListManager together with the folder of the task files.
//
// TaskIndex is always the entry's current 1-based position: removing, exchanging or moving
// entries renumbers the others, so an index the program holds after a removal still names the
// task at that place.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/base_enums.h"

namespace vvd {

enum class tTaskType : std::uint8_t { ttNone, ttAnonymize, ttExtract, ttEdit, ttMerge, ttSeparate };
using enum tTaskType;
template <>
inline constexpr std::size_t kEnumCount<tTaskType> = 6;

enum class tTaskStatus : std::uint8_t { tsNew, tsPending, tsRunning, tsAborted, tsFailed, tsCompleted };
using enum tTaskStatus;
template <>
inline constexpr std::size_t kEnumCount<tTaskStatus> = 6;

class tTaskEntry {
public:
  // Status tsNew, no task file, index 0 until added to a list.
  tTaskEntry(std::string TaskName, tTaskType TaskType);

  // The 1-based position in the list that holds the entry; 0 when in none.
  std::int32_t TaskIndex() const noexcept { return priv_index_; }
  const std::string& TaskName() const noexcept { return priv_taskname_; }
  void setTaskName(std::string Value) { priv_taskname_ = std::move(Value); }
  tTaskType TaskType() const noexcept { return priv_tasktype_; }
  void setTaskType(tTaskType Value) noexcept { priv_tasktype_ = Value; }
  // The task file (full path); empty when none.
  const std::string& ParameterFile() const noexcept { return priv_parameterfile_; }
  void setParameterFile(std::string Value) { priv_parameterfile_ = std::move(Value); }
  tTaskStatus Status() const noexcept { return priv_taskstatus_; }
  void setStatus(tTaskStatus Value) noexcept { priv_taskstatus_ = Value; }
  const std::string& Description() const noexcept { return priv_description_; }
  void setDescription(std::string Value) { priv_description_ = std::move(Value); }

private:
  friend class tTaskListManager;

  std::int32_t priv_index_ = 0;
  std::string priv_taskname_;
  tTaskType priv_tasktype_;
  std::string priv_parameterfile_;
  tTaskStatus priv_taskstatus_ = tsNew;
  std::string priv_description_;
};

class tTaskListManager {
public:
  // An empty list whose task files live in DefaultPathToTaskData.
  explicit tTaskListManager(std::string DefaultPathToTaskData);
  tTaskListManager(const tTaskListManager&) = delete;
  tTaskListManager& operator=(const tTaskListManager&) = delete;

  // Appends the entry, which the list owns from now on; its TaskIndex becomes the new count.
  // A null entry raises InvalidArgumentError.
  tTaskEntry& addTask(std::unique_ptr<tTaskEntry> NewTask);
  // Removes and frees the entry at Index (1-based); the entries after it move up one place.
  // Its task file is deleted first when it exists, lies directly in the task folder (a file
  // elsewhere is the user's and stays; a failed deletion is ignored) and no other entry names
  // it (the same file added twice stays until its last entry goes). An Index outside
  // 1..count raises RangeError.
  void removeTask(std::int32_t Index);
  // The entry at Index (1-based); null outside 1..count.
  tTaskEntry* getTask(std::int32_t Index) const noexcept;
  std::int32_t count() const noexcept { return static_cast<std::int32_t>(priv_tasklist_.size()); }
  // Removes and frees every entry (task files stay).
  void clear() noexcept;
  // Exchange or move entries at 0-based positions; outside the list raises RangeError.
  void ExchangeTasks(std::int32_t Index1, std::int32_t Index2);
  void MoveTaskToIndex(std::int32_t CurIndex, std::int32_t NewIndex);

  const std::string& TaskDataPath() const noexcept { return priv_taskdatapath_; }
  // The folder of new task files from now on (the preferences may name another). Files of
  // listed tasks stay where they are; only files in the current folder are deleted on removal.
  void setTaskDataPath(std::string Path) { priv_taskdatapath_ = std::move(Path); }

private:
  void Renumber(std::size_t From) noexcept;
  void CheckPosition(std::int32_t Index, const char* Routine) const;
  // True when File lies directly in the task folder.
  bool IsInTaskFolder(const std::string& File) const;
  // True when an entry other than the one at 0-based Position names the same task file.
  bool NamedByAnotherEntry(std::size_t Position) const;

  std::vector<std::unique_ptr<tTaskEntry>> priv_tasklist_;
  std::string priv_taskdatapath_;
};

}  // namespace vvd
