#include "loader/trace_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "base/log.h"
#include "platform/file_info.h"

namespace vvd {

const char* EWriterException::MessageName() const noexcept {
  switch (priv_MsgID_) {
    case MSG_WRITER_INTERFACE_UNDEFINED: return "MSG_WRITER_INTERFACE_UNDEFINED";
    case MSG_WRITER_LINKID_MISMATCH: return "MSG_WRITER_LINKID_MISMATCH";
    case MSG_WRITER_ERROR_WRITING_FRAME: return "MSG_WRITER_ERROR_WRITING_FRAME";
    default: return "";
  }
}

namespace {

// Writes all bytes, at most kSystemWriteSize per call; the system's error number on failure,
// 0 on success.
int WriteAll(int handle, const std::uint8_t* data, std::size_t size) noexcept {
  while (size > 0) {
    const ssize_t written = ::write(handle, data, std::min(size, tTraceWriter::kSystemWriteSize));
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return EIO;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

}  // namespace

// Full buffers handed to the file on a thread of its own. Submit swaps the caller's full
// buffer for an empty one and queues it; it waits only when every buffer of the ring waits to
// be written, so that neither side stops at each hand-over (a sleeping thread takes long to
// wake on virtual machines). The first failure is kept and answered to every later call.
class tTraceWriter::tWriteBehindThread {
public:
  // Buffers in the ring besides the caller's own: the writer's memory is this many times the
  // buffer size more.
  static constexpr std::size_t kQueuedBuffers = 4;

  explicit tWriteBehindThread(int Handle) : handle_(Handle), thread_([this] { Run(); }) {}
  ~tWriteBehindThread() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // Hands Buffer's first Used bytes over and gives back an empty buffer of the same size;
  // the failure of an earlier write instead (0 when none).
  int Submit(std::vector<std::uint8_t>& Buffer, std::size_t Used) {
    std::unique_lock lock(mutex_);
    if (queued_.size() >= kQueuedBuffers) {
      submitterWaits_ = true;
      changed_.wait(lock, [this] { return queued_.size() < kQueuedBuffers || error_ != 0; });
      submitterWaits_ = false;
    }
    if (error_ != 0) return error_;
    std::vector<std::uint8_t> empty;
    if (!spares_.empty()) {
      empty = std::move(spares_.back());
      spares_.pop_back();
    }
    if (empty.size() != Buffer.size()) empty.resize(Buffer.size());
    queued_.push_back({std::move(Buffer), Used});
    Buffer = std::move(empty);
    if (threadWaits_) changed_.notify_all();
    return 0;
  }
  // Waits until nothing is queued or being written; the first failure, or 0.
  int Wait() {
    std::unique_lock lock(mutex_);
    submitterWaits_ = true;
    changed_.wait(lock, [this] { return (queued_.empty() && !writing_) || error_ != 0; });
    submitterWaits_ = false;
    return error_;
  }

private:
  struct tQueued {
    std::vector<std::uint8_t> Bytes;
    std::size_t Used = 0;
  };

  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (queued_.empty()) {
        if (stopping_) return;
        threadWaits_ = true;
        changed_.wait(lock, [this] { return !queued_.empty() || stopping_; });
        threadWaits_ = false;
        continue;
      }
      tQueued next = std::move(queued_.front());
      queued_.pop_front();
      writing_ = true;
      const bool skip = error_ != 0;
      lock.unlock();
      const int error = skip ? 0 : WriteAll(handle_, next.Bytes.data(), next.Used);
      lock.lock();
      writing_ = false;
      if (error != 0 && error_ == 0) error_ = error;
      spares_.push_back(std::move(next.Bytes));
      if (submitterWaits_) changed_.notify_all();
    }
  }

  const int handle_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<tQueued> queued_;                    // full buffers in order
  std::vector<std::vector<std::uint8_t>> spares_;  // written buffers, for reuse
  bool writing_ = false;
  bool threadWaits_ = false;
  bool submitterWaits_ = false;
  bool stopping_ = false;
  int error_ = 0;
  std::thread thread_;
};

tTraceWriter::tTraceWriter(std::string Filename, bool DiscardFramesAfterWrite)
    : prot_Filename(std::move(Filename)), prot_discardonwrite(DiscardFramesAfterWrite) {}

tTraceWriter::~tTraceWriter() {
  StopWriteBehind();
  if (handle_ >= 0) ::close(handle_);
}

int tTraceWriter::WaitWrittenBehind() noexcept { return behind_ ? behind_->Wait() : 0; }

void tTraceWriter::StopWriteBehind() noexcept { behind_.reset(); }

void tTraceWriter::setMaxFramesInMem(std::int64_t Value) noexcept {
  if (Value < 1) Value = 1;
  if (Value > INT32_MAX) Value = INT32_MAX;
  prot_maxframes = static_cast<std::int32_t>(Value);
}

bool tTraceWriter::Open() {
  if (throughTemporary_) {
    // The temporary file is new and empty: opened as it is, neither created nor truncated.
    if (const int error = temporary_.Create(prot_Filename); error != 0) {
      prot_IOstatus = error;
      return false;
    }
    if (OpenWithFlags(O_WRONLY | O_CLOEXEC)) return true;
    temporary_.Discard();
    return false;
  }
  if (createNew_) return OpenWithFlags(O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC);
  if (!OpenWithFlags(O_WRONLY | O_CREAT | O_CLOEXEC)) return false;
  // Truncated only when it holds bytes: ext4 pushes a file truncated to nothing to the disk
  // when it is closed (a safety for programs that rewrite files in place), which would make
  // closing an output written into an empty temporary file wait for a flush of all of it.
  struct stat status {};
  if (::fstat(handle_, &status) == 0 && (!S_ISREG(status.st_mode) || status.st_size == 0)) return true;
  if (::ftruncate(handle_, 0) == 0) return true;
  prot_IOstatus = errno;
  StopWriteBehind();
  ::close(handle_);
  handle_ = -1;
  return false;
}

bool tTraceWriter::OpenToAppend() { return OpenWithFlags(O_WRONLY | O_APPEND | O_CLOEXEC); }

void tTraceWriter::setFrameTimeRange(const tFrameTimeRange& Value) noexcept {
  prot_lowesttimestamp = Value.Lowest;
  prot_highesttimestamp = Value.Highest;
  lowestUTC_ = Value.LowestUTC;
  highestUTC_ = Value.HighestUTC;
  haveFrameTimes_ = Value.Valid;
}

bool tTraceWriter::OpenWithFlags(int flags) {
  StopWriteBehind();
  if (handle_ >= 0) {
    ::close(handle_);
    handle_ = -1;
  }
  int handle = -1;
  do {
    handle = ::open(OutputPath().c_str(), flags, 0666);
  } while (handle < 0 && errno == EINTR);
  if (handle < 0) {
    prot_IOstatus = errno;
    return false;
  }
  handle_ = handle;
  prot_IOstatus = 0;
  failed_ = false;
  used_ = 0;
  bytesWritten_ = 0;
  FrameIndexForErrors = 0;
  frameSource_ = {};
  frameBytesBegin_ = frameBytesEnd_ = 0;
  // A file opened to append takes this writer's bytes after its own.
  fileStart_ = ::lseek(handle_, 0, (flags & O_APPEND) != 0 ? SEEK_END : SEEK_CUR);
  // The buffer starts small and grows up to its size as the output needs it: a writer opened
  // for a few frames (a conversation file reopened to append) costs no full buffer.
  const std::size_t firstSize = std::min(bufferSize_, kFirstBufferSize);
  if (buffer_.size() < firstSize || buffer_.size() > bufferSize_) {
    buffer_.assign(firstSize, 0);
    buffer_.shrink_to_fit();
  }
  if (writeBehind_) behind_ = std::make_unique<tWriteBehindThread>(handle_);
  return true;
}

std::string tTraceWriter::WriteErrorText(std::int64_t FrameIndex) const {
  return "Error writing frame " + std::to_string(FrameIndex) + " to file \"" + NameInMessages() + "\"";
}

std::string tTraceWriter::WriteFailureText(std::int64_t FrameIndex, int SystemError) const {
  const std::string what = FrameIndex > 0 ? WriteErrorText(FrameIndex) : "Error writing to file \"" + NameInMessages() + "\"";
  return what + ": " + std::strerror(SystemError);
}

void tTraceWriter::BeginFrameBytes(std::int64_t FrameIndex, const tFileFrameLocation& Source) noexcept {
  FrameIndexForErrors = FrameIndex;
  frameSource_ = Source;
  frameBytesBegin_ = bytesWritten_;
  frameBytesEnd_ = UINT64_MAX;
}

std::int64_t tTraceWriter::FrameMetByFailure() const noexcept {
  if (FrameIndexForErrors <= 0 || handle_ < 0 || fileStart_ < 0) return 0;
  // What the file took ends where it refused: its position after the last write, which a
  // write that fails leaves where it was.
  const off_t position = ::lseek(handle_, 0, SEEK_CUR);
  if (position < fileStart_) return 0;
  const auto accepted = static_cast<std::uint64_t>(position - fileStart_);
  return accepted >= frameBytesBegin_ && accepted < frameBytesEnd_ ? FrameIndexForErrors : 0;
}

void tTraceWriter::ClearWriteList() noexcept {
  prot_WriteFrames.clear();
  ownedFrames_.clear();
}

void tTraceWriter::FailWrite(int SystemError) {
  const std::int64_t frame = FrameMetByFailure();
  failed_ = true;
  prot_IOstatus = SystemError;
  used_ = 0;
  ClearWriteList();
  const std::string text = WriteFailureText(frame, SystemError);
  log::Fatal(text);
  throw EWriterException(MSG_WRITER_ERROR_WRITING_FRAME, text, frame, frame > 0 ? frameSource_ : tFileFrameLocation{});
}

void tTraceWriter::DrainBuffer() {
  if (failed_) FailWrite(prot_IOstatus != 0 ? prot_IOstatus : EIO);
  if (handle_ < 0) FailWrite(EBADF);
  if (used_ == 0) return;
  const int error = behind_ ? behind_->Submit(buffer_, used_) : WriteAll(handle_, buffer_.data(), used_);
  used_ = 0;
  if (error != 0) FailWrite(error);
}

void tTraceWriter::WriteBytes(const void* Data, std::size_t Size) {
  if (failed_ || handle_ < 0) FailWrite(failed_ && prot_IOstatus != 0 ? prot_IOstatus : EBADF);
  if (Size == 0) return;
  const auto* bytes = static_cast<const std::uint8_t*>(Data);
  bytesWritten_ += Size;
  if (Size <= buffer_.size() - used_) {
    std::memcpy(buffer_.data() + used_, bytes, Size);
    used_ += Size;
    return;
  }
  if (buffer_.size() < bufferSize_) {
    buffer_.resize(std::min(bufferSize_, std::max(buffer_.size() * 2, used_ + Size)));
    if (Size <= buffer_.size() - used_) {
      std::memcpy(buffer_.data() + used_, bytes, Size);
      used_ += Size;
      return;
    }
  }
  DrainBuffer();
  if (Size >= buffer_.size()) {
    // Straight to the file, after what is being written behind.
    if (const int error = WaitWrittenBehind(); error != 0) FailWrite(error);
    if (const int error = WriteAll(handle_, bytes, Size); error != 0) FailWrite(error);
    return;
  }
  std::memcpy(buffer_.data(), bytes, Size);
  used_ = Size;
}

void tTraceWriter::WriteGathered(std::span<const iovec> Pieces, std::int64_t Frames) {
  // The blocks of several frames are not told apart: only a frame alone is named by an error.
  BeginFrameBytes(Frames == 1 ? framesWritten_ + 1 : 0);
  DrainBuffer();
  if (const int error = WaitWrittenBehind(); error != 0) FailWrite(error);
  // Pieces are copied one call's worth at a time, so that a partial write can resume inside a
  // piece without changing the caller's list.
  std::array<iovec, kGatheredPiecesPerCall> batch;
  std::size_t next = 0;
  std::size_t skip = 0;  // bytes of Pieces[next] already written
  while (next < Pieces.size()) {
    std::size_t count = 0;
    std::size_t bytes = 0;
    for (std::size_t i = next; i < Pieces.size() && count < batch.size() && bytes < kSystemWriteSize; ++i) {
      const std::size_t offset = i == next ? skip : 0;
      batch[count++] = {static_cast<std::uint8_t*>(Pieces[i].iov_base) + offset, Pieces[i].iov_len - offset};
      bytes += Pieces[i].iov_len - offset;
    }
    const ssize_t written = ::writev(handle_, batch.data(), static_cast<int>(count));
    if (written < 0) {
      if (errno == EINTR) continue;
      FailWrite(errno);
    }
    if (written == 0) FailWrite(EIO);
    bytesWritten_ += static_cast<std::uint64_t>(written);
    auto left = static_cast<std::size_t>(written);
    while (left > 0 && next < Pieces.size()) {
      const std::size_t rest = Pieces[next].iov_len - skip;
      if (left < rest) {
        skip += left;
        left = 0;
      } else {
        left -= rest;
        skip = 0;
        ++next;
      }
    }
    // Empty pieces at the end of a call are stepped over.
    while (next < Pieces.size() && Pieces[next].iov_len == skip) {
      skip = 0;
      ++next;
    }
  }
  EndFrameBytes();
  framesWritten_ += Frames;
}

void tTraceWriter::WriteZeros(std::size_t Size) {
  static constexpr std::uint8_t kZeros[64] = {};
  while (Size > 0) {
    const std::size_t part = Size < sizeof kZeros ? Size : sizeof kZeros;
    WriteBytes(kZeros, part);
    Size -= part;
  }
}

std::int64_t tTraceWriter::FrameUTCSeconds(const tRawFrame& Frame) noexcept {
  const std::int64_t local = Frame.Timestamp().datetime.seconds;
  const std::int32_t offset = Frame.UTCOffset().has_value()
                                  ? *Frame.UTCOffset()
                                  : TimeZoneHandler.GetUTCOffsetMinutesForLocal(DateTime{local});
  return local - std::int64_t{offset} * 60;
}

void tTraceWriter::NoteFrameTime(const tRawFrame& Frame) {
  const tFrameTimeStamp& time = Frame.Timestamp();
  if (!haveFrameTimes_ || time < prot_lowesttimestamp) {
    prot_lowesttimestamp = time;
    lowestUTC_ = FrameUTCSeconds(Frame);
  }
  if (!haveFrameTimes_ || time > prot_highesttimestamp) {
    prot_highesttimestamp = time;
    highestUTC_ = FrameUTCSeconds(Frame);
  }
  haveFrameTimes_ = true;
}

void tTraceWriter::addFrameToList(std::unique_ptr<tRawFrame> NewFrame) {
  if (!NewFrame) return;
  NoteFrameTime(*NewFrame);
  prot_WriteFrames.push_back(NewFrame.get());
  ownedFrames_.push_back(std::move(NewFrame));
  if (prot_WriteFrames.size() >= static_cast<std::size_t>(prot_maxframes)) Flush();
}

void tTraceWriter::addFrameToList(const tRawFrame& NewFrame) {
  NoteFrameTime(NewFrame);
  prot_WriteFrames.push_back(&NewFrame);
  if (prot_WriteFrames.size() >= static_cast<std::size_t>(prot_maxframes)) Flush();
}

void tTraceWriter::Close() {
  log::MethodScope scope("tTraceWriter.Close");
  if (handle_ < 0) return;
  if (failed_) {
    StopWriteBehind();
    ::close(handle_);
    handle_ = -1;
    return;
  }
  int error = WaitWrittenBehind();
  StopWriteBehind();
  if (used_ > 0 && error == 0) error = WriteAll(handle_, buffer_.data(), used_);
  used_ = 0;
  // A failure of the close itself (a file system that writes late) names no frame.
  const std::int64_t frame = error != 0 ? FrameMetByFailure() : 0;
  if (::close(handle_) != 0 && error == 0 && errno != EINTR) error = errno;
  handle_ = -1;
  if (error != 0) {
    failed_ = true;
    prot_IOstatus = error;
    const std::string text = WriteFailureText(frame, error);
    log::Fatal(text);
    throw EWriterException(MSG_WRITER_ERROR_WRITING_FRAME, text, frame, frame > 0 ? frameSource_ : tFileFrameLocation{});
  }
  SetFileTimeByMode();
}

void tTraceWriter::SetFileTimeByMode() {
  std::int64_t utc = 0;
  switch (prot_timestampmode) {
    case tsmOriginalFile:
    case tsmSpecificDate:
      if (prot_absolutetimestamp.seconds == 0) return;
      utc = prot_absolutetimestamp.seconds -
            std::int64_t{TimeZoneHandler.GetUTCOffsetMinutesForLocal(prot_absolutetimestamp)} * 60;
      break;
    case tsmFirstFrame:
      if (!haveFrameTimes_ || prot_lowesttimestamp.datetime.seconds == 0) return;
      utc = lowestUTC_;
      break;
    case tsmLastFrame:
      if (!haveFrameTimes_ || prot_highesttimestamp.datetime.seconds == 0) return;
      utc = highestUTC_;
      break;
    default: return;
  }
  if (!platform::SetFileModificationTime(OutputPath(), platform::FileTime{utc, 0})) prot_IOstatus = errno;
}

int tTraceWriter::PutInPlace(bool ReplaceExisting) {
  if (handle_ >= 0 || temporary_.Path().empty()) return EINVAL;
  if (failed_) return prot_IOstatus != 0 ? prot_IOstatus : EIO;
  return temporary_.PutInPlace(ReplaceExisting);
}

void tTraceWriter::Discard() noexcept {
  StopWriteBehind();
  if (handle_ >= 0) {
    ::close(handle_);
    handle_ = -1;
  }
  used_ = 0;
  ClearWriteList();
  temporary_.Discard();
}

}  // namespace vvd
