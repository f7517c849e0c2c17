// The merge of the databases below a folder into one database of the folder.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "base/errors.h"
#include "base/file_names.h"
#include "fileset/conversation_tables.h"
#include "platform/file_info.h"
#include "scanner/scanner.h"
#include "scanner/scanner_databases.h"
#include "storage/conversation_storage.h"
#include "storage/intel_db_manager.h"
#include "storage/intel_db_schema.h"
#include "storage/intel_db_tools.h"

namespace vvd {

namespace {

std::string WithSlash(const std::string& folder) {
  if (folder.empty() || folder.back() == '/') return folder;
  return folder + "/";
}

std::string FileSuffix(const std::string& path) { return " File: " + console::Quoted(path); }

// The system's reason when the file cannot be opened for reading; empty when it can.
std::string UnreadableReason(const std::string& path) {
  const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0) return std::strerror(errno);
  ::close(handle);
  return {};
}

// A source database opened as an in-memory copy; nothing ever reaches its file.
class SourceDatabase {
public:
  explicit SourceDatabase(const std::string& Path) : manager_(Path, false, false) {}
  ~SourceDatabase() { manager_.setDatabaseDirty(false); }
  SourceDatabase(const SourceDatabase&) = delete;
  SourceDatabase& operator=(const SourceDatabase&) = delete;
  tIntelDBManager& operator*() noexcept { return manager_; }
  tIntelDBManager* operator->() noexcept { return &manager_; }

private:
  tIntelDBManager manager_;
};

// Copies what the source holds of its current file into the target's current file.
void CopyCaptureFile(tIntelDBManager& Source, tIntelDBManager& Target, const tStoredCaptureFile& File) {
  if (Source.FullFileScanned()) {
    Target.setGeneralStatistics(Source.GeneralStatistics());
    Target.WriteFrameComments(Source.ReadFrameComments());
  }
  if (Source.PCAPNGStructureScanned()) Target.writePCAPngStatisticsToDB(Source.readPCAPngStatisticsFromDB());
  if (Source.ConversationsScanned()) {
    tConversationStorage loaded(File.FullName);
    if (!LoadFileConversations(loaded, Source, File.FullName, File.FileSize, File.FileDate, File.FirstFrameTime,
                               File.LastFrameTime))
      throw Error("Error: the conversations of " + console::Quoted(File.FullName) +
                  " could not be read (tScanner.MergeDirectory).");
    // The records name their file by its number in the merged database.
    tConversationStorage merged(File.FullName);
    const auto fileID = static_cast<std::int32_t>(Target.CurrentFileIndex());
    merged.setCurrentFileIndex(fileID);
    if (!MergeFileConversations(merged, loaded, fileID))
      throw Error("Error: the conversations of " + console::Quoted(File.FullName) +
                  " could not be merged (tScanner.MergeDirectory).");
    if (!StoreFileConversations(merged, Target, File.FullName, File.FileSize, File.FileDate, File.FirstFrameTime,
                                File.LastFrameTime))
      throw Error("Error: the conversations of " + console::Quoted(File.FullName) +
                  " could not be stored (tScanner.MergeDirectory).");
  }
  Target.setDatabaseDirty(true);
}

}  // namespace

bool tScanner::MergeOne(const std::string& Folder, const std::string& MergeName) {
  try {
    return MergeDirectory(Folder, MergeName);
  } catch (const std::exception& error) {
    ReportError(console::NamingFile(console::ErrorLine(error), WithSlash(Folder) + MergeName));
    return false;
  }
}

bool tScanner::MergeDirectory(const std::string& Folder, const std::string& MergeName) {
  const std::string folder = WithSlash(Folder);
  if (MergeName.find('/') != std::string::npos) {
    ReportError("Error: the merged database's name must be a file name without folder." +
                        FileSuffix(MergeName));
    return false;
  }
  const std::string mergedPath = folder + MergeName;
  if (console::PathExists(mergedPath) && !IsIntelligenceDatabaseFile(mergedPath)) {
    ReportError("Error: " + console::Quoted(mergedPath) +
                        " exists and is not an intelligence database; it is left as it is." + FileSuffix(mergedPath));
    return false;
  }
  const console::tMatchingFiles matching = console::MatchingFiles(folder + "*.db", true);
  // A folder the walk could not read may hold databases: it fails the merge, and the databases
  // found are merged all the same. A scan before it named the same folders already.
  ReportPassedOver(matching.PassedOver);
  const std::vector<std::string>& files = matching.Files;
  if (files.empty()) {
    if (!matching.PassedOver.empty()) return false;
    console_.WriteLine("No vivuvidare DB files found at " + console::Quoted(folder) + ".");
    console_.Flush();
    return true;
  }
  BeginProgress("Merging " + std::to_string(files.size()) + " DB files into " + console::Quoted(mergedPath));

  // The merged database is kept in memory and written to its file (under a temporary name,
  // then renamed) only at the end; created with the first capture file it receives.
  std::unique_ptr<tIntelDBManager> target;
  // The merged database's row of each capture file merged so far, by folder and stored name.
  std::map<std::string, std::int64_t> mergedRows;
  bool allMerged = true;
  std::int64_t done = 0;
  for (const auto& file : files) {
    if (AbortRequested()) {
      interrupted_ = true;
      break;
    }
    ++done;
    // The merged database found below its own folder is no source.
    if (file == mergedPath || console::SameFile(file, mergedPath)) {
      ShowProgress(done, static_cast<std::int64_t>(files.size()));
      continue;
    }
    try {
      if (const std::string reason = UnreadableReason(file); !reason.empty())
        throw IOError("Error: could not open file: " + reason + " (tScanner.MergeDirectory).");
      const tStoredDatabase stored =
          IsIntelligenceDatabaseFile(file) ? ReadStoredDatabase(file) : tStoredDatabase{};
      if (!stored.IsIntelligenceDatabase) {
        ReportError("Warning: not an intelligence database; skipped." + FileSuffix(file));
      } else if (stored.Version != kIntelDBVersion) {
        ReportError("Error: an intelligence database of version " + console::Quoted(stored.Version) +
                            " (this is " + std::string(kIntelDBVersion) + "); skipped." + FileSuffix(file));
        allMerged = false;
      } else if (stored.Files.empty()) {
        ReportError("Warning: the database describes no capture file; skipped." + FileSuffix(file));
      } else {
        SourceDatabase source(file);
        if (!target) target = std::make_unique<tIntelDBManager>(mergedPath, false, false);
        for (const tStoredCaptureFile& capture : stored.Files) {
          source->AssignTraceFile(capture.FullName, capture.FileSize, capture.FileDate, capture.FirstFrameTime,
                                  capture.LastFrameTime);
          if (source->CurrentFileIndex() != capture.Id) {
            ReportError("Error: the row of " + console::Quoted(capture.FullName) +
                                " cannot be told from another of the same name; skipped." + FileSuffix(file));
            allMerged = false;
            continue;
          }
          target->AssignTraceFile(capture.FullName, capture.FileSize, capture.FileDate, capture.FirstFrameTime,
                                  capture.LastFrameTime);
          // Rows store names in lower case: a file that only differs from one merged before in
          // letter case (or an out-of-date database of the same file) takes that one's place.
          const auto [merged, isNew] = mergedRows.try_emplace(
              std::string(FolderPart(capture.FullName)) + StoredFileName(capture.FullName), target->CurrentFileIndex());
          if (!isNew && merged->second != target->CurrentFileIndex()) {
            ReportError("Warning: " + console::Quoted(capture.FullName) +
                        " replaces another file of that name (letter case aside) merged before; the merged database"
                        " keeps this one." + FileSuffix(file));
            merged->second = target->CurrentFileIndex();
          }
          CopyCaptureFile(*source, *target, capture);
        }
      }
    } catch (const std::exception& error) {
      ReportError(console::ErrorLine(error) + FileSuffix(file));
      allMerged = false;
    }
    ShowProgress(done, static_cast<std::int64_t>(files.size()));
  }
  if (interrupted_) {
    if (target) target->setDatabaseDirty(false);
    ReportError("Interrupted: " + console::Quoted(mergedPath) + " was not written.");
    return false;
  }
  // Written only when it received something; a failure leaves the old file as it was.
  if (target) target->Disconnect();
  EndProgress();
  return allMerged && matching.PassedOver.empty();
}

}  // namespace vvd
