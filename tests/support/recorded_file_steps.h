#pragma once
// The steps that make written files durable and give them their names (platform/file_steps.h),
// recorded for a test: whether an output that replaced a file reached the disk before it took
// the file's name, and whether a new one took its name without being forced to the disk.
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_steps.h"

namespace vvd::test {

class RecordedFileSteps {
public:
  struct Step {
    platform::FileStep step;
    std::string path;
  };

  // Records the steps of the whole process until it goes.
  RecordedFileSteps();
  ~RecordedFileSteps();
  RecordedFileSteps(const RecordedFileSteps&) = delete;
  RecordedFileSteps& operator=(const RecordedFileSteps&) = delete;

  std::vector<Step> Steps() const;
  void Clear();
  // Whether Target was replaced by a temporary sibling of it ("<Target>.vivuvidare-XXXXXX.tmp") synced
  // since Target last got a name, and before the rename.
  bool SyncedThenReplaced(const std::string& Target) const;
  // Whether Target got its name as a new file, with no temporary sibling of it synced.
  bool RenamedWithoutSync(const std::string& Target) const;

private:
  mutable std::mutex lock_;
  std::vector<Step> steps_;
};

// Whether Path names a temporary sibling of Target as CreateTemporarySibling names them.
bool IsTemporarySiblingOf(const std::string& Path, const std::string& Target);

}  // namespace vvd::test
