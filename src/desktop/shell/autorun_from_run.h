#pragma once
// The task runner's outcome as the automatic run's record, from which an unattended run takes
// its exit code and summary lines.
#include "desktop/shell/autorun_outcome.h"
#include "desktop/tasklist/task_run_outcome.h"

namespace vvd::desktop {

// A run without a task or without a file gives no task (nothing ran). A file that completed
// with frames it could not process counts as a frame error; a task that failed as a whole (its
// message says why, e.g. a merge or an extraction that could not start) is failed.
AutoRunOutcome AutoRunOutcomeOf(const RunOutcome& run);

}  // namespace vvd::desktop
