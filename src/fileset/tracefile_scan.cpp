// The scanning side of tTracefileEntry: the quick look, the full read through the conversation
// storage, the PCAPng structure scan and the binding to the intelligence database.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "base/file_names.h"
#include "base/general_helpers.h"
#include "base/log.h"
#include "fileset/conversation_tables.h"
#include "fileset/tracefile_entry.h"
#include "loader/batch_reader_thread.h"
#include "loader/loader_damage.h"
#include "loader/loader_factory.h"
#include "loader/pcapng_loader.h"
#include "loader/pcapng_structure_check.h"
#include "loader/pcapng_writer.h"
#include "loader/raw_frame.h"
#include "loader/trace_stats.h"
#include "parser/parse_master.h"
#include "platform/file_info.h"
#include "platform/file_replace.h"

namespace vvd {

namespace {

using Clock = std::chrono::steady_clock;

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Sets the status when the scope ends, also by an exception.
class StatusAtEnd {
public:
  StatusAtEnd(tTracefileEntry& Entry, tProcessingStatus Status) : entry_(Entry), status_(Status) {}
  ~StatusAtEnd() {
    try {
      entry_.setProcessingStatus(status_);
    } catch (...) {
      // A status handler that throws while an exception is on its way must not end the program.
    }
  }
  StatusAtEnd(const StatusAtEnd&) = delete;
  StatusAtEnd& operator=(const StatusAtEnd&) = delete;

private:
  tTracefileEntry& entry_;
  tProcessingStatus status_;
};

}  // namespace

bool IsEssentialFrame(tParseMaster& Parser, const tRawFrame& Frame) {
  Parser.parseFrame(Frame, ppmUpToLayer4);
  const tParsedProtocolSet protocols = Parser.ParsedProtocols();
  if (protocols.contains(ppTCP)) {
    const tTCPFlagSet flags = Parser.TCPFlags();
    if (flags.contains(tcpSYN) || flags.contains(tcpFIN) || flags.contains(tcpRST)) return true;
  }
  if (protocols.contains(ppUDP)) {
    if (Parser.LastIPLayerVersion() == 6) {
      const tIPv6SocketPair& pair = Parser.IPv6SocketPair();
      if (pair.Source.Port == 53 || pair.Destination.Port == 53) return true;
    } else {
      const tIPv4SocketPair& pair = Parser.IPv4SocketPair();
      if (pair.Source.Port == 53 || pair.Destination.Port == 53) return true;
    }
  }
  return protocols.contains(ppICMPv4) || protocols.contains(ppICMPv6);
}

// ---------------------------------------------------------------------------------------------
// The scan of a newly listed file

void tTracefileEntry::BeginScanRequest() noexcept {
  abortScan_.store(false, std::memory_order_relaxed);
  dbSkipped_ = false;
  damageReported_ = false;
}

template <class Step>
bool tTracefileEntry::DatabaseStep(Step&& Run) {
  if (dbSkipped_ || dbParams_.DoNotUseIntelDB) return false;
  try {
    Run();
    return true;
  } catch (const std::exception& failure) {
    SkipDatabase(failure.what());
    return false;
  }
}

void tTracefileEntry::SkipDatabase(const std::string& Reason) {
  dbSkipped_ = true;
  if (std::shared_ptr<tIntelDBManager> manager = std::move(dbParams_.IntelDB)) {
    dbParams_.IntelDB.reset();
    // Written back if it still can be (a persistent manager may hold other files' results);
    // otherwise closed without another attempt, so that neither its next user nor its
    // destructor fails on it again.
    try {
      manager->Disconnect();
    } catch (const std::exception&) {
      manager->setDatabaseDirty(false);
      manager->Disconnect();
    }
  }
  ReportDatabaseFailure(dbFileName_, Reason);
}

void tTracefileEntry::ReportDatabaseFailure(const std::string& DatabaseFile, const std::string& Reason) {
  std::string folder(FolderPart(DatabaseFile));
  if (folder.empty()) folder = "./";
  const std::string text = "The intelligence database in folder " + Quoted(folder) +
                           " cannot be used; scan results are kept in memory only (" + Reason + ")";
  log::Warning(text + ": " + name_);
  bool goOn = true;
  if (onScanMessage_) onScanMessage_(*this, text, goOn);
  if (!goOn) RequestAbortScan();
}

void tTracefileEntry::ReadFileDetails() {
  log::Debug("tTracefileEntry.ReadFileDetails");
  BeginScanRequest();
  StatusAtEnd done(*this, psNoTaskAssigned);
  // Every step reads the file opened here, whose facts the entry takes (RefreshFileState).
  const ReadingScope reading(*this);
  const tCaptureFileType type = TracefileType();
  if (type == cfUnknown || type == cfNone) return;

  channelCount_ = 1;
  FirstFrameTime();
  if (type == cfPCAPng && generalStats_.LastFrameTime == tFrameTimeStamp{})
    generalStats_.LastFrameTime = ReadPCAPngLastFrameTime();

  const bool withinThreshold = scanThreshold_ == 0 || fileSize_ <= scanThreshold_;
  if (!ScanAbortRequested()) DatabaseStep([this] { ReadDetailsFromDatabase(); });
  // Statistics kept without their time span (an out-of-order file, stored before spans were)
  // are completed by one more read.
  const bool fullReadNeeded =
      withinThreshold && !(packetStatsRead_ && conversationsScanned_ && generalStats_.TimeSpanKnown);
  if (fullReadNeeded && !ScanAbortRequested()) ReadFullFrameDetails();
  if (type == cfPCAPng && !pcapngStructRead_ && !ScanAbortRequested()) getPCAPngStatistics(scanThreshold_);
}

void tTracefileEntry::ReadDetailsFromDatabase() {
  VerifyAndConnectIntelDB();
  tIntelDBManager& manager = *dbParams_.IntelDB;
  dbIndex_ = manager.CurrentFileIndex();
  setProcessingStatus(psReadingDatabase);
  bool statisticsTaken = false;
  if (manager.FullFileScanned() && !packetStatsRead_) {
    // Both read before either is taken: a failing database leaves the entry as it was.
    tGeneralTraceStats statistics = manager.GeneralStatistics();
    tPCAPNGPacketCommentList comments = manager.ReadFrameComments();
    generalStats_ = statistics;
    frameComments_ = std::move(comments);
    packetStatsRead_ = true;
    statisticsTaken = true;
    if (generalStats_.LastFrameTime != tFrameTimeStamp{}) UpdateCaptureDuration();
    if (frameCount_ == 0) frameCount_ = static_cast<std::uint64_t>(std::max(generalStats_.FrameCount, 0));
  }
  // The statistics alone do not spare the read: the conversations must be there too.
  if (manager.FullFileScanned() && manager.ConversationsScanned() && !conversationsScanned_) {
    tConversationStorage& storage = Storage();
    storage.Clear();
    percentageScanned_ = 0;
    conversationsScanned_ = LoadFileConversations(
        storage, manager, name_, fileSize_, fileDate_, generalStats_.FirstFrameTime, generalStats_.LastFrameTime,
        [this](std::int64_t Done, std::int64_t Total) {
          return ReportPercent(Total > 0 ? static_cast<std::int32_t>(Done * 100 / Total) : 0, 0, false);
        });
    // Statistics without conversations would count as scanned: an abort takes both back.
    if (ScanAbortRequested() && statisticsTaken) packetStatsRead_ = false;
    // A row written before formats were recorded: recorded now, so that the next listing of
    // the folder need not open the file.
    if (conversationsScanned_ && packetStatsRead_ && !manager.FileFormatRecorded(FileName(), traceType_)) {
      manager.setFileFormat(FileName(), traceType_);
      manager.setDatabaseDirty(true);
    }
  }
  if (!pcapngStructRead_ && !ScanAbortRequested() && manager.PCAPngStatisticsRecordsExistInDB()) {
    pcapngStatistics_ = manager.readPCAPngStatisticsFromDB();
    pcapngStructRead_ = true;
    TakePCAPngCounts();
  }
  ReleaseIntelDBUnlessPersistent();
}

void tTracefileEntry::ForceReadFileDetails() {
  BeginScanRequest();
  const ReadingScope reading(*this);
  if (fileSize_ > 0 && generalStats_.FirstFrameTime == tFrameTimeStamp{}) FirstFrameTimestamp();
  ReadFullFrameDetails();
}

void tTracefileEntry::ForceReadPCAPngDetails() {
  BeginScanRequest();
  const ReadingScope reading(*this);
  getPCAPngStatistics(0);
}

// ---------------------------------------------------------------------------------------------
// The full read

bool tTracefileEntry::ReportPercent(std::int32_t Percent, std::int32_t FramesPerSecond, bool Heartbeat) {
  if (onPercentScanned_ && (Percent > percentageScanned_ || Heartbeat)) {
    percentageScanned_ = std::max(Percent, percentageScanned_);
    bool abort = false;
    onPercentScanned_(*this, percentageScanned_, FramesPerSecond, abort);
    if (abort) RequestAbortScan();
  }
  return !ScanAbortRequested();
}

void tTracefileEntry::ReportScanProgress(std::int64_t Offset, std::int32_t FramesPerSecond) {
  if (fileSize_ <= 0 || !onPercentScanned_) return;
  const std::int64_t offset = std::clamp<std::int64_t>(Offset, 0, fileSize_);
  // Sizes beyond 2^63 / 100 divide first (no overflow; the percent is the same to the unit).
  const auto percent = static_cast<std::int32_t>(offset <= INT64_MAX / 100 ? offset * 100 / fileSize_
                                                                           : offset / (fileSize_ / 100));
  ReportPercent(percent, FramesPerSecond, false);
}

void tTracefileEntry::AddFrameComments(const tRawFrame& Frame) {
  for (const std::string& line : Frame.Commentlist())
    frameComments_.push_back(tPCAPNGPacketComment{static_cast<std::int32_t>(Frame.FileFrameID()), line});
}

std::unique_ptr<tPCAPngWriter> tTracefileEntry::OpenEssentialWriter(tTraceLoader& Loader, std::string& TemporaryName) {
  const std::string target = EssentialFileName();
  int error = 0;
  TemporaryName = platform::CreateTemporarySibling(target, &error);
  if (TemporaryName.empty()) {
    log::Warning("Essential frames are not saved: cannot create a file next to " + Quoted(target) + ": " +
                 platform::ErrorText(error));
    return nullptr;
  }
  try {
    auto writer = std::make_unique<tPCAPngWriter>(TemporaryName, true);
    writer->setNameInMessages(target);
    if (!writer->Open()) throw IOError("Error: cannot open " + Quoted(TemporaryName) + ": " + platform::ErrorText(writer->IOStatus()));
    if (Loader.FileFormat() == cfPCAPng) {
      writer->CopyPCAPngHeaderDetailsFromLoader(static_cast<tPCAPNGLoader&>(Loader));
    } else if (Loader.FileFormat() == cfCAP) {
      writer->WriteGenericHeader(Loader.CaptureInterfaces());
    } else {
      // One interface of the file's link type carrying the reader's link id, in a resolution
      // that keeps the frames' times exactly.
      tCaptureInterface generic(0, Loader.LinkType(), ioAutogenerated);
      if (const tCaptureInterface* source = Loader.CaptureInterfaces().getInterfaceByIndex(0)) {
        generic.PacketLinkID = source->PacketLinkID;
        generic.TimeStampResolution = source->TimeStampResolution;
      }
      generic.SnapLength = tRawFrame::kMaxCaptureSize;
      writer->WriteSectionHeaderBlock();
      writer->WriteInterfaceDescriptionBlock(generic);
    }
    return writer;
  } catch (const std::exception& failure) {
    log::Warning(std::string("Essential frames are not saved: ") + failure.what());
    platform::RemoveFile(TemporaryName);
    TemporaryName.clear();
    return nullptr;
  }
}

void tTracefileEntry::FinishEssentialWriter(std::unique_ptr<tPCAPngWriter> Writer, const std::string& TemporaryName,
                                            bool Keep) {
  if (!Writer) return;
  try {
    if (Keep) {
      Writer->FlushAtEnd();
      Writer->Close();
      Writer.reset();
      // The mode asks for this side file: a side file of an earlier read is replaced (forced to
      // the disk first; a new one is not).
      const int error = platform::PutFileInPlace(TemporaryName, EssentialFileName(), true);
      if (error != 0) throw IOError("Error: cannot write " + Quoted(EssentialFileName()) + ": " + platform::ErrorText(error));
      return;
    }
  } catch (const std::exception& failure) {
    log::Warning(std::string("Essential frames are not saved: ") + failure.what());
  }
  Writer.reset();
  platform::RemoveFile(TemporaryName);
}

void tTracefileEntry::ReadFullFrameDetails() {
  log::Debug("tTracefileEntry.ReadFullFrameDetails");
  if (!readingFile_ && !platform::FileExists(name_)) {
    errorText_ = "File not found or not readable: " + Quoted(name_);
    return;
  }
  const Clock::time_point start = Clock::now();
  std::unique_ptr<tTraceLoader> loader = LoaderOfFile(TracefileType());
  if (!loader) return;

  // An abort asked for before this read (by the caller, or during an earlier step of the
  // same scan) is not cleared here: the read then stops before its first frame.
  percentageScanned_ = 0;
  lastScanStopped_ = false;
  lastScanFrames_ = 0;
  lastScanBytes_ = 0;
  if (onStartScan_) onStartScan_(*this, psScanningBasics);

  // Everything this read gathers starts empty, so a second read counts nothing twice. The
  // first frame's time stays: it names the file's database row, which a zero time would
  // replace by a new one (with every row of the file) on each read.
  frameCount_ = 0;
  const tFrameTimeStamp firstFrameTime = generalStats_.FirstFrameTime;
  generalStats_.initialize();
  generalStats_.FirstFrameTime = firstFrameTime;
  packetStatsRead_ = false;
  conversationsScanned_ = false;
  tConversationStorage& storage = Storage();
  storage.Clear();
  frameComments_.clear();
  loaderMessages_.clear();
  diagnostics_.clear();

  if (!loader->openFile()) {
    errorText_ = "Cannot open " + Quoted(name_);
    for (const tTraceLoaderMessage& message : loader->MessageList()) loaderMessages_.push_back(message);
    ReportReadDamage(*loader);
    if (onEndScan_) onEndScan_(*this, psScanningBasics);
    return;
  }
  loader->setMaxFramesInMem(kScanBatchSize, kScanBatchSize);
  loader->setMaxBatchBytes(kScanBatchBytes);
  // The frames go back to the reading thread after their batch: they borrow the window's bytes.
  loader->setBorrowFrameBytes(true);
  loader->readTraceFileheader();

  std::string essentialTemporary;
  std::unique_ptr<tPCAPngWriter> essential;
  if (essentialMode_) {
    essential = OpenEssentialWriter(*loader, essentialTemporary);
    if (!essential) essentialMode_ = false;
    if (!essentialParse_) essentialParse_ = std::make_unique<tParseMaster>();
  }

  try {
    dbIndex_ = 0;
    DatabaseStep([this] { dbIndex_ = GetDBFileIndex(); });
    storage.setCurrentFileIndex(static_cast<std::int32_t>(dbIndex_));
    log::Debug("Start reading frames to build ConversationStorage");
    std::int32_t framesPerSecond = 0;
    const Clock::time_point watch = Clock::now();
    // Batches are read and made into frames on a thread of their own while the frames before
    // are parsed and stored here; each batch goes back to be freed where it was made. A file
    // of a few batches is read here: a thread would cost more than it saves.
    tBatchReaderThread reader(*loader, fileSize_ > static_cast<std::int64_t>(kScanBatchesAhead) * kScanBatchBytes,
                             kScanBatchesAhead);
    // The stop is looked for before each frame: where that frame begins, everything before it
    // was read (what a stopped read reports).
    bool stopped = false;
    while (!stopped) {
      tBatchReaderThread::tBatch batch = reader.Next();
      if (batch.Failure) std::rethrow_exception(batch.Failure);
      for (const std::unique_ptr<tRawFrame>& frame : batch.Frames) {
        lastScanBytes_ = frame->FileOffset();
        stopped = ScanAbortRequested();
        if (stopped) break;
        ++frameCount_;
        UpdateGeneralTraceStats(generalStats_, *frame);
        // The storage logs, counts and skips a frame whose processing raised.
        storage.AddFrame(*frame);
        if (!frame->Commentlist().empty()) AddFrameComments(*frame);
        ReportScanProgress(frame->FileOffset(), framesPerSecond);
        if (essential && IsEssentialFrame(*essentialParse_, *frame)) {
          // Kept until the end of the read: a copy of its own.
          auto copy = std::make_unique<tRawFrame>(*frame);
          if (const tCaptureInterface* interface = essential->InterfaceList().getInterfaceByIndex(copy->InterfaceID()))
            copy->setInterfaceLinkID(interface->PacketLinkID);
          essential->addFrameToList(std::move(copy));
        }
      }
      complexity_ = storage.OverallComplexity();
      const bool noFrames = batch.Frames.empty();
      reader.Recycle(std::move(batch.Frames));
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - watch).count();
      framesPerSecond = seconds > 0 ? static_cast<std::int32_t>(std::min<std::uint64_t>(
                                          frameCount_ / static_cast<std::uint64_t>(seconds), INT32_MAX))
                                    : 0;
      // A batch without frames (records skipped for their damage) still answers a stop.
      if (batch.End || (noFrames && ScanAbortRequested())) break;
    }
    log::Debug("Done reading frames to build ConversationStorage");
  } catch (...) {
    FinishEssentialWriter(std::move(essential), essentialTemporary, false);
    loader->closeFile();
    // What the reader met and the frames read before the failure showed are reported all the same.
    ReportReadDamage(*loader);
    ReportDiagnostics();
    throw;
  }
  for (const tTraceLoaderMessage& message : loader->MessageList()) loaderMessages_.push_back(message);
  loader->closeFile();
  // The storage is kept for its records; its parse master would be most of a small file's memory.
  storage.ReleaseFrameParser();
  bool aborted = ScanAbortRequested();
  // The read came to the file's end (a stop may still come while its results are stored).
  const bool readToTheEnd = !aborted;
  // A side file of an aborted read would miss frames: none is left.
  FinishEssentialWriter(std::move(essential), essentialTemporary, !aborted);

  if (!aborted) {
    generalStats_.FrameCount = static_cast<std::int32_t>(std::min<std::uint64_t>(frameCount_, INT32_MAX));
    FinalizeGeneralTraceStats(generalStats_);
    UpdateCaptureDuration();
    DatabaseStep([this] { StoreFullReadToDatabase(); });
    // An abort while the results were stored: nothing of this read reached the database.
    aborted = ScanAbortRequested();
  }
  lastScanStopped_ = aborted;
  lastScanFrames_ = frameCount_;
  lastScanBytes_ = readToTheEnd ? fileSize_ : std::clamp<std::int64_t>(lastScanBytes_, 0, fileSize_);
  if (aborted) {
    status_ = psScanAborted;  // stored without the event: the end of the scan tells
  } else {
    packetStatsRead_ = true;
    conversationsScanned_ = true;
    ReportPercent(100, 0, false);
  }
  scanDuration_ = static_cast<std::int32_t>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count());
  // Before the end of the scan, so that the file's report precedes the line that ends it; a
  // stopped read reports what it met and counted until then (the reader may have read ahead).
  ReportReadDamage(*loader);
  ReportDiagnostics();
  if (onEndScan_) onEndScan_(*this, psScanningBasics);
}

void tTracefileEntry::ReportDiagnostics() {
  if (onDiagnostics_ && !diagnostics_.empty()) onDiagnostics_(*this, diagnostics_);
  diagnostics_.clear();
}

void tTracefileEntry::ReportReadDamage(const tTraceLoader& Loader) {
  if (damageReported_ || Loader.DamageCount() == 0) return;
  damageReported_ = true;
  if (!onReadDamage_) return;
  std::vector<std::string> messages;
  for (tDamageLine& line : DamageLines(Loader, name_)) messages.push_back(std::move(line.Text));
  onReadDamage_(*this, messages);
}

void tTracefileEntry::StoreFullReadToDatabase() {
  VerifyAndConnectIntelDB();
  tIntelDBManager& manager = *dbParams_.IntelDB;
  // The conversations first: the longest part, the one an abort may stop (their transaction
  // then leaves the file's earlier rows). The statistics, which mark the file fully scanned,
  // follow only a complete store.
  StoreFileConversations(Storage(), manager, name_, fileSize_, fileDate_, generalStats_.FirstFrameTime,
                         generalStats_.LastFrameTime, [this](std::int64_t, std::int64_t) {
                           return ReportPercent(percentageScanned_, 0, true);
                         });
  if (ScanAbortRequested()) {
    ReleaseIntelDBUnlessPersistent();
    return;
  }
  manager.setGeneralStatistics(generalStats_);
  manager.setFileFormat(FileName(), TracefileType());
  // Always written: an earlier read's comments are replaced, also by none.
  manager.WriteFrameComments(frameComments_);
  manager.setDatabaseDirty(true);
  if (dbParams_.UsePersistentIntelDB)
    manager.WriteMemDBtoDiskWhenDue(dbParams_.WriteBackInterval);
  else
    DisconnectIntelDB();
}

// ---------------------------------------------------------------------------------------------
// PCAPng structure

void tTracefileEntry::getPCAPngStatistics(std::int64_t MaxSize) {
  log::Debug("tTracefileEntry.getPCAPngStatistics");
  bool needScan = true;
  if (platform::FileExists(dbFileName_) && MaxSize != 0) {
    DatabaseStep([&] {
      VerifyAndConnectIntelDB();
      if (dbParams_.IntelDB->PCAPNGStructureScanned()) {
        pcapngStatistics_ = dbParams_.IntelDB->readPCAPngStatisticsFromDB();
        pcapngStructRead_ = true;
        needScan = false;
      }
      ReleaseIntelDBUnlessPersistent();
    });
  }
  if (((needScan && MaxSize >= FileSize()) || MaxSize == 0) && !ScanAbortRequested()) {
    log::WriteLazy(log::Level::Debug, [&] {
      return "Scanning PCAPng structure for file " + Quoted(name_) + " (" + std::to_string(fileSize_) + " bytes)";
    });
    percentageScanned_ = 0;
    lastScanFrames_ = 0;
    lastScanBytes_ = 0;
    const Clock::time_point start = Clock::now();
    if (onStartScan_) onStartScan_(*this, psScanningPCAPngStruct);
    const bool complete = ScanPCAPngStructure();
    lastScanStopped_ = !complete;
    if (complete) {
      pcapngStructRead_ = true;
      lastScanBytes_ = fileSize_;
      ReportPercent(100, 0, false);
    } else {
      status_ = psScanAborted;  // stored without the event, as for the full read
    }
    scanDuration_ =
        static_cast<std::int32_t>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count());
    if (onEndScan_) onEndScan_(*this, psScanningPCAPngStruct);
    if (complete) {
      DatabaseStep([this] {
        VerifyAndConnectIntelDB();
        dbParams_.IntelDB->writePCAPngStatisticsToDB(pcapngStatistics_);
        ReleaseIntelDBUnlessPersistent();
      });
    }
  }
  if (pcapngStructRead_) {
    TakePCAPngCounts();
  } else {
    frameCount_ = static_cast<std::uint64_t>(std::max(generalStats_.FrameCount, 0));
    channelCount_ = 1;
  }
}

bool tTracefileEntry::ConfirmPCAPngStructure(const std::function<bool()>& Stop) {
  if (!pcapngStructRead_) return true;
  auto file = std::make_shared<platform::ReadOnlyFile>();
  if (file->open(name_) != platform::ReadOnlyFile::OpenResult::Opened) file.reset();
  return ConfirmPCAPngStructure(file, Stop);
}

bool tTracefileEntry::ConfirmPCAPngStructure(const std::shared_ptr<const platform::ReadOnlyFile>& File,
                                             const std::function<bool()>& Stop) {
  if (!pcapngStructRead_) return true;
  // A scan that stopped at a damaged block recorded the sections before it, which end before
  // the file does: while the file is as it was when they were read, they are checked up to
  // where they end (reading it again would record the same, at every run of a task); a file
  // changed since is checked up to its end.
  const platform::ReadOnlyFile closed;
  const platform::ReadOnlyFile& file = File ? *File : closed;
  const std::string mismatch =
      PCAPngStructureMismatch(file, pcapngStatistics_, FileUnchangedSinceRead(file) ? seRecordedEnd : seFileEnd);
  if (mismatch.empty()) return true;
  log::Warning("The recorded PCAPng structure does not match the file (" + mismatch + "); reading it again. File: " +
               Quoted(name_));
  if (!File) return true;  // left as it was: its users check what they read
  tPCAPNGLoader loader(name_, 0);
  loader.setOpenedFile(File);
  if (!loader.openFile()) return true;
  loader.readTraceFileheader();
  bool stopped = false;
  tPCAPNGStatistic statistics =
      loader.readFileStatistics([&Stop](std::uint64_t) { return !Stop || !Stop(); }, &stopped);
  loader.closeFile();
  if (stopped) return false;
  pcapngStatistics_ = std::move(statistics);
  TakePCAPngCounts();
  BeginScanRequest();
  DatabaseStep([this] {
    VerifyAndConnectIntelDB();
    dbParams_.IntelDB->writePCAPngStatisticsToDB(pcapngStatistics_);
    ReleaseIntelDBUnlessPersistent();
  });
  return true;
}

void tTracefileEntry::TakePCAPngCounts() noexcept {
  frameCount_ = static_cast<std::uint64_t>(
      std::max(packetStatsRead_ ? generalStats_.FrameCount : pcapngStatistics_.FilePacketCount, 0));
  channelCount_ = pcapngStatistics_.FileInterfaceCount;
}

bool tTracefileEntry::FileUnchangedSinceRead(const platform::ReadOnlyFile& File) const {
  return File.isOpen() && fileSize_ > 0 && static_cast<std::int64_t>(File.size()) == fileSize_ &&
         File.modifiedSeconds() == fileModifiedSeconds_ && File.modifiedNanoseconds() == fileModifiedNanoseconds_;
}

bool tTracefileEntry::ScanPCAPngStructure() {
  tPCAPNGLoader loader(name_, 0);
  ReadThroughOpenFile(loader);
  if (!loader.openFile()) return !ScanAbortRequested();
  loader.readTraceFileheader();
  bool stopped = false;
  tPCAPNGStatistic statistics = loader.readFileStatistics(
      [this](std::uint64_t Offset) {
        lastScanBytes_ = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::min<std::uint64_t>(Offset, INT64_MAX)),
                                                  lastScanBytes_, fileSize_);
        ReportScanProgress(static_cast<std::int64_t>(std::min<std::uint64_t>(Offset, INT64_MAX)), 0);
        return !ScanAbortRequested();
      },
      &stopped);
  loader.closeFile();
  // The blocks before a damaged one are recorded; the damage is said (once per scan: a full read
  // before this one met it too).
  ReportReadDamage(loader);
  if (stopped) return false;
  pcapngStatistics_ = std::move(statistics);
  return true;
}

tFrameTimeStamp tTracefileEntry::ReadPCAPngLastFrameTime() {
  tPCAPNGLoader loader(name_, 0);
  ReadThroughOpenFile(loader);
  if (!loader.openFile()) return tFrameTimeStamp{};
  loader.readTraceFileheader();
  const std::unique_ptr<tRawFrame> frame = loader.readLastFrameFromDisk();
  loader.closeFile();
  return frame ? frame->Timestamp() : tFrameTimeStamp{};
}

// ---------------------------------------------------------------------------------------------
// Database binding

void tTracefileEntry::VerifyAndConnectIntelDB() {
  log::Debug("tTracefileEntry.VerifyAndConnectIntelDB");
  std::shared_ptr<tIntelDBManager>& manager = dbParams_.IntelDB;
  if (dbParams_.UsePersistentIntelDB) {
    log::Debug("IntelDB is in persistent mode");
    if (manager && (manager->IntelDBFileName() != dbFileName_ || !manager->isConnected())) {
      log::Debug("Path of existing IntelDB doesn't match current file path");
      ReleaseManagerOfAnotherDatabase();
    } else if (!manager) {
      log::Debug("IntelDB in parameters is NIL");
    }
  } else {
    log::Debug("IntelDB is NOT in persistent mode");
    // A manager left by a caller does not belong to this entry outside persistent mode.
    manager.reset();
  }
  if (!manager) {
    log::WriteLazy(log::Level::Debug, [&] {
      return "Creating new IntelDB Object, accessing " + Quoted(dbFileName_) + " for file " + Quoted(name_);
    });
    manager = std::make_shared<tIntelDBManager>(dbFileName_, name_, FileSize(), fileDate_, generalStats_.FirstFrameTime,
                                                generalStats_.LastFrameTime, noMemDB_, false);
  } else {
    if (manager->CurrentTraceFilename() != name_)
      log::WriteLazy(log::Level::Debug, [&] {
        return "Changing trace file assignment of IntelDB Object " + Quoted(dbFileName_) + " to new file " + Quoted(name_);
      });
    // Assigned again also for the same name: the file may have changed since, and a row that
    // no longer describes it must not be served.
    manager->AssignTraceFile(name_, FileSize(), fileDate_, generalStats_.FirstFrameTime, generalStats_.LastFrameTime);
  }
}

void tTracefileEntry::DisconnectIntelDB() {
  log::Debug("tTracefileEntry.DisconnectIntelDB");
  std::shared_ptr<tIntelDBManager> manager = std::move(dbParams_.IntelDB);
  dbParams_.IntelDB.reset();
  if (!manager) throw Error("Assertion failure (tTracefileEntry.DisconnectIntelDB)");
  // Another holder of a persistent manager keeps it; it sees it disconnected and replaces it.
  try {
    manager->Disconnect();
  } catch (const std::exception&) {
    // What could not be written is given up here, so that no later holder and no destructor
    // tries again; the caller hears of the failure.
    manager->setDatabaseDirty(false);
    manager->Disconnect();
    throw;
  }
}

void tTracefileEntry::ReleaseManagerOfAnotherDatabase() {
  const std::string databaseFile = dbParams_.IntelDB->IntelDBFileName();
  try {
    DisconnectIntelDB();
  } catch (const std::exception& failure) {
    // The results of the files before this one did not reach their database; this file's own
    // database is another one and is tried all the same.
    ReportDatabaseFailure(databaseFile, failure.what());
  }
}

void tTracefileEntry::ReleaseIntelDBUnlessPersistent() {
  if (!dbParams_.UsePersistentIntelDB && dbParams_.IntelDB) DisconnectIntelDB();
}

std::int64_t tTracefileEntry::GetDBFileIndex() {
  if (dbParams_.DoNotUseIntelDB) return 0;
  VerifyAndConnectIntelDB();
  if (!dbParams_.IntelDB) throw Error("Assertion failure (tTracefileEntry.GetDBFileIndex)");
  const std::int64_t index = dbParams_.IntelDB->CurrentFileIndex();
  ReleaseIntelDBUnlessPersistent();
  return index;
}

bool tTracefileEntry::IntelDBVersionIsWrong() {
  VerifyAndConnectIntelDB();
  const bool wrong = dbParams_.IntelDB->DBVersionIsWrong();
  ReleaseIntelDBUnlessPersistent();
  return wrong;
}

}  // namespace vvd
