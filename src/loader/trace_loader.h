#pragma once
// tTraceLoader: the abstract reader of one capture file. It reads the file through bounded
// windows that slide along it (tFileWindow), so that resident memory stays bounded whatever
// the file size and a file cut by another program while it is read gives fewer bytes, never a
// fault. It hands out its frames as tRawFrame objects, in batches of at most MaxFramesInMem
// frames or one at a time by index or by file offset. A format reader (PCAP, PCAPng, Sniffer CAP, ENC)
// derives from it, reads its header in readTraceFileheader and its records in
// readBatchFromDisk / readSingleFrameFromDisk / readSingleFrameByOffset.
//
// Calling order: construct, openFile, readTraceFileheader, then readBatchFromDisk until isEOF()
// with FramesAvailable() and getRawFrame(1..n) after each batch (or single-frame reads at any
// time), finally closeFile.
//
// Rules every format reader keeps:
// - Its bytes are touched only through cursors over the bytes a window gives (WindowBytes,
//   SingleReadBytes, FileBytes), which refuse reads past the file end; a record
//   is checked whole (header and body) before it is decoded. A window gives fewer bytes than
//   asked where the file ends, also when another program cut it while it is read.
// - A truncated last record ends the file: EndBatchIncomplete (status lsIncompleteFile,
//   EOF) keeps every frame before it.
// - A record that cannot be decoded ends the batch with EndBatchFailed (EOF, ReadFailed,
//   lsReadFailed and a message): no path leaves the reader on the same record.
// - Every piece of damage is also reported as a tLoaderDamage (ReportDamage; the two above
//   take one): a frame cut, skipped or kept with implausible values, or where reading stopped.
//   Callers tell from DamageFailsFile whether anything was lost or changed.
// - Offsets, sizes and positions are 64-bit.
// - Problems that may repeat for every frame go through AddRepeatedLoaderMessage, so that a
//   file of a million damaged frames does not build a million messages.
// - File times in UTC are moved to local frame times with LocalTiming, which also gives the
//   offset that the frame must carry (tRawFrame's UTCOffset).
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/base_enums.h"
#include "base/base_records.h"
#include "base/byte_cursor.h"
#include "base/date_time.h"
#include "base/domain_names.h"
#include "loader/capture_interfaces.h"
#include "loader/dupe_checker.h"
#include "loader/file_window.h"
#include "loader/loader_damage.h"
#include "loader/raw_frame.h"
#include "loader/time_zone_handler.h"
#include "loader/trace_stats.h"
#include "platform/read_only_file.h"

namespace vvd {

enum class tLoaderStatus : std::uint8_t {
  lsSuccess,
  lsUnknown,
  lsGeneralWarning,
  lsWrongHeader,
  lsGeneralError,
  lsIncompleteFile,
  lsReadFailed,
  lsAbort
};
using enum tLoaderStatus;

struct tTraceLoaderMessage {
  tMsgSeverity Severity = msNone;
  std::int64_t FrameIndex = 0;  // 0 when the message concerns no frame
  std::string MessageText;
  std::string CodeLocation;  // the reading routine, such as "tPCAPLoader.readTraceFileheader"

  void initialize() { *this = tTraceLoaderMessage{}; }
};
using tLoaderMessageList = std::vector<tTraceLoaderMessage>;

// What a PCAPng section header and its name-resolution blocks say (empty for the other
// formats); writers copy it from any loader.
struct tSectionStrings {
  std::vector<std::string> Comments;
  std::vector<std::string> Hardware;
  std::vector<std::string> OperatingSystem;
  std::vector<std::string> Applications;
  Guid CaptureSystemID{};
  tSimpleIPv4NameResolutionList IPv4Names;
  tSimpleIPv6NameResolutionList IPv6Names;

  void clear() {
    Comments.clear();
    Hardware.clear();
    OperatingSystem.clear();
    Applications.clear();
    CaptureSystemID = Guid{};
    IPv4Names.initialize();
    IPv6Names.initialize();
  }
};

class tTraceLoader;
using tOnFrameLoaderMessage = std::function<void(tTraceLoader& Sender, const tTraceLoaderMessage& LoaderMessage)>;

class tTraceLoader {
public:
  static constexpr std::int32_t kDefaultMaxFramesInMem = 10'000;
  static constexpr std::int32_t kMaxFramesInMemLimit = 10'000'000;
  // Of each kind of repeated message, this many are recorded; the rest are counted.
  static constexpr std::int64_t kRepeatedMessageLimit = 10;
  // Damage reports kept in the list; the rest are counted.
  static constexpr std::size_t kDamageListLimit = 100;

  tTraceLoader(std::string Filename, std::int32_t FileIndex);
  virtual ~tTraceLoader();
  tTraceLoader(const tTraceLoader&) = delete;
  tTraceLoader& operator=(const tTraceLoader&) = delete;

  // --- the format's part ---
  virtual tCaptureFileType FileFormat() const = 0;
  // Reads and checks the file header, creates the capture interfaces, sets the link type and
  // positions the reader on the first record. Throws IOError with the format's text when the
  // file is not one it can read (after adding a loader message and setting the status).
  virtual void readTraceFileheader() = 0;
  // Replaces the batch with the next frames (none at the end of the file).
  virtual void readBatchFromDisk() = 0;
  // The frame with that 1-based index in the file; null when the file has fewer frames.
  virtual std::unique_ptr<tRawFrame> readSingleFrameFromDisk(std::int64_t FrameIndex) = 0;
  // The frame whose record starts at FileOffset, carrying FrameIndex; null when no whole
  // record starts there.
  virtual std::unique_ptr<tRawFrame> readSingleFrameByOffset(std::int64_t FileOffset, std::int64_t FrameIndex) = 0;

  // --- the file ---
  // Opens the file for reading: the file given by setOpenedFile, else the file by its name.
  // False, with a critical message, when it is missing, empty or cannot be opened. A file still
  // open is closed first (with a warning logged).
  bool openFile();
  // Opens Bytes, held in memory, as the file's contents instead of the file (the file name
  // stays what messages name; the file time is 0); reading then goes on as from a file. For
  // fuzzing and tests: no file is opened and no window block is read per input. Empty bytes
  // are an empty file.
  bool openBytes(tSharedBytes Bytes);
  // Drops the batch and closes the file. The loader may be opened again (and its header must
  // then be read again).
  void closeFile();
  bool isOpen() const noexcept { return file_ != nullptr || bytesOpen_; }
  // Reads through File, which the caller opened (to recognise its format, or for a scan that
  // reads it in several steps), from the next openFile on instead of opening the name: a file
  // put under the name meanwhile is not read. It stays the reader's file for later opens.
  void setOpenedFile(std::shared_ptr<const platform::ReadOnlyFile> File) noexcept { givenFile_ = std::move(File); }
  // The file read while open (null when closed or reading bytes in memory), for whoever reads
  // the same file beside the reader (the converter's copy of plain records).
  const platform::ReadOnlyFile* OpenedFile() const noexcept { return file_.get(); }
  // Why the last open failed, in words for users ("file not found", "file is empty", "file
  // cannot be opened: Permission denied"); empty after an open that succeeded.
  const std::string& OpenErrorText() const noexcept { return openError_; }

  // --- the batch ---
  // Frames in the current batch.
  std::int32_t FramesAvailable() const noexcept { return static_cast<std::int32_t>(FrameList_ValidFrames.size()); }
  // Hands the batch frame with that 1-based index to the caller, who owns it from then on (with
  // bytes of its own unless BorrowFrameBytes is set).
  // A frame already taken gives null. Throws IOError "Error: frame index out of bounds: ..."
  // outside 1..FramesAvailable.
  std::unique_ptr<tRawFrame> getRawFrame(std::int64_t Index);
  // Looks at a batch frame without taking it (null when taken); same bounds as getRawFrame.
  const tRawFrame* peekRawFrame(std::int64_t Index) const;
  // The interface of the batch frame with that 1-based index (null when unknown).
  tCaptureInterface* getInterfaceForFrameByFrameIndex(std::int64_t Index) const;
  // Appends a decoded frame to the batch, or counts and drops it as a duplicate when
  // duplicate checking is on. Returns whether it was kept.
  bool addRawFrame(std::unique_ptr<tRawFrame> Frame);
  // Empties the batch (frames not taken are freed).
  void clearFramelist() noexcept {
    FrameList_ValidFrames.clear();
    batchBytes_ = 0;
  }

  // --- messages ---
  void AddLoaderMessage(tMsgSeverity Severity, std::string MessageText, std::string CodeLocation,
                        std::int64_t FrameIndex = 0);
  // Appends Count messages of Messages to Target.
  static void AppendLoaderMessages(std::span<const tTraceLoaderMessage> Messages, std::int64_t Count,
                                   tLoaderMessageList& Target);
  const tLoaderMessageList& MessageList() const noexcept { return LoaderMessageList; }
  // The damage met so far in file order (the first kDamageListLimit; DamageCount counts all).
  const std::vector<tLoaderDamage>& DamageList() const noexcept { return damageList_; }
  std::int64_t DamageCount() const noexcept { return damageCount_; }
  // True once damage lost or changed data (a frame cut or skipped, reading stopped early).
  bool DamageFailsFile() const noexcept { return damageFails_; }
  std::int32_t MessageCount() const noexcept { return static_cast<std::int32_t>(LoaderMessageList.size()); }
  void setOnLoadMessage(tOnFrameLoaderMessage Handler) { EventLoaderMessage = std::move(Handler); }

  // --- properties ---
  const std::string& Filename() const noexcept { return sTracefilename; }
  std::int32_t FileNumber() const noexcept { return iFileNumber; }
  DateTime StartDateTime() const noexcept { return TraceDateTime; }
  std::int64_t Filesize() const noexcept { return iFileSize; }
  // File offset of the read position.
  std::int64_t Position() const noexcept { return static_cast<std::int64_t>(iBatchFileOffset); }
  bool isEOF() const noexcept { return boEOF; }
  bool ReadFailed() const noexcept { return boReadFailed; }
  bool HeaderRead() const noexcept { return boHeaderRead; }
  tLoaderStatus Status() const noexcept { return LoaderStatus; }
  bool FramesInMemLimited() const noexcept { return boFrameMemLimited; }
  void setFramesInMemLimited(bool Value) noexcept { boFrameMemLimited = Value; }
  std::int32_t MaxFramesInMem() const noexcept { return iMaxFramesInMem; }
  // Clamped to 1..UpperLimit (10,000,000; the console programs pass 100,000).
  void setMaxFramesInMem(std::int64_t Value, std::int64_t UpperLimit = kMaxFramesInMemLimit) noexcept;
  // A batch also ends once its frames hold this many bytes (their captured bytes and the frame
  // objects; the frame that passes the limit stays in the batch); 0 = no limit (the default).
  // Small batches keep their frame blocks in the processor's caches and memory bounded.
  std::int64_t MaxBatchBytes() const noexcept { return maxBatchBytes_; }
  // Window readers: the next stretch of the file is read on a thread of the loader's own while
  // the current one is decoded (for reading whole files front to back; off by default).
  bool ReadAhead() const noexcept { return readAhead_; }
  // Window readers: frames taken with getRawFrame go on borrowing their bytes from the
  // window's blocks instead of getting a copy of their own (see tRawFrame). For callers that
  // free their frames soon after the batch, such as a converter; frames kept for long hold
  // whole blocks. Off by default (batch frames borrow only while they are in the batch).
  bool BorrowFrameBytes() const noexcept { return borrowFrameBytes_; }
  void setBorrowFrameBytes(bool Value) noexcept { borrowFrameBytes_ = Value; }
  void setReadAhead(bool Value) noexcept {
    readAhead_ = Value;
    batchWindow_.setReadAhead(Value);
  }
  void setMaxBatchBytes(std::int64_t Value) noexcept { maxBatchBytes_ = Value < 0 ? 0 : Value; }
  // Hours added to file times instead of the time-zone rule (at most 24 either way are
  // applied); 0 = use the rule.
  std::int32_t UTCDelta() const noexcept { return iUTCDelta; }
  void setUTCDelta(std::int32_t Hours) noexcept { iUTCDelta = Hours; }
  std::uint32_t LineSpeed() const noexcept { return lwLineSpeed; }
  std::int64_t TotalFramesRead() const noexcept { return iTotalFramesRead; }
  std::int64_t TotalFramesSkipped() const noexcept { return iFramesSkipped; }
  std::int64_t TotalFramesUnknown() const noexcept { return iFramesUnknown; }
  std::int64_t FPS() const noexcept { return iFPS; }
  bool FrameSlicing() const noexcept { return boFrameSlicing; }
  // The file's modification time (UTC).
  DateTime FileTimeStamp() const noexcept { return dtTimestamp; }
  tDupeCheckMethod DupeCheckMethod() const noexcept { return DupeHandler.DupeCheckMethod(); }
  void setDupeCheckMethod(tDupeCheckMethod Value) noexcept { DupeHandler.setDupeCheckMethod(Value); }
  std::int32_t DupeHistoryFrameLimit() const noexcept { return DupeHandler.MaxHistorySize(); }
  void setDupeHistoryFrameLimit(std::int32_t Value) noexcept { DupeHandler.setMaxHistorySize(Value); }
  std::int32_t DupeHistoryTimeLimit() const noexcept { return DupeHandler.MaxTimeDelta(); }
  void setDupeHistoryTimeLimit(std::int32_t Value) noexcept { DupeHandler.setMaxTimeDelta(Value); }
  std::int64_t FrameDuplicatesFound() const noexcept { return iFramesTossed; }
  std::int64_t TotalFrameDuplicatesFound() const noexcept { return iTotalFramesTossed; }
  std::int64_t FramesDropped() const noexcept { return iFramesDropped; }
  std::int64_t TotalFramesDropped() const noexcept { return iTotalFramesDropped; }
  // Link type of the file (formats with one link type).
  std::uint32_t LinkType() const noexcept { return prot_LinkType; }
  bool FixLoadErrors() const noexcept { return prot_FixLoadErrors; }
  void setFixLoadErrors(bool Value) noexcept { prot_FixLoadErrors = Value; }
  tCaptureInterfaceList& CaptureInterfaces() noexcept { return InterfaceList; }
  const tCaptureInterfaceList& CaptureInterfaces() const noexcept { return InterfaceList; }
  std::vector<std::string>& HeaderComments() noexcept { return section_.Comments; }
  const std::vector<std::string>& Hardware() const noexcept { return section_.Hardware; }
  const std::vector<std::string>& OperatingSystem() const noexcept { return section_.OperatingSystem; }
  const std::vector<std::string>& Userapplication() const noexcept { return section_.Applications; }
  const Guid& CaptureSystemID() const noexcept { return section_.CaptureSystemID; }
  tSimpleIPv4NameResolutionList& NameResolutionManagerIPv4() noexcept { return section_.IPv4Names; }
  tSimpleIPv6NameResolutionList& NameResolutionManagerIPv6() noexcept { return section_.IPv6Names; }
  const tSimpleIPv4NameResolutionList& NameResolutionManagerIPv4() const noexcept { return section_.IPv4Names; }
  const tSimpleIPv6NameResolutionList& NameResolutionManagerIPv6() const noexcept { return section_.IPv6Names; }

protected:
  // --- helpers for the format readers ---
  // The bytes of [Offset, Offset + Length) through the batch window, fewer
  // where the file ends (see tFileWindow); valid until the next call. SingleReadBytes does the
  // same through a small window of its own, so that single-frame reads leave the batch window
  // where it is.
  std::span<const std::uint8_t> WindowBytes(std::uint64_t Offset, std::uint64_t Length) {
    return batchWindow_.Bytes(Offset, Length);
  }
  // A hint for a reader walking its records front to back through the batch window: the
  // bytes ahead of Offset are loaded into the processor's cache (see tFileWindow::PrefetchAhead).
  void PrefetchWindowAhead(std::uint64_t Offset) noexcept { batchWindow_.PrefetchAhead(Offset); }
  // A reference to the block holding the bytes WindowBytes gave last, for a frame that borrows
  // them (see tFileWindow::Lend).
  tSharedBytes LendWindowBytes() noexcept { return batchWindow_.Lend(); }
  std::span<const std::uint8_t> SingleReadBytes(std::uint64_t Offset, std::uint64_t Length) {
    return singleWindow_.Bytes(Offset, Length);
  }
  // WindowBytes for batch reads, SingleReadBytes for single-frame reads.
  std::span<const std::uint8_t> FileBytes(bool Single, std::uint64_t Offset, std::uint64_t Length) {
    return Single ? SingleReadBytes(Offset, Length) : WindowBytes(Offset, Length);
  }
  // The system's error of the last refused window read (0 = none).
  int WindowError() const noexcept {
    return batchWindow_.SystemError() != 0 ? batchWindow_.SystemError() : singleWindow_.SystemError();
  }
  // "the file cannot be read: " and the system's text of WindowError.
  std::string WindowErrorText() const;
  // The local frame time of a UTC file time (seconds since 1970, plus the part below the
  // second in nanoseconds, which must be below 10^9): UTCDelta hours when set, else the
  // offset the zone database gives for that instant. AppliedOffsetMinutes receives the
  // offset added, for the frame's UTCOffset.
  // Inline: readers call it for every frame.
  tTimingDetails LocalTiming(std::int64_t UTCSeconds, std::uint32_t Nanoseconds,
                             std::int32_t& AppliedOffsetMinutes) noexcept {
    // UTCDelta is whatever a caller set: kept within a day's minutes either way.
    AppliedOffsetMinutes = iUTCDelta != 0 ? std::clamp(iUTCDelta, -24, 24) * 60
                                          : TimeZoneHandler.GetUTCOffsetMinutes(DateTime{UTCSeconds});
    const std::int64_t local = UTCSeconds + std::int64_t{AppliedOffsetMinutes} * 60;
    std::int64_t day = local / DateTime::kSecondsPerDay;
    if (local % DateTime::kSecondsPerDay < 0) --day;
    tTimingDetails timing;
    timing.AbsoluteTime = DateTime{day * DateTime::kSecondsPerDay};
    timing.TraceTicks = (local - day * DateTime::kSecondsPerDay) * 1'000'000 + Nanoseconds / 1'000;
    timing.NanoTicks = static_cast<std::uint16_t>(Nanoseconds % 1'000);
    return timing;
  }

  // Starts a batch: empties it and clears the batch counters.
  void BeginBatch();
  // Whether the batch has its MaxFramesInMem frames (when limited).
  bool BatchFull() const noexcept {
    return (boFrameMemLimited && FrameList_ValidFrames.size() >= static_cast<std::size_t>(iMaxFramesInMem)) ||
           (maxBatchBytes_ > 0 && batchBytes_ >= maxBatchBytes_);
  }
  // Ends a batch: FPS, and the summaries of repeated messages when the file end was reached.
  void EndBatch();
  // The file ends inside a record: status lsIncompleteFile, EOF, the message and the damage
  // (its effect becomes deReadingStopped).
  void EndBatchIncomplete(std::string MessageText, std::string CodeLocation, std::int64_t FrameIndex,
                          tLoaderDamage Damage);
  // A record cannot be decoded: status lsReadFailed, EOF, ReadFailed, the message and the
  // damage (its effect becomes deReadingStopped).
  void EndBatchFailed(std::string MessageText, std::string CodeLocation, std::int64_t FrameIndex, tLoaderDamage Damage);
  // Records damage (see tLoaderDamage); the loader message is the caller's.
  void ReportDamage(tLoaderDamage Damage);
  // Damage of the record at Offset whose Claimed bytes reach past the end of the file (or of
  // the region ending at End, when not 0). What names the record ("record", "record header").
  tLoaderDamage RecordPastEnd(std::int64_t FrameIndex, std::uint64_t Offset, std::uint64_t Claimed,
                              std::string_view What, std::uint64_t End = 0) const;
  // Raises the status to Status unless it is already a worse one (lsWrongHeader and the
  // states after it count as worse than the warning states).
  void RaiseStatus(tLoaderStatus Status) noexcept;

  // A message of a kind that may fire for many frames: the first kRepeatedMessageLimit of
  // Kind are added (MakeText builds the text only then), the rest are counted and reported in
  // one message when the file end is reached.
  template <typename MakeText>
  void AddRepeatedLoaderMessage(int Kind, tMsgSeverity Severity, MakeText&& makeText, std::string_view CodeLocation,
                                std::int64_t FrameIndex) {
    RepeatedMessage& entry = RepeatedMessageOf(Kind, Severity, CodeLocation);
    if (++entry.Count <= kRepeatedMessageLimit) AddLoaderMessage(Severity, makeText(), std::string(CodeLocation), FrameIndex);
  }
  // Adds one message per kind whose repetitions were only counted, and forgets the counts.
  void SummarizeRepeatedMessages();

  // Clears everything a new file or a re-opened file starts without.
  void ResetReadState();

  // What the format's header and records say.
  void setStartDateTime(DateTime Value) noexcept { TraceDateTime = Value; }
  void setLineSpeed(std::uint32_t Value) noexcept { lwLineSpeed = Value; }
  void setFrameSlicing(bool Value) noexcept { boFrameSlicing = Value; }
  // A record stepped over, a record of a type the format does not know, frames the capture
  // dropped.
  void CountSkippedRecord() noexcept { ++iFramesSkipped; }
  void CountUnknownRecord() noexcept { ++iFramesUnknown; }
  void CountDroppedFrames(std::int64_t Count) noexcept {
    iFramesDropped += Count;
    iTotalFramesDropped += Count;
  }

  // --- the read state the format reader drives ---
  // The file offset the next batch starts reading at (Position).
  std::uint64_t ReadOffset() const noexcept { return iBatchFileOffset; }
  void setReadOffset(std::uint64_t Value) noexcept { iBatchFileOffset = Value; }
  void setEOF(bool Value) noexcept { boEOF = Value; }
  void setHeaderRead(bool Value) noexcept { boHeaderRead = Value; }
  void setTotalFramesRead(std::int64_t Value) noexcept { iTotalFramesRead = Value; }
  void setLinkType(std::uint32_t Value) noexcept { prot_LinkType = Value; }
  // What a PCAPng section header says, for the reader that reads it.
  tSectionStrings& SectionStrings() noexcept { return section_; }

private:
  struct RepeatedMessage {
    int Kind = 0;
    tMsgSeverity Severity = msNone;
    std::string CodeLocation;
    std::int64_t Count = 0;
  };
  RepeatedMessage& RepeatedMessageOf(int Kind, tMsgSeverity Severity, std::string_view CodeLocation);
  bool OpenForWindows();

  tOnFrameLoaderMessage EventLoaderMessage;
  std::string sTracefilename;
  std::int32_t iFileNumber = 0;
  DateTime TraceDateTime{};
  std::int64_t iFileSize = 0;
  bool boReadFailed = false;
  bool boFrameMemLimited = true;
  std::int32_t iMaxFramesInMem = kDefaultMaxFramesInMem;
  tLoaderStatus LoaderStatus = lsSuccess;
  std::int32_t iUTCDelta = 0;
  std::uint32_t lwLineSpeed = 0;
  std::int64_t iFramesSkipped = 0;
  std::int64_t iFramesUnknown = 0;
  std::int64_t iFPS = 0;
  std::vector<std::unique_ptr<tRawFrame>> FrameList_ValidFrames;
  tLoaderMessageList LoaderMessageList;
  std::string openError_;
  bool boFrameSlicing = false;
  DateTime dtTimestamp{};
  std::int64_t iFramesDropped = 0;
  std::int64_t iTotalFramesDropped = 0;
  std::int64_t iFramesTossed = 0;
  std::int64_t iTotalFramesTossed = 0;
  tDupeChecker DupeHandler{dcNone, 20, 1'000};
  bool prot_FixLoadErrors = true;
  tTimeZoneHandler TimeZoneHandler;
  // The file given by setOpenedFile; the file read while open (the given one, or one opened by
  // name).
  std::shared_ptr<const platform::ReadOnlyFile> givenFile_;
  std::shared_ptr<const platform::ReadOnlyFile> file_;
  bool bytesOpen_ = false;  // opened with openBytes
  tFileWindow batchWindow_;
  tFileWindow singleWindow_{std::size_t{64} << 10};
  std::int64_t maxBatchBytes_ = 0;
  bool readAhead_ = false;
  bool borrowFrameBytes_ = false;
  std::int64_t batchBytes_ = 0;
  std::vector<RepeatedMessage> repeatedMessages_;
  std::vector<tLoaderDamage> damageList_;
  std::int64_t damageCount_ = 0;
  bool damageFails_ = false;
  std::int64_t batchStartNanoseconds_ = 0;
  std::uint64_t iBatchFileOffset = 0;
  bool boEOF = false;
  bool boHeaderRead = false;
  std::int64_t iTotalFramesRead = 0;
  std::uint32_t prot_LinkType = 0;
  tCaptureInterfaceList InterfaceList;
  tSectionStrings section_;
};

}  // namespace vvd
