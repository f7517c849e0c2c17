/*
 * Keeps a log of file steps in the order they are reported and answers questions about one target
 * by replaying a copy of it. The constructor installs the observer that appends to the log, and
 * the destructor puts an empty one in its place, since the observer holds this object's address.
 */
#include "support/recorded_file_steps.h"

namespace vvd::test {

using platform::FileStep;

RecordedFileSteps::RecordedFileSteps() {
  platform::ObserveFileSteps([this](FileStep step, const std::string& path) {
    const std::lock_guard<std::mutex> hold(lock_);
    steps_.push_back({step, path});
  });
}

RecordedFileSteps::~RecordedFileSteps() { platform::ObserveFileSteps({}); }

std::vector<RecordedFileSteps::Step> RecordedFileSteps::Steps() const {
  const std::lock_guard<std::mutex> hold(lock_);
  return steps_;
}

void RecordedFileSteps::Clear() {
  const std::lock_guard<std::mutex> hold(lock_);
  steps_.clear();
}

bool RecordedFileSteps::SyncedThenReplaced(const std::string& Target) const {
  bool synced = false;
  bool replaced = false;
  for (const Step& step : Steps()) {
    if (step.step == FileStep::Synced && IsTemporarySiblingOf(step.path, Target)) synced = true;
    if (step.step != FileStep::Synced && step.path == Target) {
      // The latest naming decides and uses up the sync: Synced, Replaced gives true, while Synced,
      // Replaced, Replaced gives false.
      replaced = step.step == FileStep::Replaced && synced;
      synced = false;
    }
  }
  return replaced;
}

bool RecordedFileSteps::RenamedWithoutSync(const std::string& Target) const {
  bool renamed = false;
  for (const Step& step : Steps()) {
    if (step.step == FileStep::Synced && IsTemporarySiblingOf(step.path, Target)) return false;
    if (step.step == FileStep::Replaced && step.path == Target) return false;
    if (step.step == FileStep::Renamed && step.path == Target) renamed = true;
  }
  return renamed;
}

bool IsTemporarySiblingOf(const std::string& Path, const std::string& Target) {
  const std::string marked = Target + ".vivuvidare-";
  // Six places for XXXXXX and four for .tmp; the exact size rejects longer names with the same
  // start and end.
  return Path.size() == marked.size() + 6 + 4 && Path.starts_with(marked) && Path.ends_with(".tmp");
}

}  // namespace vvd::test
