#include "tasks/task_processor_separate.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <vector>

#include "base/errors.h"
#include "base/formatting.h"
#include "base/log.h"
#include "fileset/tracefile_entry.h"
#include "loader/pcapng_loader.h"
#include "loader/pcapng_structure_check.h"
#include "platform/descriptor.h"
#include "platform/file_copy.h"
#include "platform/file_info.h"
#include "platform/file_ops.h"
#include "platform/file_replace.h"
#include "platform/read_only_file.h"

namespace vvd {

namespace {

constexpr std::int32_t kSectionHeaderBlock = 0x0A0D0D0A;
// Also the step of progress and of the abort check within a section.
constexpr std::size_t kCopyBlockSize = std::size_t{4} << 20;

}  // namespace

bool tTaskProcessorSeparate::RecordDamage(const tPCAPNGStatistic& Structure,
                                          const std::vector<const tBlockChainEntry*>& Sections,
                                          const std::shared_ptr<const platform::ReadOnlyFile>& Input) {
  const std::string& inputName = prot_Inputfile->FullName();
  const auto FileSize = static_cast<std::int64_t>(Input->size());
  std::int64_t described = 0;
  for (const tBlockChainEntry& entry : Structure.BlockChain) described = std::max(described, entry.LastBlockEndOffset + 1);
  if (described < FileSize) {
    // The structure scan stopped at a cut or damaged block: what follows is in no section's
    // copy. The reader's walk names the block and what is wrong with it.
    // The walk reads the whole file: a stop asked for ends it.
    tPCAPNGLoader walk(inputName, 0);
    walk.setOpenedFile(Input);
    if (walk.openFile()) {
      bool stopped = false;
      walk.GetBlockChain([this](std::uint64_t) { return !AbortRequested(); }, &stopped);
      if (stopped) return false;
      RecordInputDamage(walk);
      walk.closeFile();
    }
    // The bytes past the structure are lost to every section's copy, whatever the walk said.
    if (!InputDamage().LostFrames())
      InputDamage().AddText("Error: \"" + inputName + "\": the recorded structure ends at offset " +
                                FormatThousands(described) + " of " + FormatThousands(FileSize) +
                                "; the rest is in no section's file (scan the file again)",
                            true);
  }
  // Readers skip a section of another format version with its frames: copied unchanged, its
  // file holds nothing they read.
  for (std::size_t i = 0; i < Sections.size(); ++i) {
    const tBlockChainEntry& section = *Sections[i];
    if (section.SHBMajorVersion == 1 && section.SHBMinorVersion == 0) continue;
    InputDamage().AddText("Warning: \"" + inputName + "\": section " + std::to_string(i + 1) + " at offset " +
                              FormatThousands(section.SectionStartOffset) + " is of format version " +
                              std::to_string(section.SHBMajorVersion) + "." + std::to_string(section.SHBMinorVersion) +
                              ", which readers skip with its frames; copied unchanged",
                          false);
  }
  return true;
}

tTaskProcessorSeparate::tTaskProcessorSeparate(tTracefileEntry* InputFile, const tOutputlocation& Output,
                                               const tSeparationParameters& Parameters)
    : tTaskProcessor(InputFile, InputFile != nullptr ? InputFile->FileSize() : 0, Output), priv_params(Parameters) {}

tTaskErrorCode tTaskProcessorSeparate::Execute() {
  log::MethodScope scope("tTaskProcessorSeparate.Execute");
  if (prot_Inputfile == nullptr) throw InvalidArgumentError("Error: no input file (tTaskProcessorSeparate.Execute)");
  ResetProgress();
  InputDamage().clear();
  skippedOutputs_.clear();
  writtenOutputs_.clear();
  sectionErrors_.clear();
  // The input is opened once: its structure is confirmed on, and its sections copied from,
  // that open file, whatever is put under the name meanwhile.
  const std::string& inputName = prot_Inputfile->FullName();
  auto input = std::make_shared<platform::ReadOnlyFile>();
  const platform::ReadOnlyFile::OpenResult opened = input->open(inputName);
  if (opened != platform::ReadOnlyFile::OpenResult::Opened)
    throw IOError("Error: file could not be opened: " +
                  (opened == platform::ReadOnlyFile::OpenResult::Empty ? std::string("the file is empty")
                   : input->systemError() != 0                         ? platform::ErrorText(input->systemError())
                                                                       : input->errorText()) +
                  ". File: \"" + inputName + "\"");
  // A recorded structure that no longer describes the file is read from the file again: a
  // section the rows miss is never dropped.
  if (!prot_Inputfile->ConfirmPCAPngStructure(input, [this] { return AbortRequested(); })) return ecAbort;
  const tPCAPNGStatistic& structure = prot_Inputfile->PCAPngStatistics();
  if (structure.SectionCount <= 1) return ecSuccess;

  // The sections to copy, in file order, at most SectionCount of them.
  std::vector<const tBlockChainEntry*> sections;
  for (const tBlockChainEntry& entry : structure.BlockChain) {
    if (static_cast<std::int64_t>(sections.size()) >= structure.SectionCount) break;
    if (entry.BlockTypeID == kSectionHeaderBlock) sections.push_back(&entry);
  }

  // Read again above, it may still not fit a file that changes under the run (or could not be
  // read again): nothing is written from it.
  const std::string mismatch = PCAPngStructureMismatch(*input, structure, seRecordedEnd);
  if (!mismatch.empty())
    throw IOError("Error: the recorded structure does not match the file (" + mismatch +
                  "); scan the file again. File: \"" + inputName + "\"");
  if (!RecordDamage(structure, sections, input)) return ecAbort;

  tTaskErrorCode result = SuccessOrDamaged();
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (AbortRequested()) return ecAbort;
    const auto sectionIndex = static_cast<std::int32_t>(i + 1);
    const tBlockChainEntry& section = *sections[i];
    prot_OutputLocation.SectionID = sectionIndex;
    priv_Outputfile = prot_OutputLocation.getOutputfilename();

    const bool exists = platform::FileExists(priv_Outputfile);
    if (exists) {
      bool overwrite = priv_params.OverwriteFileByDefault;
      if (EventOnOutputFileExists) EventOnOutputFileExists(priv_Outputfile, overwrite);
      if (!overwrite) {
        log::Warning("Output file exists, section not written: \"" + priv_Outputfile + "\"");
        skippedOutputs_.push_back(priv_Outputfile);
        result = ecWarning;
        UpdateProgressByOffset(section.SectionEndOffset + 1);
        continue;
      }
    }
    // A folder that cannot be made is the reason, not what creating a file in it says then.
    const std::filesystem::path folder = std::filesystem::path(priv_Outputfile).parent_path();
    std::error_code folderError;
    if (!exists && !folder.empty()) std::filesystem::create_directories(folder, folderError);
    if (EventOnExtractSection) EventOnExtractSection(priv_Outputfile, sectionIndex);

    // Removed with its holder unless put in place, whatever ends the copy.
    platform::TemporarySibling temporary;
    int error = folderError ? folderError.value() : temporary.Create(priv_Outputfile);
    if (error == 0) {
      platform::Descriptor output(::open(temporary.Path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
      // A section may be gigabytes long: progress and the abort check go on within it.
      bool stopped = false;
      const auto afterBlock = [this, &stopped](std::int64_t Reached) {
        UpdateProgressByOffset(Reached);
        // A block is many frames' worth of bytes: each one polls.
        stopped = PollStep();
        return !stopped;
      };
      error = output.get() < 0 ? errno
                               : platform::CopyRange(input->descriptor(), section.SectionStartOffset,
                                                     section.SectionEndOffset - section.SectionStartOffset + 1,
                                                     output.get(), kCopyBlockSize, afterBlock);
      if (output.get() >= 0) {
        const int closeError = output.close();
        if (error == 0) error = closeError;
      }
      // Stopped within the section: the sections written before stay, this one is not written
      // (its holder removes it).
      if (stopped) return ecAbort;
      if (error == 0) error = temporary.PutInPlace(exists);
      if (error == 0) writtenOutputs_.push_back(priv_Outputfile);
    }
    if (error != 0) {
      const std::string where = folderError ? "Error: folder \"" + folder.string() + "\" could not be made: "
                                            : "Error: section " + std::to_string(sectionIndex) + " could not be written: ";
      sectionErrors_.push_back(where + platform::ErrorText(error) + ". File: \"" + priv_Outputfile + "\"");
      log::Error(sectionErrors_.back());
      ++prot_ParseErrorCount;
      result = ecWarning;
    }
    UpdateProgressByOffset(section.SectionEndOffset + 1);
  }
  return result;
}

}  // namespace vvd
