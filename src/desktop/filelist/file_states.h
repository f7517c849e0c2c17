#pragma once
// The file list as the task list sees it: how many files it shows, and the states its rows show
// while tasks come and go and while they run. The file list's controller answers.
#include <cstdint>

#include "base/base_enums.h"

namespace vvd {
class tTracefileEntry;
}

namespace vvd::desktop {

class FileStates {
public:
  virtual ~FileStates() = default;
  // Rows in the list.
  virtual int FileCount() const = 0;
  // Every file's state after the task list changed to hold tasks tasks: "No task assigned"
  // and "Task pending" follow it (PendingStatus), other states stay.
  virtual void UpdatePendingStates(int tasks) = 0;
  // A task of a run of tasks tasks starts: every file waits ("Task pending", RunStartStatus)
  // until the task reaches it, whatever the last run or the task before left on its row.
  virtual void ShowRunStarting(int tasks) = 0;
  // The row of file shows state (percent) during a run; a file without a row changes nothing.
  virtual void ShowFileState(tTracefileEntry& file, tProcessingStatus state) = 0;
  virtual void ShowFilePercent(tTracefileEntry& file, std::int32_t percent) = 0;
  // The list sorted and shown again (after a task was added).
  virtual void SortAndShowFileList() = 0;
};

}  // namespace vvd::desktop
