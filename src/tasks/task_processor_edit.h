#pragma once
// tTaskProcessorEdit: rewrites one capture file (any readable format) into one PCAPng file
// through the edit chain the settings ask for (tEditParameters, BuildEditProcessChain):
// encapsulations and tags removed, cooked headers replaced, Ethernet types and wire sizes
// repaired, optionally the frames put in time order, and the editing steps recorded in the
// section header's comment.
//
// Header: a PCAPng input keeps its section strings and interfaces (the comment of every
// section-header comment line gets the editing steps appended; without a line the steps are
// the comment); any other format gets the steps as the comment and its reader's interfaces.
// Interfaces are written with the link type the edit gives their frames (EditedHeaderLinkType)
// and, when asked, a new name; a frame whose link type still differs is written on an
// interface of its own link type (tEditOutputInterfaces), so every reader decodes it.
//
// Reading in file order: the batches of a PCAP file (and of the other formats whose interfaces
// the header declares) are read ahead on a thread of their own (tBatchReaderThread) while the
// chain edits the last ones; a PCAPng file is read on the task's thread.
//
// Reordering: the whole file is ordered by time (tFrameTimeIndex): a first pass notes every
// frame's time and offset, a second reads the frames by offset in time order.
//
// Errors: a failed batch read or a frame a stage cannot handle is reported through
// onErrorProcessingFrame (ateLoader, ateFrameProcessing or ateWriter) and counted in
// ErrorCount. "Go on" drops that frame (a failed batch counts as empty; reading ends when a
// read makes no progress, so no frame is pushed twice and nothing loops); a frame a stage
// reported and passed on unchanged (a cooked header cut short, a frame that would grow too
// large) is written as it was. "Abort" ends the run with ecFailure: the output is not
// complete, so nothing is put in place (the writer removes its temporary file). Each error's
// text, naming the input file, is kept as LastErrorText. A write error names the input frame
// whose bytes the output refused, where the writer knows it (refused_input_frame.h; a frame a
// stage made anew keeps its input frame's position); one met as the output is closed ends the
// run with ecFailure whatever the answer.
//
// Frames a step was meant to edit and left as they were (tags inside a tunnel, a GTP-U header
// followed by extension headers, ...) are counted by each stage; the run's Notes say how many
// and why ("1 frame kept its VLAN tags: inside a tunnel"), and so does the section comment, after
// the steps under "Exceptions:" (the file is written anew with that header once its frames are
// written: ReplaceSectionComments, polled at each block of the copy). They do not make the run a
// failure. A section comment longer than an option holds keeps the edit's record (the steps and
// the exceptions) whole and cuts the input's comment before it, which says so at its end
// (SectionCommentWithRecord); it never fails the run. Frames of a link type that no parse of the edit
// decodes (edit_link_headers.h), which no step that removes tags, shims, tunnels or the Juniper
// header can look into (a Juniper link type other than 178 among them), are a note of their own
// when such a step is on: "link type 6 not decoded: 2 frames written as they were".
//
// Damage in the input (a cut or corrupt record, a section of an unknown version): the frames
// the reader gave are edited and written as usual, the damage is kept in DamageMessages and,
// when it cost frames, the run ends with ecWarning.
//
// Output: written under a temporary name next to the output path (the writer holds it) and put
// in place when complete, with the file time the output location's TimestampMode asks for
// (OriginalFileTime for tsmOriginalFile); an existing file there is never replaced (Error,
// nothing written). RequestAbort (from any thread) stops the run before its next frame (or the
// next block of the comment's rewrite) with ecAbort and leaves nothing under the output's name. Errors opening the input or the output,
// and a writer exception that ends the run, raise and leave nothing either.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/output_location.h"
#include "frameprocessors/process_chain.h"
#include "loader/pcapng_writer.h"
#include "loader/trace_loader.h"
#include "tasks/edit_parameters.h"
#include "tasks/task_processor.h"

namespace vvd {

class tEditOutputInterfaces;
class tEditWriterStage;

class tTaskProcessorEdit : public tTaskProcessor {
public:
  // Makes the reader of a file (tests put readers of their own in its place).
  using tLoaderFactory =
      std::function<std::unique_ptr<tTraceLoader>(const std::string& Filename, std::int32_t FileIndex,
                                                   tCaptureFileType FileType)>;

  // Frames a batch read holds at most, and the writer stage's flush count is 5,000.
  static constexpr std::int32_t kBatchFrames = 10'000;
  static constexpr std::int64_t kBatchBytes = std::int64_t{1} << 20;

  // The output path is the output location's next name (getOutputfilename).
  tTaskProcessorEdit(tTracefileEntry* InputFile, const tOutputlocation& Output, const tEditParameters& Parameters);
  ~tTaskProcessorEdit() override;

  // Edits the file: ecSuccess when read to its end, ecWarning when damage cost frames,
  // ecFailure when an error was answered with abort, ecAbort after RequestAbort.
  tTaskErrorCode Execute() override;

  const std::string& OutputFile() const noexcept { return priv_outputfile; }
  // The editing-steps comment (known once Execute began; with the exceptions once it ended).
  const std::string& SectionComment() const noexcept { return priv_comment; }
  const tEditParameters& Parameters() const noexcept { return priv_params; }
  std::int64_t FramesWritten() const noexcept { return framesWritten_; }
  // Interfaces written for frames whose link type differs from their interface's, or for
  // interfaces met after the header.
  std::int32_t AddedInterfaces() const noexcept { return addedInterfaces_; }
  void setLoaderFactory(tLoaderFactory Factory) { loaderFactory_ = std::move(Factory); }

private:
  enum class tRunEnd : std::uint8_t { Complete, Failure, Abort };

  // Section strings and interfaces of the output.
  void PrepareEditOutput(tTraceLoader& Loader, tPCAPngWriter& Writer);
  // The frames in file order / in time order through the chain.
  tRunEnd RunInFileOrder(tTraceLoader& Loader, tProcessChain& Chain, tEditWriterStage& WriterStage);
  tRunEnd RunInTimeOrder(tTraceLoader& Loader, tProcessChain& Chain);
  // Reads the next batch (time order); a failure is reported and, unless answered with abort,
  // leaves an empty batch. False when the answer was abort.
  bool ReadBatch(tTraceLoader& Loader, std::uint64_t FramesPushed);
  // Pushes one frame; a stage's error is reported and counted. False when answered with abort.
  bool PushFrame(tProcessChain& Chain, std::unique_ptr<tRawFrame> Frame);
  // The text of a write error of the output: the error's, followed by the input frame whose bytes
  // were refused (Refused, RefusedInputFrame) or, where the writer cannot tell, the input file.
  std::string WriteErrorText(const EWriterException& Failure, std::uint64_t Refused) const;
  // Counts a frame of a link type the steps cannot look into (see the notes above).
  void NoteLinkType(std::uint32_t LinkType);
  // Statistics of the input's interfaces, for the output interfaces they became.
  void CopyInterfaceStatistics(const tTraceLoader& Loader, tPCAPngWriter& Writer,
                               const tEditOutputInterfaces& Interfaces);

  tEditParameters priv_params;
  std::string priv_outputfile;
  std::string priv_comment;
  // The input's part of each section comment handed to the writer (empty where the input had
  // none): priv_comment follows it (SectionCommentWithRecord).
  std::vector<std::string> sectionComments_;
  bool headerInterfaces_ = false;  // the header's interfaces are being written
  std::int64_t framesWritten_ = 0;
  std::int32_t addedInterfaces_ = 0;
  tLoaderFactory loaderFactory_;
  // The frame in the chain, and whether a stage's report of it was answered with abort.
  std::uint64_t pushingFrame_ = 0;
  std::uint64_t framesPushed_ = 0;  // the frames the input gave in this run
  bool stageAbortAnswered_ = false;
  // Frames of link types no parse of the edit decodes, counted while a step that looks into
  // frames (tags, shims, tunnels, the Juniper header) is on; the last link type found decoded is
  // not looked up again.
  struct tUndecodedLinkType {
    std::uint32_t LinkType = 0;
    std::int64_t Frames = 0;
  };
  static constexpr std::uint32_t kNoLinkType = 0xFFFF'FFFF;
  std::vector<tUndecodedLinkType> undecoded_;
  std::uint32_t decodedLinkType_ = kNoLinkType;
  bool looksIntoFrames_ = false;
};

}  // namespace vvd
