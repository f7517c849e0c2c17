#include "fileset/tracefile_entry.h"

#include <cerrno>
#include <utility>

#include "base/file_names.h"
#include "base/log.h"
#include "loader/format_detection.h"
#include "loader/loader_factory.h"
#include "loader/pcapng_loader.h"
#include "loader/raw_frame.h"
#include "loader/trace_stats.h"
#include "parser/parse_master.h"
#include "platform/file_info.h"
#include "platform/file_ops.h"
#include "platform/file_replace.h"
#include "platform/time_zone.h"
#include "storage/intel_db_files.h"

namespace vvd {

namespace {

// The local wall-clock time of a UTC instant, whole seconds.
DateTime LocalTimeOf(std::int64_t utcSeconds) {
  return DateTime{utcSeconds + std::int64_t{platform::UtcOffsetMinutesAt(utcSeconds)} * 60};
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Every occurrence of Placeholder (A-Z folded) replaced by Value, left to right.
std::string ReplaceIgnoringCase(const std::string& Text, std::string_view Placeholder, std::string_view Value) {
  std::string result;
  result.reserve(Text.size());
  std::size_t i = 0;
  while (i < Text.size()) {
    bool match = Placeholder.size() <= Text.size() - i;
    for (std::size_t k = 0; match && k < Placeholder.size(); ++k)
      match = LowerAscii(Text[i + k]) == LowerAscii(Placeholder[k]);
    if (match && !Placeholder.empty()) {
      result += Value;
      i += Placeholder.size();
    } else {
      result += Text[i++];
    }
  }
  return result;
}

std::string TwoDigits(int value) {
  std::string text(2, '0');
  text[0] = static_cast<char>('0' + (value / 10) % 10);
  text[1] = static_cast<char>('0' + value % 10);
  return text;
}

std::string FourDigits(int value) {
  std::string text = std::to_string(value < 0 ? -value : value);
  if (text.size() < 4) text.insert(0, 4 - text.size(), '0');
  return value < 0 ? "-" + text : text;
}

// The counter as a decimal number of at least Digits digits.
std::string CounterText(std::int32_t Current, std::uint8_t Digits) {
  const bool negative = Current < 0;
  std::string digits = std::to_string(negative ? -static_cast<std::int64_t>(Current) : Current);
  if (digits.size() < Digits) digits.insert(0, Digits - digits.size(), '0');
  return negative ? "-" + digits : digits;
}

}  // namespace

tTracefileEntry::tTracefileEntry(std::string NewFilename, std::int64_t AutoScanThreshold)
    : name_(std::move(NewFilename)), scanThreshold_(AutoScanThreshold) {
  dbParams_.initialize();
  dbFileName_ = IntelDBFileNameFor(name_, dbParams_);
  generalStats_.initialize();
  setProcessingStatus(psNewFile);
}

tTracefileEntry::tTracefileEntry(std::string NewFilename, const tIntelDBParameters& IntelDBParams,
                                 std::int64_t AutoScanThreshold)
    : tTracefileEntry(std::move(NewFilename), AutoScanThreshold) {
  dbParams_ = IntelDBParams;
  if (!dbParams_.UseLocalDBFiles) dbFileName_ = IntelDBFileNameFor(name_, dbParams_);
}

// A persistent manager in the parameters belongs to whoever handed it over; it stays.
tTracefileEntry::~tTracefileEntry() = default;

std::string tTracefileEntry::FileName() const { return std::string(FileNamePart(name_)); }

std::string tTracefileEntry::FilePath() const { return std::string(FolderPart(name_)); }

tConversationStorage& tTracefileEntry::Storage() {
  if (!conversationStore_) {
    conversationStore_ = std::make_unique<tConversationStorage>(name_);
    // Counted for one report at the end of the read; each frame's own line only in the log.
    conversationStore_->setOnDiagnosticMessageList([this](tConversationStorage&, const tDiagnosticMsgList& List) {
      diagnostics_.Add(List);
      if (log::IsEnabled())
        for (const tDiagnosticMsg& message : List)
          log::Verbose("Frame #" + std::to_string(message.frameindex) + ": " + message.DisplayText());
    });
  }
  return *conversationStore_;
}

tConversationStorage& tTracefileEntry::ConversationStore() { return Storage(); }

const tConversationStorage& tTracefileEntry::ConversationStore() const {
  if (conversationStore_) return *conversationStore_;
  static const tConversationStorage kEmpty;
  return kEmpty;
}

void tTracefileEntry::setProcessingStatus(tProcessingStatus Value) {
  status_ = Value;
  if (onStatusChange_) onStatusChange_(*this, Value);
}

std::string tTracefileEntry::EssentialFileName() const {
  const std::string name = FileName();
  const auto dot = name.rfind('.');
  return FilePath() + (dot == std::string::npos ? name : name.substr(0, dot)) + "_essential.pcapng";
}

// ---------------------------------------------------------------------------------------------
// File facts

void tTracefileEntry::readFileFacts() {
  const std::optional<platform::FileInfo> info = platform::QueryFileInfo(name_);
  if (!info || info->isDirectory) {
    fileSize_ = -1;
    fileDate_ = DateTime{};
    attributes_ = TFileAttributes{};
    fileModifiedSeconds_ = 0;
    fileModifiedNanoseconds_ = 0;
    errorText_ = info ? "\"" + name_ + "\" is a folder, not a capture file"
                      : "File not found or not readable: \"" + name_ + "\"";
    return;
  }
  fileSize_ = info->size;
  fileModifiedSeconds_ = info->modified.seconds;
  fileModifiedNanoseconds_ = info->modified.nanoseconds;
  fileDate_ = LocalTimeOf(info->modified.seconds);
  attributes_ = TFileAttributes{};
  if (info->isReadOnly) attributes_.include(atrReadOnly);
  if (info->isHidden) attributes_.include(atrHidden);
  if (!attributes_.empty()) attributes_.include(atrAnyFile);
  errorText_.clear();
}

std::int64_t tTracefileEntry::FileSize() {
  if (fileSize_ == 0) readFileFacts();
  return fileSize_;
}

void tTracefileEntry::forgetFileContents() {
  traceType_ = cfNone;
  fileComment_.clear();
  captureDuration_.clear();
  frameCount_ = 0;
  channelCount_ = 0;
  interfaces_.clear();
  generalStats_.initialize();
  firstFrameRead_ = false;
  firstFrameStored_ = false;
  pcapngStatistics_.initialize();
  frameComments_.clear();
  loaderMessages_.clear();
  packetStatsRead_ = false;
  pcapngStructRead_ = false;
  conversationsScanned_ = false;
  complexity_ = 0;
  if (conversationStore_) conversationStore_->Clear();
}

bool tTracefileEntry::RefreshFileState() {
  const std::int64_t oldSize = fileSize_;
  const std::int64_t oldSeconds = fileModifiedSeconds_;
  const std::uint32_t oldNanoseconds = fileModifiedNanoseconds_;
  readFileFacts();
  if (readingFile_) {
    // The file the running look or scan reads, whatever lies under the name now.
    fileSize_ = static_cast<std::int64_t>(readingFile_->size());
    fileModifiedSeconds_ = readingFile_->modifiedSeconds();
    fileModifiedNanoseconds_ = readingFile_->modifiedNanoseconds();
    fileDate_ = LocalTimeOf(fileModifiedSeconds_);
    errorText_.clear();
  }
  if (fileSize_ < 0) {  // vanished (or never there): nothing read from it stands
    forgetFileContents();
    return oldSize > 0;
  }
  if (oldSize == 0) return false;  // nothing was known of the file yet
  const bool changed =
      fileSize_ != oldSize || fileModifiedSeconds_ != oldSeconds || fileModifiedNanoseconds_ != oldNanoseconds;
  if (changed) {
    log::WriteLazy(log::Level::Verbose, [&] { return "File \"" + name_ + "\" changed on disk; its details are read anew"; });
    forgetFileContents();
  }
  return changed;
}

tCaptureFileType tTracefileEntry::TracefileType() {
  if (traceType_ == cfNone) {
    // The facts go with the format, both of the file opened here: a file that appears or
    // changes later is noticed by the next scan (RefreshFileState).
    const ReadingScope reading(*this);
    // A small capture is read whole by the same open and its first frame taken from the bytes:
    // listing a folder of small captures opens each once, not once for the format and again
    // for the first frame.
    tSharedBytes whole;
    // A file the scope could not open has the system's reason in readError_ already.
    traceType_ = readingFile_ ? GetCaptureFileType(*readingFile_, firstFrameRead_ ? 0 : kQuickLookBytes, whole,
                                                   &readError_)
                              : cfUnknown;
    if (whole && (traceType_ == cfPCAP || traceType_ == cfPCAPng)) {
      firstFrameRead_ = true;
      if (std::unique_ptr<tTraceLoader> loader = CreateTraceLoader(name_, 0, traceType_))
        if (loader->openBytes(std::move(whole))) TakeFirstFrame(*loader);
    }
    if (traceType_ == cfUnknown && errorText_.empty() && readError_ != 0 && platform::FileExists(name_))
      errorText_ = "\"" + name_ + "\" cannot be read: " + platform::ErrorText(readError_);
    else if (traceType_ == cfUnknown && errorText_.empty() && platform::FileExists(name_))
      errorText_ = "\"" + name_ + "\" is not a capture file of a known format";
    else if (traceType_ == cfUnknown && errorText_.empty())
      errorText_ = "File not found or not readable: \"" + name_ + "\"";
  }
  return traceType_;
}

tFrameTimeStamp tTracefileEntry::FirstFrameTimestamp() {
  // A time known from the intelligence database leaves the interfaces unread: they are read
  // here once all the same, as the interface mapping needs them.
  if (firstFrameRead_ || (generalStats_.FirstFrameTime != tFrameTimeStamp{} && interfaces_.Count() > 0))
    return generalStats_.FirstFrameTime;
  log::Debug("Determining timestamp of first frame in file");
  // Format, first frame and facts from one open file.
  const ReadingScope reading(*this);
  // Looked for once, found or not (sorting asks every file): a file that appears or changes
  // later is looked at again by its next scan, which notices the change.
  firstFrameRead_ = true;
  if (FileSize() < 0) return tFrameTimeStamp{};
  const tCaptureFileType type = TracefileType();
  std::unique_ptr<tTraceLoader> loader = LoaderOfFile(type);
  if (!loader) return tFrameTimeStamp{};
  if (loader->openFile()) TakeFirstFrame(*loader);
  return generalStats_.FirstFrameTime;
}

tTracefileEntry::ReadingScope::ReadingScope(tTracefileEntry& Entry) : entry_(Entry) {
  if (entry_.readingScopeActive_) return;
  outermost_ = true;
  entry_.readingScopeActive_ = true;
  auto file = std::make_shared<platform::ReadOnlyFile>();
  const bool opened = file->open(entry_.name_) == platform::ReadOnlyFile::OpenResult::Opened;
  entry_.readError_ = opened ? 0 : file->systemError();
  if (opened) entry_.readingFile_ = std::move(file);
  entry_.RefreshFileState();
}

tTracefileEntry::ReadingScope::~ReadingScope() {
  if (!outermost_) return;
  entry_.readingFile_.reset();
  entry_.readingScopeActive_ = false;
}

std::unique_ptr<tTraceLoader> tTracefileEntry::LoaderOfFile(tCaptureFileType Type) const {
  if (Type == cfUnknown || Type == cfNone) return nullptr;
  std::unique_ptr<tTraceLoader> loader = CreateTraceLoader(name_, 0, Type);
  if (loader) ReadThroughOpenFile(*loader);
  return loader;
}

void tTracefileEntry::ReadThroughOpenFile(tTraceLoader& Loader) const {
  if (readingFile_) Loader.setOpenedFile(readingFile_);
}

void tTracefileEntry::TakeFirstFrame(tTraceLoader& loader) {
  const tCaptureFileType type = loader.FileFormat();
  try {
    loader.readTraceFileheader();
    const std::unique_ptr<tRawFrame> frame = loader.readSingleFrameFromDisk(1);
    if (frame) {
      generalStats_.FirstFrameTime = frame->Timestamp();
      generalStats_.FirstFrameOffset = static_cast<std::uint64_t>(frame->FileOffset());
    } else {
      generalStats_.FirstFrameTime = tFrameTimeStamp{};
      generalStats_.FirstFrameOffset = 0;
    }
    loader.CaptureInterfaces().copyTo(interfaces_, true, true);
    if (type == cfPCAPng) {
      fileComment_.clear();
      const std::vector<std::string>& lines = loader.HeaderComments();
      for (std::size_t i = 0; i < lines.size(); ++i) fileComment_ += (i ? "\r\n" : "") + lines[i];
    }
  } catch (const std::exception& error) {
    // A damaged header is the file's state, not the caller's fault.
    errorText_ = error.what();
    generalStats_.FirstFrameTime = tFrameTimeStamp{};
    generalStats_.FirstFrameOffset = 0;
  }
  loader.closeFile();
}

tFrameTimeStamp tTracefileEntry::FirstFrameTime() {
  return firstFrameStored_ ? generalStats_.FirstFrameTime : FirstFrameTimestamp();
}

void tTracefileEntry::TakeStoredFacts(const tStoredFileFacts& Facts) {
  FileSize();
  traceType_ = Facts.Format;
  generalStats_.FirstFrameTime = Facts.FirstFrameTime;
  generalStats_.FirstFrameOffset = Facts.FirstFrameOffset;
  generalStats_.LastFrameTime = Facts.LastFrameTime;
  firstFrameStored_ = true;
}

tFrameTimeStamp tTracefileEntry::LastFrameTimestamp() {
  // A read that found the last time zero (an empty file) is not repeated.
  if (generalStats_.LastFrameTime == tFrameTimeStamp{} && !packetStatsRead_ && FileSize() > 0 &&
      fileSize_ < scanThreshold_) {
    BeginScanRequest();
    const ReadingScope reading(*this);
    ReadFullFrameDetails();
    // A read that was stopped (or failed) saw only part of the frames: the time it reached is
    // not the last frame's, and a file time set from it would be wrong.
    if (!packetStatsRead_) generalStats_.LastFrameTime = tFrameTimeStamp{};
  }
  if (generalStats_.LastFrameTime != tFrameTimeStamp{}) UpdateCaptureDuration();
  return generalStats_.LastFrameTime;
}

void tTracefileEntry::UpdateCaptureDuration() {
  // From the earliest to the latest frame, known once every frame was seen: the file's first
  // and last frame alone say nothing of the frames between (nor of sections out of order).
  captureDuration_ = CaptureDurationText(generalStats_);
}

// ---------------------------------------------------------------------------------------------
// File operations

std::int32_t tTracefileEntry::SetFiletimeToFrameTime(const tFrameTimeStamp& Time) {
  if (Time == tFrameTimeStamp{}) return kFrameTimeUnknown;
  platform::UtcOffsetCache zone;
  const std::int64_t local = Time.datetime.seconds;
  const std::int64_t utc = local - std::int64_t{zone.minutesAtLocal(local)} * 60;
  const platform::FileTime fileTime{utc, static_cast<std::uint32_t>(Time.nanoseconds)};
  if (!platform::SetFileModificationTime(name_, fileTime)) return errno != 0 ? errno : EIO;
  // Our own change: the contents stay known.
  fileModifiedSeconds_ = fileTime.seconds;
  fileModifiedNanoseconds_ = fileTime.nanoseconds;
  fileDate_ = DateTime{local};
  if (const auto actual = platform::FileModificationTime(name_)) {
    fileModifiedSeconds_ = actual->seconds;
    fileModifiedNanoseconds_ = actual->nanoseconds;
    fileDate_ = LocalTimeOf(actual->seconds);
  }
  return 0;
}

std::int32_t tTracefileEntry::SetFiletimeToFirstFrameTime() { return SetFiletimeToFrameTime(FirstFrameTimestamp()); }

std::int32_t tTracefileEntry::SetFiletimeToLastFrameTime() { return SetFiletimeToFrameTime(LastFrameTimestamp()); }

std::string tTracefileEntry::determineRenamedFilename(const tRenameParams& Params) {
  const std::string name = FileName();
  const auto dot = name.rfind('.');
  const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);

  DateTime time{};
  switch (Params.TimestampMode) {
    case tsmOriginalFile:
      FileSize();
      time = fileDate_;
      break;
    case tsmFirstFrame: time = FirstFrameTimestamp().datetime; break;
    case tsmLastFrame: time = LastFrameTimestamp().datetime; break;
    default: break;
  }
  std::string timeText;
  const CivilTime civil = ToCivil(time);
  if (Params.TimestampPatternIndex == 0)  // "yyyyddmmhhnnss": the day before the month
    timeText = FourDigits(civil.year) + TwoDigits(civil.day) + TwoDigits(civil.month) + TwoDigits(civil.hour) +
               TwoDigits(civil.minute) + TwoDigits(civil.second);
  else if (Params.TimestampPatternIndex == 1)  // "yyyymmddhhnnss"
    timeText = FourDigits(civil.year) + TwoDigits(civil.month) + TwoDigits(civil.day) + TwoDigits(civil.hour) +
               TwoDigits(civil.minute) + TwoDigits(civil.second);

  std::string result = ReplaceIgnoringCase(Params.FilePattern, "<filename>", base);
  result = ReplaceIgnoringCase(result, "<extension>", ext);
  result = ReplaceIgnoringCase(result, "<counter>", CounterText(Params.Counter.Current, Params.Counter.Digits));
  result = ReplaceIgnoringCase(result, "<timestamp>", timeText);
  return result;
}

bool tTracefileEntry::rename(const tRenameParams& Params) {
  const std::string newName = determineRenamedFilename(Params);
  // A pattern that yields no name or a folder part would move the file elsewhere.
  if (newName.empty() || newName.find('/') != std::string::npos || newName == "." || newName == "..") return false;
  const std::string target = FilePath() + newName;
  if (target == name_) return false;
  if (platform::RenameNoReplace(name_, target) != 0) return false;
  if (!dbParams_.DoNotUseIntelDB) {
    // The database row still carries the old name: connect under it, then rename the row.
    try {
      VerifyAndConnectIntelDB();
      dbParams_.IntelDB->rename(target);
      ReleaseIntelDBUnlessPersistent();
    } catch (const std::exception& error) {
      // The file is renamed; a row left under the old name is found no more and is replaced
      // by the next scan.
      log::Warning(std::string("Renaming the database row of \"") + name_ + "\" failed: " + error.what());
      if (!dbParams_.UsePersistentIntelDB) dbParams_.IntelDB.reset();
    }
  }
  name_ = target;
  return true;
}

}  // namespace vvd
