#pragma once
// tTracefileList: the ordered list of capture-file entries (positions from 1), with the count
// of files per format, the locators of the first and the last frame of the whole list, and a
// cache of which folders of the listed files are writable.
//
// The list owns its entries. removeFile and removeFiles hand the entries they take out back
// to the caller; clear frees every entry and resets counters, locators and the folder cache.
//
// Folder verdicts: a folder is probed for writing when its first file is added; the verdict
// stays while any listed file lies there and is dropped with the last one. Removing files
// probes nothing; updateDirectoryVerdicts probes every listed folder again (once per removal
// command, see tTracefileSetLoader::RemoveFiles). Costs grow with the number of files
// touched, never with the length of the list per file.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/base_enums.h"
#include "base/base_records.h"
#include "base/output_location.h"
#include "fileset/tracefile_entry.h"

namespace vvd {

class tTracefileList {
public:
  tTracefileList();
  ~tTracefileList();
  tTracefileList(const tTracefileList&) = delete;
  tTracefileList& operator=(const tTracefileList&) = delete;

  // Appends the entry (the list owns it from now on) and returns it. Counts its format, moves
  // the last locator and, for a folder not seen yet, probes whether it is writable.
  tTracefileEntry& addFile(std::unique_ptr<tTracefileEntry> NewFile);
  // Takes the entry at the 1-based position out of the list and hands it to the caller.
  // Outside 1..Count throws IOError "Error: file index out of bounds (tTracefileList.removeFile)."
  std::unique_ptr<tTracefileEntry> removeFile(std::int32_t Index);
  // Takes the entries at the 1-based positions (any order; a position given twice counts
  // once) out of the list in one pass and hands them to the caller in list order. A position
  // outside 1..Count throws the IOError of removeFile before anything changes.
  std::vector<std::unique_ptr<tTracefileEntry>> removeFiles(const std::vector<std::int32_t>& Indexes);
  // Probes every folder of the listed files for writing again.
  void updateDirectoryVerdicts();
  // The entry at the 1-based position. Outside 1..Count throws IOError
  // "Error: file index out of bounds (tTracefileList.getFile)."
  tTracefileEntry& getFile(std::int32_t Index) const;
  std::int32_t Count() const noexcept { return static_cast<std::int32_t>(files_.size()); }

  // stFilename: by the names without folder (byte order, case-sensitive); stFirstFrameTime: by
  // first-frame time. Each entry's key is taken once before the entries are ordered (a
  // first-frame time not known yet opens its file once; a known one opens nothing). Equal
  // keys keep their order.
  void sort(tTracefileSortType SortType);
  void updateFirstAndLastFrameLocators();
  // Exchanges the 0-based positions.
  void changeListposition(std::int32_t Index1, std::int32_t Index2);
  // Frees every entry; counters, locators and the folder cache start afresh.
  void clear();
  // The full names in list order.
  std::vector<std::string> GetFileNameList() const;

  const tFileFrameLocation& FirstFrameLocation() const noexcept { return firstFrame_; }
  const tFileFrameLocation& LastFrameLocation() const noexcept { return lastFrame_; }
  std::int32_t ENCFileCount() const noexcept { return encCount_; }
  std::int32_t CAPFileCount() const noexcept { return capCount_; }
  std::int32_t PCAPFileCount() const noexcept { return pcapCount_; }
  std::int32_t PCAPngFileCount() const noexcept { return pcapngCount_; }
  // True when every folder holding a listed file was found writable; true when empty.
  bool AllDirectoriesAreWriteable() const noexcept { return allWritable_; }

private:
  struct Item {
    std::unique_ptr<tTracefileEntry> entry;
    tCaptureFileType countedAs = cfNone;  // the format counted when it was added
  };
  struct Directory {
    std::int32_t files = 0;  // listed files in the folder
    bool writable = false;
  };
  void count(tCaptureFileType Type, std::int32_t Delta) noexcept;
  void addToDirectory(const std::string& Path);
  void removeFromDirectory(const std::string& Path);
  void forget(Item& Taken);
  void updateAllWritable() noexcept;

  std::vector<Item> files_;
  std::map<std::string, Directory> dirList_;
  tFileFrameLocation firstFrame_{};
  tFileFrameLocation lastFrame_{};
  std::int32_t encCount_ = 0;
  std::int32_t capCount_ = 0;
  std::int32_t pcapCount_ = 0;
  std::int32_t pcapngCount_ = 0;
  bool allWritable_ = true;
};

}  // namespace vvd
