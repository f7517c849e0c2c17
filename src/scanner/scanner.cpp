#include "scanner/scanner.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <memory>

#include "base/base_records.h"
#include "base/errors.h"
#include "base/formatting.h"
#include "base/general_helpers.h"
#include "database/database_error.h"
#include "fileset/conversation_tables.h"
#include "loader/batch_reader_thread.h"
#include "loader/loader_damage.h"
#include "loader/loader_factory.h"
#include "loader/pcapng_format.h"
#include "loader/raw_frame.h"
#include "loader/trace_loader.h"
#include "loader/trace_stats.h"
#include "platform/file_info.h"
#include "platform/file_replace.h"
#include "platform/read_only_file.h"
#include "platform/stop_probe.h"
#include "scanner/file_details.h"
#include "scanner/scanner_databases.h"
#include "storage/conversation_storage.h"
#include "storage/intel_db_manager.h"

namespace vvd {

namespace {

// A new database numbers its first capture file 1; the storage gives its records that number
// while reading, before the database exists.
constexpr std::int64_t kNewDatabaseFileIndex = 1;

// The path as the database stores it: absolute, so the row names the file's folder.
std::string StoredName(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

std::string FileSuffix(const std::string& path) { return " File: " + console::Quoted(path); }

// Stands for the abort flag between the frame loop and the file's caller.
struct AbortedScan {};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Output

void tScanner::WriteUsage(bool ToErrors) {
  static constexpr const char* kLines[] = {
      "Sondrel version 0.3",
      "",
      "Usage: sondrel <command> <path> [options]",
      "",
      "Commands",
      "scan     scan trace files into conversation db",
      "merge    merges per file DBs into the folder DB",
      "",
      "Options",
      "/r                 recursive scan",
      "/f                 force scan, overwriting existing DB files",
      "/m                 merge after complete scan",
      "/d=<filename>      set name for merged DB file (default: \".pcapintel.db\")",
      "",
      "Databases",
      "scan writes each capture's database next to it, its name with \".db\"",
      "  (/data/trace.pcap -> /data/trace.db).",
      "merge writes one database into the folder it merges (the current folder when none is",
      "  named; /m: the wildcard's folder). It walks all subfolders and takes in every \".db\"",
      "  found there, merged databases included; each capture file is held once.",
      "",
      "Wildcards",
      "Quote them: sondrel scan '/data/*.pcap' /r. Unquoted, the shell expands them first:",
      "  /r then walks no subfolders, and files with a database are scanned again.",
  };
  for (const char* line : kLines) {
    if (ToErrors)
      console_.WriteError(line);
    else
      console_.WriteLine(line);
  }
}

void tScanner::ReportError(const std::string& Text) {
  console_.WriteError(Text);
  progressBroken_ = true;
}

void tScanner::BeginProgress(const std::string& Text) {
  progressText_ = Text;
  progressBroken_ = false;
  lastPercent_ = 0;
  nextProgressAt_ = 0;
  console_.Write(console_.IsTerminal() ? Text + " (  0%)" : Text);
  console_.Flush();
}

void tScanner::ShowProgress(std::int64_t Position, std::int64_t Total) {
  if (Position < nextProgressAt_ || Total <= 0 || progressBroken_ || !console_.IsTerminal()) return;
  const std::int64_t position = std::min(Position, Total);
  // Sizes beyond 2^63 / 100 divide first (no overflow; the percentage is the same to the unit).
  const bool small = Total <= INT64_MAX / 101;
  const auto percent =
      static_cast<int>(small ? position * 100 / Total : position / (Total / 100 == 0 ? 1 : Total / 100));
  const int capped = std::min(percent, 100);
  if (capped > lastPercent_) {
    char text[32];
    std::snprintf(text, sizeof text, "\b\b\b\b\b%3d%%)", capped);
    console_.Write(text);
    console_.Flush();
    lastPercent_ = capped;
  }
  // The first position of the next whole percentage: no division until it is reached.
  const std::int64_t next = lastPercent_ + 1;
  if (lastPercent_ >= 100)
    nextProgressAt_ = INT64_MAX;
  else
    nextProgressAt_ = small ? (next * Total + 99) / 100 : next * (Total / 100);
}

void tScanner::EndProgress() {
  if (progressBroken_)
    console_.WriteLine(progressText_ + " (100%)");
  else
    console_.WriteLine(console_.IsTerminal() ? "\b\b\b\b\b100%)" : " (100%)");
  progressBroken_ = false;
  console_.Flush();
  lastPercent_ = 100;
}

void tScanner::ReportDamage(const std::string& Path, const tTraceLoader& Loader, bool& Failed) {
  for (const tDamageLine& line : DamageLines(Loader, Path)) ReportError(line.Text);
  Failed = Failed || Loader.DamageFailsFile();
}

// ---------------------------------------------------------------------------------------------
// Scan

std::string tScanner::DatabaseNameFor(const std::string& CapturePath) {
  return console::ChangeFileExt(CapturePath, ".db");
}

bool tScanner::ScanFile(const std::string& Path) {
  BeginProgress("Scanning " + console::Quoted(Path));
  // Everything is checked before anything is written.
  // The capture is opened once: its facts, format and frames all come from that open file,
  // whatever is put under the name meanwhile (a capture tool rotating its files).
  auto file = std::make_shared<platform::ReadOnlyFile>();
  if (file->open(Path) != platform::ReadOnlyFile::OpenResult::Opened && file->systemError() != 0) {
    ReportError(console::CannotOpenText(Path, file->systemError()));
    return false;
  }
  std::unique_ptr<tTraceLoader> loader = CreateTraceLoader(file, Path, 0, cfUnknown);
  if (!loader) {
    ReportError(console::NotACaptureText(Path));
    return false;
  }
  const std::string database = DatabaseNameFor(Path);
  if (database == Path || console::SameFile(database, Path)) {
    ReportError("Error: the capture's database would be the capture itself (extension \".db\"); nothing "
                        "written." + FileSuffix(Path));
    return false;
  }
  const bool replacing = console::PathExists(database);
  if (replacing && !IsIntelligenceDatabaseFile(database)) {
    ReportError("Error: " + console::Quoted(database) +
                        " exists and is not an intelligence database; it is left as it is." + FileSuffix(Path));
    return false;
  }

  tFileDetails details;
  details.Determine(*file, false);
  loader->setMaxFramesInMem(kScanBatchSize, kScanBatchSize);
  loader->setMaxBatchBytes(kScanBatchBytes);
  // The frames go back to the reading thread within a few batches: they borrow the window's bytes.
  loader->setBorrowFrameBytes(true);
  // The file is open already: what fails now is its reading.
  if (!loader->openFile()) {
    ReportError(console::CannotReadText(Path, loader->OpenErrorText()));
    return false;
  }
  loader->readTraceFileheader();
  const std::int64_t fileSize = details.FileSize > 0 ? details.FileSize : loader->Filesize();
  const std::string storedName = StoredName(Path);

  tConversationStorage storage(storedName);
  storage.setCurrentFileIndex(static_cast<std::int32_t>(kNewDatabaseFileIndex));
  tGeneralTraceStats statistics{};
  statistics.initialize();
  tPCAPNGPacketCommentList comments;
  std::int64_t frameCount = 0;
  std::int64_t bytesRead = 0;  // of the file, up to the frame at hand
  bool stalled = false;
  try {
    // Batches are read and made into frames on a thread of their own while the frames before
    // are parsed and stored here; each batch goes back to be freed where it was made.
    tBatchReaderThread reader(*loader, true, kScanBatchesAhead);
    for (;;) {
      tBatchReaderThread::tBatch batch = reader.Next();
      if (batch.Failure) std::rethrow_exception(batch.Failure);
      for (const std::unique_ptr<tRawFrame>& frame : batch.Frames) {
        // Checked before each frame: where this frame begins, everything before it was read.
        bytesRead = frame->FileOffset();
        if (AbortRequested()) throw AbortedScan{};
        ++frameCount;
        platform::CountWork(platform::tProbeWork::Frames);
        UpdateGeneralTraceStats(statistics, *frame);
        // The storage logs, counts and skips a frame whose processing raised.
        storage.AddFrame(*frame);
        for (const std::string& line : frame->Commentlist())
          comments.push_back(tPCAPNGPacketComment{static_cast<std::int32_t>(frame->FileFrameID()), line});
        ShowProgress(frame->FileOffset(), fileSize);
      }
      // A batch without frames (records skipped for their damage) still answers a stop.
      if (batch.Frames.empty() && !batch.End && AbortRequested()) throw AbortedScan{};
      reader.Recycle(std::move(batch.Frames));
      if (batch.End) break;
    }
    // The last batch came: the reader is done with the loader. A reader that neither moves nor
    // ends stopped the batches before the end of the file.
    stalled = !loader->isEOF();
  } catch (const AbortedScan&) {
    loader->closeFile();
    interrupted_ = true;
    // How far the read came: the frames read and the bytes of the file up to the last of them.
    ReportError("Interrupted: " + console::Quoted(Path) + " was not scanned (stopped after " +
                ThousandsText(frameCount) + (frameCount == 1 ? " frame, " : " frames, ") +
                ThousandsText(std::clamp<std::int64_t>(bytesRead, 0, std::max<std::int64_t>(fileSize, 0))) + " of " +
                ThousandsText(fileSize) + " bytes read); its database is unchanged.");
    return false;
  } catch (...) {
    loader->closeFile();
    throw;
  }
  statistics.FrameCount = static_cast<std::int32_t>(std::min<std::int64_t>(frameCount, INT32_MAX));
  FinalizeGeneralTraceStats(statistics);

  // The database is written whole under a temporary name and then put in place (what runs that
  // never ended left under its temporary names goes first: CreateTemporarySibling).
  int createError = 0;
  const std::string temporary = platform::CreateTemporarySibling(database, &createError);
  if (temporary.empty()) {
    loader->closeFile();
    throw IOError("Error: could not create file " + console::Quoted(database) + ": " +
                  platform::ErrorText(createError) + " (tScanner.ScanFile).");
  }
  try {
    tIntelDBManager manager(temporary, storedName, fileSize, details.FileModified, statistics.FirstFrameTime,
                            statistics.LastFrameTime, true, false);
    if (manager.CurrentFileIndex() != kNewDatabaseFileIndex)
      throw Error("Error: the new database numbered its capture file " + std::to_string(manager.CurrentFileIndex()) +
                  " (tScanner.ScanFile).");
    manager.setGeneralStatistics(statistics);
    manager.WriteFrameComments(comments);
    if (!StoreFileConversations(storage, manager, storedName, fileSize, details.FileModified,
                                statistics.FirstFrameTime, statistics.LastFrameTime))
      throw Error("Error: the conversations could not be stored; no database written (tScanner.ScanFile).");
    manager.setDatabaseDirty(true);
    manager.Disconnect();
    // Replaces only the intelligence database found before; a file that appeared meanwhile
    // stays. The manager forced the database to the disk when it saved it (SaveDatabaseToFile).
    const int error = platform::PutFileInPlace(temporary, database, replacing);
    if (error != 0)
      throw IOError("Error: could not create file " + console::Quoted(database) + ": " + platform::ErrorText(error) +
                    " (tScanner.ScanFile).");
    platform::CountWork(platform::tProbeWork::Outputs);
  } catch (const db::DatabaseError& failure) {
    platform::RemoveFile(temporary);
    loader->closeFile();
    // The user knows the database by its own name; the temporary one is gone.
    if (failure.file() != temporary) throw;
    throw db::DatabaseError(failure.resultCode(), failure.message(), failure.sql(), database);
  } catch (...) {
    platform::RemoveFile(temporary);
    loader->closeFile();
    throw;
  }
  EndProgress();

  bool failed = false;
  ReportDamage(Path, *loader, failed);
  if (!failed && (stalled || loader->ReadFailed())) {
    ReportError("Error: " + console::Quoted(Path) + ": reading stopped at offset " +
                        FormatThousands(loader->Position()) + " of " + FormatThousands(loader->Filesize()));
    failed = true;
  }
  loader->closeFile();
  return !failed;
}

bool tScanner::ScanOne(const std::string& Path) {
  try {
    return ScanFile(Path);
  } catch (const std::exception& error) {
    ReportError(console::NamingFile(console::ErrorLine(error), Path));
    return false;
  }
}

void tScanner::ReportPassedOver(const std::vector<console::tPassedOver>& PassedOver) {
  for (const auto& passed : PassedOver)
    if (passedOverNamed_.First(passed)) ReportError(console::PassedOverText(passed));
}

bool tScanner::ScanMatchingFiles(const std::string& Pattern, bool Recursive, bool Force, bool MergeAfter,
                                 const std::string& MergeName) {
  const console::tPathParts parts = console::SplitPath(Pattern);
  if (!parts.Folder.empty() && !platform::DirectoryExists(parts.Folder)) {
    ReportError("Error: no files match: the folder " + console::Quoted(parts.Folder) + " does not exist." +
                FileSuffix(Pattern));
    return false;
  }
  // A ".db" file would be its own database: never scanned by a wildcard; without /f neither is
  // a capture that has its database. A link that leads nowhere is judged by its name alike.
  const auto isDatabase = [](const std::string& file) { return DatabaseNameFor(file) == file; };
  const auto scans = [&isDatabase, Force](const std::string& file) {
    return !isDatabase(file) && (Force || !console::PathExists(DatabaseNameFor(file)));
  };
  const console::tMatchingFiles matching = console::MatchingFiles(Pattern, Recursive, {}, scans);
  // What the walk could not reach fails the run; the files it found are scanned all the same.
  ReportPassedOver(matching.PassedOver);
  const std::vector<std::string>& found = matching.Files;
  std::vector<std::string> files;
  for (const auto& file : found)
    if (!isDatabase(file)) files.push_back(file);
  if (files.empty()) {
    if (matching.PassedOver.empty())
      ReportError(found.empty() ? "Error: no files match." + FileSuffix(Pattern)
                                : "Error: no files match but databases (\".db\"), which are not scanned." +
                                      FileSuffix(Pattern));
    return false;
  }
  console_.WriteLine("Scanning " + std::to_string(files.size()) + " files...");
  console_.Flush();
  bool allScanned = matching.PassedOver.empty();
  for (const auto& file : files) {
    if (AbortRequested()) {
      interrupted_ = true;
      ReportError("Interrupted: " + console::Quoted(file) + " and the files after it were not scanned.");
      return false;
    }
    if (!scans(file)) continue;
    if (!ScanOne(file)) allScanned = false;
    if (interrupted_) return false;
  }
  if (MergeAfter && !MergeOne(parts.Folder.empty() ? platform::CurrentFolder() : parts.Folder, MergeName))
    allScanned = false;
  return allScanned;
}

// ---------------------------------------------------------------------------------------------
// The program

int tScanner::RunScanner(const std::vector<std::string>& Parameters) {
  if (Parameters.empty()) {
    WriteUsage();
    console_.EndOutput();
    return console::kExitFailure;
  }
  const tScannerCommandLine commandLine = ParseScannerCommandLine(Parameters);
  if (commandLine.Help) {
    WriteUsage();
    return console_.EndOutput() ? console::kExitSuccess : console::kExitFailure;
  }
  // Mistakes of the command line are refused before anything is scanned or merged.
  if (!commandLine.UnknownSwitches.empty() || (commandLine.Command == "scan" && commandLine.Paths.empty())) {
    for (const auto& unknown : commandLine.UnknownSwitches) ReportError("Error: unknown switch " + console::Quoted(unknown));
    if (commandLine.UnknownSwitches.empty()) ReportError("Error: scan needs a capture file or a quoted wildcard");
    WriteUsage(true);
    return kExitUsage;
  }
  bool succeeded = true;
  try {
    if (commandLine.Command == "scan") {
      for (const auto& path : commandLine.Paths) {
        if (AbortRequested()) {
          interrupted_ = true;
          ReportError("Interrupted: " + console::Quoted(path) + " and the files after it were not scanned.");
          break;
        }
        bool scanned = false;
        if (platform::FileExists(path)) {
          scanned = ScanOne(path);
        } else if (HasWildcard(path)) {
          scanned = ScanMatchingFiles(path, commandLine.Recursive, commandLine.Force, commandLine.MergeAfterScan,
                                      commandLine.MergeName);
        } else if (platform::DirectoryExists(path)) {
          ReportError("Error: file not found: a folder; give a mask such as " +
                              console::Quoted((path.ends_with('/') ? path : path + "/") + "*") + "." +
                              FileSuffix(path));
        } else if (const int error = console::LookUpError(path); error != 0 && error != ENOENT && error != ENOTDIR) {
          // Not simply missing: the system says why it cannot be looked at.
          ReportError(console::CannotOpenText(path, error));
        } else {
          ReportError("Error: file not found." + FileSuffix(path));
        }
        if (!scanned) succeeded = false;
        if (interrupted_) break;
      }
    } else if (commandLine.Command == "merge") {
      std::vector<std::string> folders = commandLine.Paths;
      if (folders.empty()) folders.push_back(platform::CurrentFolder());
      for (const auto& folder : folders) {
        if (AbortRequested()) interrupted_ = true;
        if (interrupted_) break;
        if (!platform::DirectoryExists(folder)) {
          ReportError("Error: folder not found." + FileSuffix(folder));
          succeeded = false;
        } else if (!MergeOne(folder, commandLine.MergeName)) {
          succeeded = false;
        }
      }
    } else {
      ReportError("Error: command not recognized");
      succeeded = false;
    }
  } catch (const std::exception& error) {
    ReportError(console::ErrorLine(error));
    succeeded = false;
  }
  const bool written = console_.EndOutput();
  if (interrupted_) return kExitInterrupted;
  return succeeded && written ? console::kExitSuccess : console::kExitFailure;
}

}  // namespace vvd
