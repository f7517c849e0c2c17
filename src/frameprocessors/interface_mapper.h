#pragma once
// tInterfaceMapper: maps the capture interfaces of the files of a file list onto one list of
// target interfaces, so that the frames of several files can be written into one PCAPng file.
//
// The mapping lives in the files' own interfaces: each input interface points at its target
// through MappedToInterface (or at nothing: its frames are not written). The mapper owns the
// target list. Three modes:
//   immMerge          equal interfaces (MatchesInterface: name trimmed and lower-cased, link
//                     type, snap length, resolution) of all files share one target;
//   immDistinctIFace  every input interface gets a target of its own (renamed, below);
//   immSingleIFace    every input interface goes to one target (a renamed copy of the first,
//                     in nanoseconds when the interfaces' resolutions differ).
// A new target in the last two modes, n being the number of targets before it, is renamed:
// a name holding "\Device\NPF" becomes "\Device\NPF_" and a new GUID; a name starting "eth",
// "em" or "wlan" becomes that prefix followed by n.
//
// Interfaces are taken as they exist in each file's list (a file's interface ids may have
// gaps), in list order; "the j-th interface of a file" below means that order, from 1.
//
// The relevant-interface list limits which interfaces take part: empty means all; otherwise
// an interface takes part when the list has an entry for its file (position from 1) with the
// interface's id set.
//
// getTargetInterfaceList gives the output interface list: one entry per distinct target (by
// MatchesInterface) in order of first use, numbered from the list's count on; every target
// takes its entry's id, so a frame's output interface is its target's InterfaceID.
//
// The mapping is stored in and loaded from the tables of a merge task file
// (frameprocessors/merge_task_tables.h). A file is recognised on loading by its full name, its
// size and the time of its first frame; a file that changed since stays unmapped until
// MapUnmappedInterfaces maps it by the mode.
//
// The references a mapper writes into the files' interfaces point at its own targets: when it
// is freed they are cleared again in every file of the list, so no interface is left pointing
// at a freed target (doAutoMapping and LoadFromDatabase clear every reference first).
//
// Single-threaded. The file list is borrowed and must outlive the mapper.
#include <cstdint>
#include <string>
#include <utility>

#include "base/errors.h"
#include "base/interface_lists.h"
#include "database/connection.h"
#include "fileset/tracefile_list.h"
#include "loader/capture_interfaces.h"

namespace vvd {

enum class tInterfaceMapMode : std::uint8_t { immMerge, immDistinctIFace, immSingleIFace };
using enum tInterfaceMapMode;

// Which interfaces an extraction keeps in its output (carried, not read).
enum class tInterfaceTransferScope : std::uint8_t { itsKeepAll, itsKeepActive };
using enum tInterfaceTransferScope;

// Raised by LoadFromDatabase when a file found in the tables no longer has the interfaces stored
// for it (their count or one of them differs): the designed message, and the file's full name,
// so that a caller can name the file and fall back to an automatic mapping.
class tStoredInterfacesMismatch : public Error {
public:
  tStoredInterfacesMismatch(const std::string& text, std::string FileName)
      : Error(text), fileName_(std::move(FileName)) {}
  const std::string& FileName() const noexcept { return fileName_; }

private:
  std::string fileName_;
};

class tInterfaceMapper {
public:
  tInterfaceMapper(tTracefileList& TraceFileList, tInterfaceMapMode MappingMode);
  // Clears the references to its targets in the files of the list.
  ~tInterfaceMapper();
  tInterfaceMapper(const tInterfaceMapper&) = delete;
  tInterfaceMapper& operator=(const tInterfaceMapper&) = delete;

  // Every input interface of every file unmapped; no targets.
  void clearMappings();
  // Builds the mapping afresh by the mode (see above).
  void doAutoMapping();
  // Appends the output interface list to InterfaceList (see above).
  void getTargetInterfaceList(tCaptureInterfaceList& InterfaceList);

  // Writes the targets, the files and their interfaces with their targets into the task
  // file's mapping tables (in one transaction). An interface without a target raises
  // "Error: Interface has no mapped target interface (tInterfaceMapper.StoreToDatabase)".
  void StoreToDatabase(db::Connection& Database);
  // Rebuilds targets and mapping from the tables. A file found there whose interfaces differ in
  // number or kind raises the count or match error; a load that fails leaves the mapping
  // partly rebuilt. A stored row that refers to a missing target, or holds values out of range,
  // raises an error naming it. The count and match errors are tStoredInterfacesMismatch.
  void LoadFromDatabase(db::Connection& Database);
  // Maps every interface of the list's files that has no target (a file added or changed since
  // the mapping was stored) as MapLateInterface does, in file and list order; the stored
  // mappings stay. Interfaces the relevant list excludes stay unmapped. The number mapped.
  std::int32_t MapUnmappedInterfaces();

  // Maps an interface of file FileIndex (from 1) that the mapping has not seen, one a file
  // declares after its first packets or in a later section, by the mode's rule: the target
  // it goes to (possibly a new one), or null when the file's relevant interfaces exclude it.
  tCaptureInterface* MapLateInterface(std::int32_t FileIndex, const tCaptureInterface& Interface);

  // FileIndex from 1 (the file's position in the list).
  bool IsRelevantInterface(std::int32_t FileIndex, const tCaptureInterface& Interface) const;

  tTracefileList& TraceFileList() const noexcept { return *priv_filelist_; }
  tCaptureInterfaceList& TargetInterfaceList() noexcept { return priv_targetinterfaces_; }
  const tCaptureInterfaceList& TargetInterfaceList() const noexcept { return priv_targetinterfaces_; }
  tInterfaceFileIDList& RelevantInterfaceList() noexcept { return priv_relevantinterfaces_; }
  tInterfaceMapMode MappingMode() const noexcept { return priv_mappingmode_; }
  void setMappingMode(tInterfaceMapMode Value) noexcept { priv_mappingmode_ = Value; }

private:
  // Clears the references of the files' interfaces that point at a target of this mapper.
  void releaseMappings() noexcept;
  tCaptureInterface& MergeInterfaceToList(const tCaptureInterface& Interface);
  tCaptureInterface& CreateUniqueInterfaceList(const tCaptureInterface& Interface);
  tCaptureInterface& MergeInterfacesToSingle(const tCaptureInterface& Interface);
  // The target of an input interface by the mapping mode.
  tCaptureInterface& TargetByMode(const tCaptureInterface& Interface);
  // A renamed copy of the interface, auto-generated, appended to the targets.
  tCaptureInterface& AddRenamedTarget(const tCaptureInterface& Interface);

  tTracefileList* priv_filelist_;
  tCaptureInterfaceList priv_targetinterfaces_;
  tInterfaceFileIDList priv_relevantinterfaces_;
  tInterfaceMapMode priv_mappingmode_;
};

// The entry of an output interface list that a target goes to (MatchesInterface); null when none.
tCaptureInterface* FindOutputInterface(const tCaptureInterfaceList& OutputInterfaces, const tCaptureInterface& Target);
// Appends the output entry of a target under id Next (a copy, its link id kept) and gives the
// target that id, so that its frames name the entry.
tCaptureInterface& AddOutputInterface(tCaptureInterfaceList& OutputInterfaces, tCaptureInterface& Target,
                                      std::int32_t Next);

// The name a new target gets in the distinct and single modes when n targets exist already.
std::string RenamedTargetInterfaceName(const std::string& Name, std::int32_t n);

}  // namespace vvd
