#include "platform/file_head.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/descriptor.h"
#include "platform/file_copy.h"
#include "platform/file_info.h"
#include "platform/file_replace.h"

namespace vvd::platform {

int ReplaceFileHead(const std::string& Path, std::uint64_t HeadLength, std::string_view NewHead,
                    const tFileHeadRewrite& How) {
  Descriptor in(::open(Path.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return errno;
  struct stat status {};
  if (::fstat(in.get(), &status) != 0) return errno;
  if (static_cast<std::uint64_t>(status.st_size) < HeadLength) return EINVAL;
  int error = 0;
  const std::string temporary = CreateTemporarySibling(How.TemporaryOf.empty() ? Path : How.TemporaryOf, &error);
  if (temporary.empty()) return error;
  error = [&] {
    Descriptor out(::open(temporary.c_str(), O_WRONLY | O_CLOEXEC));
    if (out.get() < 0) return errno;
    if (const int failed = WriteAll(out.get(), NewHead.data(), NewHead.size()); failed != 0) return failed;
    const auto rest = static_cast<std::int64_t>(static_cast<std::uint64_t>(status.st_size) - HeadLength);
    if (const int failed =
            CopyRange(in.get(), static_cast<std::int64_t>(HeadLength), rest, out.get(), kFileHeadCopyBlock, How.AfterBlock);
        failed != 0)
      return failed;
    if (const int failed = out.close(); failed != 0) return failed;
    if (!SetFileModificationTime(temporary, FileTime{status.st_mtim.tv_sec,
                                                     static_cast<std::uint32_t>(status.st_mtim.tv_nsec)}))
      return errno != 0 ? errno : EIO;
    // Over the file in one step, not forced to the disk: see the header.
    if (::rename(temporary.c_str(), Path.c_str()) != 0) return errno;
    LetGoOfTemporary(temporary);
    return 0;
  }();
  if (error != 0) RemoveFile(temporary);
  return error;
}

}  // namespace vvd::platform
