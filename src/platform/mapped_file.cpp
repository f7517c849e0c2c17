/*
 * Maps a whole regular file read-only into memory and owns that mapping until close, destruction
 * or a move. An open drops the earlier mapping first, so pointers into it end there even when the
 * new open fails. Only a Mapped result leaves data_ set; the other results leave it null and size_
 * 0.
 */
#include "platform/mapped_file.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/descriptor.h"

namespace vvd::platform {

MappedFile::~MappedFile() { close(); }

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      modifiedSeconds_(other.modifiedSeconds_),
      modifiedNanoseconds_(other.modifiedNanoseconds_),
      errorText_(std::move(other.errorText_)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    // Our own mapping goes first, or its address would be lost; the self check keeps it from being
    // unmapped when an object is assigned to itself.
    close();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    modifiedSeconds_ = other.modifiedSeconds_;
    modifiedNanoseconds_ = other.modifiedNanoseconds_;
    errorText_ = std::move(other.errorText_);
  }
  return *this;
}

MappedFile::OpenResult MappedFile::open(const std::string& path) {
  close();
  errorText_.clear();
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    const int error = errno;
    errorText_ = std::strerror(error);
    // ENOTDIR means that a file stands where the path needs a folder, as in "a.txt/b", so nothing
    // can exist there.
    return error == ENOENT || error == ENOTDIR ? OpenResult::NotFound : OpenResult::OpenFailed;
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    errorText_ = std::strerror(errno);
    return OpenResult::OpenFailed;
  }
  if (!S_ISREG(info.st_mode)) {
    errorText_ = "not a regular file";
    return OpenResult::OpenFailed;
  }
  modifiedSeconds_ = static_cast<std::int64_t>(info.st_mtim.tv_sec);
  modifiedNanoseconds_ = static_cast<std::uint32_t>(info.st_mtim.tv_nsec);
  // mmap refuses a length of 0, so an empty file returns here, its modification time already
  // recorded.
  if (info.st_size <= 0) return OpenResult::Empty;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  void* mapped = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, fd.get(), 0);
  if (mapped == MAP_FAILED) {
    errorText_ = std::strerror(errno);
    return OpenResult::MapFailed;
  }
  ::madvise(mapped, static_cast<std::size_t>(size), MADV_SEQUENTIAL);
  data_ = static_cast<const std::uint8_t*>(mapped);
  size_ = size;
  return OpenResult::Mapped;
}

void MappedFile::close() noexcept {
  // The null check lets close run repeatedly, or on a moved-from object.
  if (data_) ::munmap(const_cast<std::uint8_t*>(data_), static_cast<std::size_t>(size_));
  data_ = nullptr;
  size_ = 0;
}

}  // namespace vvd::platform
