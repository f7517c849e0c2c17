#pragma once
// tTraceWriter: the abstract writer of one capture file. Callers open it, write the format's
// header, hand it frames one by one (they are kept in a write list and written in one go
// whenever the list holds MaxFramesInMem frames), flush and close it. The format's part is
// Flush, which writes the listed frames.
//
// Output goes through one large buffer (1 MiB) into the file, in writes of 64 KiB. Every failure of the
// file system (full disk, file too large, closed file) raises EWriterException 103 at once;
// after a failure the writer writes nothing more and the frames it was given are dropped, so
// no frame is ever written twice. With WriteBehind set, full buffers are queued (up to four)
// for a thread of the writer's own that hands them to the file while the next ones are
// filled; a failure is then raised by a later write, Flush or Close instead of at once.
// The error names the frame whose bytes the file refused ("Error writing frame 4 to file
// "x.pcapng": File too large") when they are those of the frame being handed over; bytes
// buffered before it are not told apart by frame, so a refusal among them names the file and
// the reason alone ("Error writing to file "x.pcapng": File too large", frame index 0), never
// the frame that happened to be at hand.
//
// Outputs the user named are written under a temporary name (WriteThroughTemporary): the
// writer holds the temporary file until PutInPlace gives it its real name, and removes it
// when it goes without that. This one guard covers every way a run can end early (a write
// error, a writer exception such as a missing interface, an abort, an exception of the
// caller), so no task keeps cleanup of its own.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <sys/uio.h>

#include "base/base_enums.h"
#include "base/date_time.h"
#include "base/diagnostics.h"
#include "base/errors.h"
#include "base/frame_time_stamp.h"
#include "loader/raw_frame.h"
#include "loader/time_zone_handler.h"
#include "platform/file_replace.h"

namespace vvd {

// A writer failure the caller must see: 101 no interfaces, 102 frame and interface link id
// mismatch, 103 write error (the writer entries of the diagnostic catalogue), with the index
// of the frame concerned (0 when none) and, for a frame that came from a file, where it came
// from (SourceFrame: its file's list position and its index there, as the frame carries them).
// The index counts the frames of the output, in the order they were handed over; a task names
// the input frame by SourceFrame instead, which is what the user can find in the capture.
class EWriterException : public Error {
public:
  EWriterException(std::int32_t MsgID, const std::string& Msg, std::int64_t FrameIndex,
                   const tFileFrameLocation& SourceFrame = {})
      : Error(Msg), priv_MsgID_(MsgID), priv_FrameIndex_(FrameIndex), sourceFrame_(SourceFrame) {}
  const char* kindName() const noexcept override { return "Writer error"; }

  std::int32_t MessageID() const noexcept { return priv_MsgID_; }
  // "MSG_WRITER_INTERFACE_UNDEFINED", "MSG_WRITER_LINKID_MISMATCH",
  // "MSG_WRITER_ERROR_WRITING_FRAME"; empty for another number.
  const char* MessageName() const noexcept;
  std::int64_t FrameIndex() const noexcept { return priv_FrameIndex_; }
  void setFrameIndex(std::int64_t Value) noexcept { priv_FrameIndex_ = Value; }
  // The input frame concerned: FileFrameIndex 0 when the error names no frame, or the frame
  // came from no file.
  const tFileFrameLocation& SourceFrame() const noexcept { return sourceFrame_; }

private:
  std::int32_t priv_MsgID_;
  std::int64_t priv_FrameIndex_;
  tFileFrameLocation sourceFrame_;
};

class tTraceWriter {
public:
  static constexpr std::int32_t kDefaultMaxFramesInMem = 10'000;
  static constexpr std::size_t kOutputBufferSize = std::size_t{1} << 20;
  // The most one call of the system writes. The page cache copies larger writes into larger
  // folios, which cost two to four times as much kernel time per byte on the machines
  // measured (virtual machines with ext4); 64 KiB pieces cost no more than 4 KiB ones.
  static constexpr std::size_t kSystemWriteSize = std::size_t{64} << 10;
  // The most pieces one call of the system takes (the system's limit).
  static constexpr std::size_t kGatheredPiecesPerCall = 1024;

  // DiscardFramesAfterWrite: frames handed over as unique_ptr are freed once written (they
  // always are: the writer owns them); frames lent by reference stay the caller's.
  tTraceWriter(std::string Filename, bool DiscardFramesAfterWrite);
  // Closes the file when still open without writing what is pending (call Flush and Close
  // first); frames still listed are dropped unwritten. A temporary file not put in place is
  // removed.
  virtual ~tTraceWriter();
  tTraceWriter(const tTraceWriter&) = delete;
  tTraceWriter& operator=(const tTraceWriter&) = delete;

  // Creates (or truncates) the file. False on failure, with IOStatus set to the system's
  // error number. With CreateNew set, an existing file is never opened (IOStatus EEXIST).
  // With WriteThroughTemporary set, an empty temporary file next to Filename is created and
  // opened instead (Filename itself is not touched until PutInPlace).
  bool Open();
  // Opens the existing file Filename to add to its end (nothing is truncated), for a writer
  // that continues a file an earlier writer wrote and closed (the PCAPng writer then adopts
  // the interfaces written before instead of writing a header). False on failure, with
  // IOStatus set (ENOENT when the file does not exist).
  bool OpenToAppend();
  // Writes what is still buffered, closes the file and sets its modification time by
  // TimeStampMode. Throws EWriterException 103 when the buffered bytes or the close fail
  // (the file is closed nevertheless). Closing a writer that failed before writes nothing
  // and throws nothing.
  void Close();
  bool isOpen() const noexcept { return handle_ >= 0; }

  // --- writing under a temporary name ---
  // Set before Open: the output goes into "<Filename>.vivuvidare-XXXXXX.tmp" (platform::
  // CreateTemporarySibling) until PutInPlace. A writer that goes before PutInPlace succeeded
  // closes and removes that file, so an output that was not completed leaves nothing behind.
  bool WriteThroughTemporary() const noexcept { return throughTemporary_; }
  void setWriteThroughTemporary(bool Value) noexcept { throughTemporary_ = Value; }
  // The file written into: the temporary file while the writer holds one, else Filename.
  const std::string& OutputPath() const noexcept {
    return temporary_.Path().empty() ? prot_Filename : temporary_.Path();
  }
  // After Close: the temporary file takes the name Filename, over an existing file when
  // ReplaceExisting, else only where no file of that name exists (EEXIST). 0 or the system's
  // error number: EINVAL when the writer holds no temporary file or is still open, the
  // failure's error when a write failed (an incomplete file is never put in place). On
  // failure the temporary file stays the writer's and goes with it.
  int PutInPlace(bool ReplaceExisting);
  // Closes without writing what is pending and removes the temporary file now.
  void Discard() noexcept;

  // Takes the frame into the write list (the writer owns it from now on), notes its time as
  // first or last frame time, and flushes when the list holds MaxFramesInMem frames.
  void addFrameToList(std::unique_ptr<tRawFrame> NewFrame);
  // The same for a frame that stays the caller's: it must live until it has been flushed.
  void addFrameToList(const tRawFrame& NewFrame);
  std::int32_t FramesInMem() const noexcept { return static_cast<std::int32_t>(prot_WriteFrames.size()); }

  // Writes the listed frames and empties the list; the format's part.
  virtual void Flush() = 0;

  const std::string& Filename() const noexcept { return prot_Filename; }
  // The name errors give the file: Filename unless set. A caller that writes into a temporary
  // file of its own sets the name the user knows the output by.
  const std::string& NameInMessages() const noexcept { return nameInMessages_.empty() ? prot_Filename : nameInMessages_; }
  void setNameInMessages(std::string Value) { nameInMessages_ = std::move(Value); }
  bool DiscardFramesAfterWrite() const noexcept { return prot_discardonwrite; }
  // Buffers handed to the file on a thread of the writer's own (set before Open).
  bool WriteBehind() const noexcept { return writeBehind_; }
  void setWriteBehind(bool Value) noexcept { writeBehind_ = Value; }
  // Open the file only when it does not exist yet (no file is ever replaced).
  bool CreateNew() const noexcept { return createNew_; }
  void setCreateNew(bool Value) noexcept { createNew_ = Value; }
  // The system's error number of the last failed file operation (0 = none).
  std::int32_t IOStatus() const noexcept { return prot_IOstatus; }
  // True once a write failed: nothing more is written.
  bool Failed() const noexcept { return failed_; }
  std::int32_t MaxFramesInMem() const noexcept { return prot_maxframes; }
  // At least 1.
  void setMaxFramesInMem(std::int64_t Value) noexcept;
  std::int32_t FlushCount() const noexcept { return prot_flushcount; }
  // Size of the output buffer (set before Open): kOutputBufferSize unless a caller that
  // keeps many writers open at once asks for less (at least 4 KiB).
  std::size_t BufferSize() const noexcept { return bufferSize_; }
  void setBufferSize(std::size_t Value) noexcept { bufferSize_ = Value < 4096 ? 4096 : Value; }
  // The times of the frames added so far, for a writer that continues the file of an earlier
  // one: handing the earlier writer's range to the new one makes the file time of
  // tsmFirstFrame and tsmLastFrame cover the whole file.
  struct tFrameTimeRange {
    tFrameTimeStamp Lowest{};
    tFrameTimeStamp Highest{};
    std::int64_t LowestUTC = 0;
    std::int64_t HighestUTC = 0;
    bool Valid = false;
  };
  tFrameTimeRange FrameTimeRange() const noexcept {
    return {prot_lowesttimestamp, prot_highesttimestamp, lowestUTC_, highestUTC_, haveFrameTimes_};
  }
  void setFrameTimeRange(const tFrameTimeRange& Value) noexcept;
  // Hands whole blocks that the caller assembled in Pieces (Frames frames in all) to the file,
  // after everything buffered, without copying them into the buffer: for a caller that takes
  // blocks straight from the bytes it read. Throws EWriterException 103 as the buffered writes
  // do.
  void WriteGathered(std::span<const iovec> Pieces, std::int64_t Frames);
  // Frames written so far.
  std::int64_t FramesWritten() const noexcept { return framesWritten_; }
  // Bytes handed to the file so far (written or still buffered).
  std::uint64_t BytesWritten() const noexcept { return bytesWritten_; }
  // Earliest and latest frame time added (local frame times, as frames carry them); zero
  // before the first frame.
  const tFrameTimeStamp& FirstFrameTimestamp() const noexcept { return prot_lowesttimestamp; }
  const tFrameTimeStamp& LastFrameTimestamp() const noexcept { return prot_highesttimestamp; }
  // The file time of tsmOriginalFile and tsmSpecificDate, as local time.
  DateTime AbsoluteTimestamp() const noexcept { return prot_absolutetimestamp; }
  void setAbsoluteTimestamp(DateTime Value) noexcept { prot_absolutetimestamp = Value; }
  tFileTimestampMode TimeStampMode() const noexcept { return prot_timestampmode; }
  void setTimeStampMode(tFileTimestampMode Value) noexcept { prot_timestampmode = Value; }
  // Nanoseconds the last Flush took.
  std::int64_t LastFlushDuration() const noexcept { return prot_FlushDuration; }

  // The UTC seconds of a frame's local time: back by the offset its loader applied, or, for a
  // frame that carries none (its file held local time), by the zone's offset for that local
  // time.
  std::int64_t FrameUTCSeconds(const tRawFrame& Frame) noexcept;

protected:
  // --- output ---
  // Appends bytes to the output; throws EWriterException 103 when the file system refuses them
  // (or bytes buffered before them).
  void WriteBytes(const void* Data, std::size_t Size);
  // The bytes handed over from now on, until EndFrameBytes, are those of frame FrameIndex,
  // which came from Source (its file position): a write error whose first refused byte lies
  // among them names that frame.
  void BeginFrameBytes(std::int64_t FrameIndex, const tFileFrameLocation& Source = {}) noexcept;
  void EndFrameBytes() noexcept { frameBytesEnd_ = bytesWritten_; }
  void WriteZeros(std::size_t Size);
  // Hands everything buffered to the file.
  void DrainBuffer();
  // Marks the writer failed, drops the buffer and the write list, and throws 103.
  [[noreturn]] void FailWrite(int SystemError);
  // The text of error 103 for a frame index.
  std::string WriteErrorText(std::int64_t FrameIndex) const;
  // The text of error 103 when the file system refused the bytes: the frame when FrameIndex is
  // above 0 (else the file alone), and the system's reason, so that a full disk reads as one and
  // not as any other failure.
  std::string WriteFailureText(std::int64_t FrameIndex, int SystemError) const;
  // Empties the write list, freeing the frames the writer owns.
  void ClearWriteList() noexcept;
  // Notes a frame's time as first or last frame time.
  void NoteFrameTime(const tRawFrame& Frame);

  std::string prot_Filename;
  bool prot_discardonwrite;
  // The write list in order; owned frames are kept alive by ownedFrames_.
  std::vector<const tRawFrame*> prot_WriteFrames;
  std::vector<std::unique_ptr<tRawFrame>> ownedFrames_;
  std::int32_t prot_IOstatus = 0;
  std::int32_t prot_maxframes = kDefaultMaxFramesInMem;
  std::int32_t prot_flushcount = 0;
  std::int64_t framesWritten_ = 0;
  // The frame whose bytes are being handed over (BeginFrameBytes), and where they lie among
  // the bytes of this writer: from frameBytesBegin_ up to frameBytesEnd_.
  std::int64_t FrameIndexForErrors = 0;
  tFileFrameLocation frameSource_;
  std::uint64_t frameBytesBegin_ = 0;
  std::uint64_t frameBytesEnd_ = 0;
  tFrameTimeStamp prot_lowesttimestamp{};
  tFrameTimeStamp prot_highesttimestamp{};
  std::int64_t lowestUTC_ = 0;
  std::int64_t highestUTC_ = 0;
  bool haveFrameTimes_ = false;
  DateTime prot_absolutetimestamp{};
  tFileTimestampMode prot_timestampmode = tsmNone;
  std::int64_t prot_FlushDuration = 0;
  tTimeZoneHandler TimeZoneHandler;

private:
  class tWriteBehindThread;

  void SetFileTimeByMode();
  // Waits for the write-behind thread to hand over what it holds; its failure, or 0.
  int WaitWrittenBehind() noexcept;
  void StopWriteBehind() noexcept;

  bool OpenWithFlags(int Flags);
  // The frame whose bytes the file refused first, when it is the one marked by BeginFrameBytes;
  // 0 otherwise. Asked right after a write failed, before anything else is written.
  std::int64_t FrameMetByFailure() const noexcept;

  bool writeBehind_ = false;
  bool throughTemporary_ = false;
  std::string nameInMessages_;
  // Removes its file when the writer goes (after the destructor closed the handle).
  platform::TemporarySibling temporary_;
  // First size of the buffer; it doubles up to bufferSize_ as bytes come.
  static constexpr std::size_t kFirstBufferSize = 64 * 1024;
  std::size_t bufferSize_ = kOutputBufferSize;
  std::unique_ptr<tWriteBehindThread> behind_;
  int handle_ = -1;
  bool createNew_ = false;
  bool failed_ = false;
  std::vector<std::uint8_t> buffer_;
  std::size_t used_ = 0;
  std::uint64_t bytesWritten_ = 0;
  // Where this writer's bytes begin in the file (its end for a file opened to append); -1 when
  // the file cannot tell its position (a pipe).
  std::int64_t fileStart_ = -1;
};

}  // namespace vvd
