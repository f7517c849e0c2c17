#include "platform/file_ops.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_replace.h"
#include "platform/file_steps.h"

namespace vvd::platform {

int RenameNoReplace(const std::string& From, const std::string& To) {
  if (::renameat2(AT_FDCWD, From.c_str(), AT_FDCWD, To.c_str(), RENAME_NOREPLACE) == 0) {
    LetGoOfTemporary(From);
    NoteFileStep(FileStep::Renamed, To);
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the flag: a hard link fails on an existing name just as well.
  if (::link(From.c_str(), To.c_str()) != 0) return errno;
  if (::unlink(From.c_str()) != 0) {
    const int error = errno;
    ::unlink(To.c_str());
    return error;
  }
  LetGoOfTemporary(From);
  NoteFileStep(FileStep::Renamed, To);
  return 0;
}

}  // namespace vvd::platform
