#pragma once
// tTracefileList: the ordered list of capture-file entries (positions from 1), with the count
// of files per format, the locators of the first and the last frame of the whole list, and a
// cache of which folders of the listed files are writable.
//
// The list owns its entries. removeFile hands the entry it takes out back to the caller;
// clear frees every entry and resets counters, locators and the folder cache.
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
  // The entry at the 1-based position. Outside 1..Count throws IOError
  // "Error: file index out of bounds (tTracefileList.getFile)."
  tTracefileEntry& getFile(std::int32_t Index) const;
  std::int32_t Count() const noexcept { return static_cast<std::int32_t>(files_.size()); }

  // stFilename: by the names without folder (byte order, case-sensitive); stFirstFrameTime: by
  // first-frame time (which may open the files, each once). Equal keys keep their order.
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
  void count(tCaptureFileType Type, std::int32_t Delta) noexcept;
  void probeDirectory(const std::string& Directory);
  void updateAllWritable() noexcept;

  std::vector<Item> files_;
  std::map<std::string, bool> dirList_;
  tFileFrameLocation firstFrame_{};
  tFileFrameLocation lastFrame_{};
  std::int32_t encCount_ = 0;
  std::int32_t capCount_ = 0;
  std::int32_t pcapCount_ = 0;
  std::int32_t pcapngCount_ = 0;
  bool allWritable_ = true;
};

}  // namespace vvd
