#pragma once
// tTaskProcessorSeparate: splits a PCAPng file of more than one section into one file per
// section. Frames are not parsed: each section is copied byte for byte, from its section header
// block to its last block, as the file's structure scan recorded it in the file entry (sections
// and their offsets). Output names come from the output location with the section number
// filled in ("<sectionid>").
//
// The recorded structure may be older than the file (it can come from the intelligence
// database, whose rows may have been changed or lost): before anything is written it is checked
// against the file (tTracefileEntry::ConfirmPCAPngStructure: as many sections as recorded, each
// starting with a section header block where the one before ended, together the whole file) and
// read from the file again on any mismatch, so no section is dropped. A structure that still
// does not fit (the file changes under the run) raises IOError and no output is written.
//
// An existing output file is replaced only when OnOutputFileExists answers so (or, without a
// handler, OverwriteFileByDefault is set); otherwise its section is skipped and its output
// named in SkippedOutputs. Each section is written under a temporary name next to its output
// and put in place when complete, so a failed copy leaves an existing file as it was. A
// missing output folder is created; a section that cannot be written (a folder that cannot be
// made or written into) is named with its output file and the system's reason in
// SectionErrors.
//
// Damage: when the recorded blocks end before the file does (the structure scan stopped at a
// cut or damaged block), what follows is in no section's file; the reader's walk of the file
// names the damage, and the run ends with ecWarning. A section of a format version readers
// skip is copied unchanged, nothing of it lost, with a warning. Both are kept in
// DamageMessages.
//
// Progress is reported by input offset, within a section every 4 MiB copied.
//
// Execute returns ecSuccess when every section was written; ecWarning when a section was
// skipped (its output exists), could not be written (counted in ErrorCount) or damage cost
// bytes (above); or ecAbort after RequestAbort (checked between sections and every 4 MiB
// within one): the sections completed before stay, the one being copied is not written and
// nothing is left under a temporary name.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/output_location.h"
#include "loader/pcapng_format.h"
#include "platform/read_only_file.h"
#include "tasks/task_processor.h"

namespace vvd {

struct tSeparationParameters {
  // Whether an existing output file is replaced when no handler answers.
  bool OverwriteFileByDefault = false;
};

class tTaskProcessorSeparate : public tTaskProcessor {
public:
  // Overwrite comes in as the default; the handler may change it.
  using tOnOutputFileExists = std::function<void(const std::string& Filename, bool& Overwrite)>;
  // A section (from 1) is about to be written to Filename.
  using tOnExtractFileSection = std::function<void(const std::string& Filename, std::int32_t SectionIndex)>;

  // The entry's structure must have been scanned (tTracefileEntry::ForceReadPCAPngDetails).
  tTaskProcessorSeparate(tTracefileEntry* InputFile, const tOutputlocation& Output,
                         const tSeparationParameters& Parameters);

  tTaskErrorCode Execute() override;

  // The output file of the section last handled.
  const std::string& OutputFile() const noexcept { return priv_Outputfile; }
  // The last run's outputs written and put in place, in section order.
  const std::vector<std::string>& WrittenOutputs() const noexcept { return writtenOutputs_; }
  // The last run's outputs left as they were because they exist, in section order.
  const std::vector<std::string>& SkippedOutputs() const noexcept { return skippedOutputs_; }
  // The last run's sections that could not be written: "Error: section N could not be
  // written: <reason>. File: \"<output>\"".
  const std::vector<std::string>& SectionErrors() const noexcept { return sectionErrors_; }
  void setOnOutputFileExists(tOnOutputFileExists Handler) { EventOnOutputFileExists = std::move(Handler); }
  void setOnExtractFileSection(tOnExtractFileSection Handler) { EventOnExtractSection = std::move(Handler); }

private:
  // Keeps the damage of the file (see above) for DamageMessages, walking Input (the file the
  // sections are copied from); false when RequestAbort stopped the walk that names it.
  bool RecordDamage(const tPCAPNGStatistic& Structure, const std::vector<const tBlockChainEntry*>& Sections,
                    const std::shared_ptr<const platform::ReadOnlyFile>& Input);

  tSeparationParameters priv_params;
  std::string priv_Outputfile;
  tOnOutputFileExists EventOnOutputFileExists;
  tOnExtractFileSection EventOnExtractSection;
  std::vector<std::string> skippedOutputs_;
  std::vector<std::string> writtenOutputs_;
  std::vector<std::string> sectionErrors_;
};

}  // namespace vvd
