#include "platform/file_steps.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace vvd::platform {

namespace {
std::mutex gLock;
FileStepObserver gObserver;
// Whether an observer is installed: without one a step costs one load, not a lock.
std::atomic<bool> gObserved{false};
}  // namespace

void ObserveFileSteps(FileStepObserver Observer) {
  const std::lock_guard<std::mutex> hold(gLock);
  gObserver = std::move(Observer);
  gObserved.store(static_cast<bool>(gObserver));
}

void NoteFileStep(FileStep Step, const std::string& Path) {
  if (!gObserved.load()) return;
  const std::lock_guard<std::mutex> hold(gLock);
  if (gObserver) gObserver(Step, Path);
}

}  // namespace vvd::platform
