#pragma once
// The steps that make a written file durable and give it its name, as the functions of
// file_replace.h and file_ops.h take them: a file's content forced to the disk, a rename over
// an existing file, a rename to a free name. Tests observe them to check that a file replacing
// another reached the disk before the rename, which they could not see otherwise (the content
// is lost only when the machine goes down between the two).
#include <functional>
#include <string>

namespace vvd::platform {

enum class FileStep {
  Synced,    // a file's content forced to the disk; the path is that file
  Replaced,  // a file renamed over an existing one; the path is the target
  Renamed,   // a file renamed to a name no file had; the path is the target
};

using FileStepObserver = std::function<void(FileStep Step, const std::string& Path)>;

// Installs Observer for the whole process in place of the one before; an empty one ends the
// observation. The steps of every thread reach it one at a time, in the order they were taken.
void ObserveFileSteps(FileStepObserver Observer);

// Tells the observer, if one is installed, of a step taken.
void NoteFileStep(FileStep Step, const std::string& Path);

}  // namespace vvd::platform
