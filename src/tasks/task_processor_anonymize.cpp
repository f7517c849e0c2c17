#include "tasks/task_processor_anonymize.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <utility>

#include "base/checksums.h"
#include "base/errors.h"
#include "base/log.h"
#include "fileset/tracefile_entry.h"
#include "anonymization/derived_frame.h"
#include "loader/batch_reader_thread.h"
#include "loader/loader_factory.h"
#include "loader/pcapng_loader.h"
#include "loader/pcapng_writer.h"
#include "parser/ip_parsers.h"
#include "platform/file_info.h"
#include "platform/same_file.h"
#include "platform/file_replace.h"
#include "tasks/anonymize_output_header.h"
#include "tasks/edit_output_interfaces.h"
#include "tasks/refused_input_frame.h"

namespace vvd {

namespace {

// Frames a reader holds at a time.
constexpr std::int64_t kBatchFrames = 4'096;

using tPacketKey = tIPFragmentManager::tKey;

// The fragment manager's notion of one packet: version, address bytes and the low 16 bits of
// the identification.
tPacketKey PacketKey(const tIPAddress& Address, std::uint32_t Identification) noexcept {
  return tIPFragmentManager::MakeKey(Address, static_cast<std::uint16_t>(Identification));
}

// Milliseconds from one frame time to a later one (negative when it is earlier).
std::int64_t MillisecondsBetween(const tFrameTimeStamp& From, const tFrameTimeStamp& To) noexcept {
  return (To.datetime.seconds - From.datetime.seconds) * 1000 +
         (static_cast<std::int64_t>(To.nanoseconds) - static_cast<std::int64_t>(From.nanoseconds)) / 1'000'000;
}

std::string Quoted(const std::string& Text) { return "\"" + Text + "\""; }

// Asks for the cache lines of a frame's bytes (at most the first 2 KiB: a jumbo frame's tail is
// met late enough to come in on its own).
void PrefetchBytes(std::span<const std::uint8_t> Bytes) noexcept {
  constexpr std::size_t kLine = 64;
  const std::size_t size = std::min<std::size_t>(Bytes.size(), 2048);
  for (std::size_t at = 0; at < size; at += kLine) __builtin_prefetch(Bytes.data() + at);
}

}  // namespace

tTaskProcessorAnonymize::tTaskProcessorAnonymize(tTracefileEntry* InputFile, const tOutputlocation& Output,
                                                 tReplacementManager& Manager, const tAnonymizeParameters& Parameters)
    : tTaskProcessor(InputFile, InputFile != nullptr ? InputFile->FileSize() : 0, Output),
      priv_params(Parameters),
      priv_replacementmgr(Manager),
      sanitizer_(priv_params, Manager),
      headerText_(AnonymizedHeaderText()) {}

tTaskProcessorAnonymize::~tTaskProcessorAnonymize() = default;

bool tTaskProcessorAnonymize::FrameError(std::uint64_t FrameIndex, tATErrorLocation Location, const std::string& Text) {
  const std::string& input = prot_Inputfile->FullName();
  std::string text = Text.find(Quoted(input)) == std::string::npos ? Text + ". File: " + Quoted(input) : Text;
  log::Error(text);
  ++prot_ParseErrorCount;
  return ReportFrameError(FrameIndex, Location, std::move(text));
}

tTaskErrorCode tTaskProcessorAnonymize::SkipFile(const std::string& Why) {
  log::Warning(Why + Quoted(outputName_));
  prot_Inputfile->setProcessingStatus(psTaskAborted);
  if (EventOnSkippingFile) EventOnSkippingFile(prot_Inputfile);
  return ecAbort;
}

bool tTaskProcessorAnonymize::CheckTarget(tTaskErrorCode& Result) {
  const std::string& input = prot_Inputfile->FullName();
  const auto isInput = [&input](const std::string& name) { return name == input || platform::IsSameFile(name, input); };
  const auto skip = [&](const std::string& why) {
    Result = SkipFile(why);
    return false;
  };
  outputName_ = prot_OutputLocation.getOutputfilename();
  replaceTarget_ = priv_params.OverwriteExistingTarget;
  if (isInput(outputName_)) return skip("Output file is the input file, file not anonymised: ");
  std::error_code ignored;
  if (std::filesystem::exists(std::filesystem::symlink_status(outputName_, ignored))) {
    bool abortFile = !priv_params.OverwriteExistingTarget;
    if (EventOnTargetFileExists) EventOnTargetFileExists(prot_Inputfile, outputName_, abortFile);
    if (abortFile) return skip("Output file exists, file not anonymised: ");
    if (isInput(outputName_)) return skip("Output file is the input file, file not anonymised: ");
    // Replacing this file was asked for (the handler may have named another, which then
    // counts as this one).
    replaceTarget_ = true;
  }
  return true;
}

tTaskErrorCode tTaskProcessorAnonymize::Execute() {
  log::MethodScope scope("tTaskProcessorAnonymize.Execute");
  if (prot_Inputfile == nullptr) throw InvalidArgumentError("Error: no input file (tTaskProcessorAnonymize.Execute)");
  ResetProgress();
  InputDamage().clear();
  priv_ProtocolsSeen = {};
  prot_ParseErrorCount = 0;
  priv_FragmentModeActive = false;
  priv_processchain.clear();
  priv_ipfragmentmgr = tIPFragmentManager{};
  piecemealPackets_.clear();
  interfaces_.reset();
  lastRoute_ = {};
  met_.fill(false);
  framesRead_ = 0;
  framesWritten_ = 0;
  ClearLastError();
  setNotes({});
  sanitizer_.ClearUndecoded();

  tTaskErrorCode result = ecSuccess;
  if (!CheckTarget(result)) return result;

  const std::string& inputName = prot_Inputfile->FullName();
  // The format by the file's bytes now, recognised by the open the reader then reads through:
  // a file put under the name meanwhile is not mixed with it.
  std::unique_ptr<tTraceLoader> loader = CreateTraceLoader(inputName, priv_params.TracefileListIndex, cfUnknown);
  if (!loader) {
    // A file gone or unreadable since it was listed is no file of unknown format.
    const std::string reason = NoReaderReason(inputName);
    FrameError(0, ateLoader,
               "Error: " + (reason == "file of unknown format" ? reason + " not anonymised" : reason + ", not anonymised") +
                   ". File: " + Quoted(inputName));
    return ecFailure;
  }
  prot_Inputfile->setProcessingStatus(psTaskProcessing);
  if (EventOnStartProcessingOfFile) EventOnStartProcessingOfFile(prot_Inputfile);
  log::Verbose("Starting sanitization of file " + Quoted(inputName));

  // The file is read front to back: the next stretch is read while this one is anonymised. Its
  // frames live as long as their batch (the few held for reassembly get copies).
  loader->setReadAhead(true);
  loader->setBorrowFrameBytes(true);
  if (!loader->openFile()) {
    FrameError(0, ateLoader, "Error: " + loader->OpenErrorText() + ", not anonymised. File: " + Quoted(inputName));
    return ecFailure;
  }
  try {
    loader->setMaxFramesInMem(kBatchFrames);
    loader->readTraceFileheader();
  } catch (const Error& error) {
    loader->closeFile();
    FrameError(0, ateLoader, std::string(error.what()) + " File: " + Quoted(inputName));
    return ecFailure;
  }

  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(outputName_).parent_path(), ignored);
  tWhy why = tWhy::Failed;
  try {
    why = WriteAnonymizedFile(*loader);
  } catch (...) {
    interfaces_.reset();
    priv_tracewriter.reset();  // and with it the temporary file
    loader->closeFile();
    loader_ = nullptr;
    throw;
  }
  loader_ = nullptr;
  priv_ProtocolsSeen = sanitizer_.ProtocolsSeen();
  RecordInputDamage(*loader);
  loader->closeFile();
  // Read to its end without a frame for its damage: nothing of it is put in place.
  if (why == tWhy::Done && NothingReadForDamage(static_cast<std::uint64_t>(framesRead_))) why = tWhy::Failed;
  // The writer holds the temporary file: put in place when the file was read to its end,
  // otherwise removed with the writer. A file that took the output's name during the run is
  // replaced only where replacing was allowed.
  const int error = why == tWhy::Done ? priv_tracewriter->PutInPlace(replaceTarget_) : 0;
  interfaces_.reset();
  priv_tracewriter.reset();
  if (why == tWhy::Failed) return ecFailure;
  if (error == EEXIST && !replaceTarget_) return SkipFile("Output file exists, file not anonymised: ");
  if (error != 0) {
    FrameError(0, ateWriter,
               "Error: output file could not be put in place: " + platform::ErrorText(error) + ". File: " +
                   Quoted(outputName_));
    return ecFailure;
  }
  log::Debug("Cleaning up");
  if (why == tWhy::Stopped) return ecAbort;
  if (why == tWhy::Aborted) return ecFailure;
  UpdateProgressByOffset(InputFileSize());
  setNotes(sanitizer_.UndecodedNotes());
  return SuccessOrDamaged();
}

tTaskProcessorAnonymize::tWhy tTaskProcessorAnonymize::WriteAnonymizedFile(tTraceLoader& Loader) {
  priv_tracewriter = std::make_unique<tPCAPngWriter>(outputName_, true);
  tPCAPngWriter& writer = *priv_tracewriter;
  writer.setWriteThroughTemporary(true);
  writer.setTimeStampMode(prot_OutputLocation.TimestampMode);
  writer.setAbsoluteTimestamp(prot_OutputLocation.OriginalFileTime);
  // Full buffers go to the file on the writer's own thread while the next frames are made.
  writer.setWriteBehind(true);
  if (!writer.Open()) {
    FrameError(0, ateWriter,
               "Error: output file could not be created: " + platform::ErrorText(writer.IOStatus()) + ". File: " +
                   Quoted(outputName_));
    return tWhy::Failed;
  }
  loader_ = &Loader;
  // Only a PCAPng file declares interfaces after its first packets: its frames wait for the
  // writer's flush, so that such an interface is written before the frames listed with it; the
  // frames of the other formats are written at once, without a frame made for them.
  writeAtOnce_ = Loader.FileFormat() != cfPCAPng;
  tWhy why = tWhy::Done;
  try {
    // The header's interfaces take the link type their frames are written with; one written
    // later takes that of the frame it is written for.
    writer.setOnBeforeWriteInterfaceBlock([this](tCaptureInterface& Interface) {
      if (headerInterfaces_) Interface.LinkType = AnonymizedHeaderLinkType(Interface.LinkType);
    });
    headerInterfaces_ = true;
    WriteHeader(Loader);
    headerInterfaces_ = false;
    interfaces_ = std::make_unique<tEditOutputInterfaces>(writer, Loader.CaptureInterfaces());
    {
      // The batches are read (and their frames made) on a thread of their own while the last
      // one is anonymised; a PCAPng reader adds interfaces as it meets them, and WriteFrame looks
      // at them: it reads on this thread. The frames borrow the reader's blocks until their batch
      // goes back to the reader to be freed (Recycle); a frame held for reassembly gets bytes of
      // its own.
      tBatchReaderThread reader(Loader, Loader.FileFormat() != cfPCAPng);
      for (bool end = false; why == tWhy::Done && !end;) {
        if (AbortRequested()) {
          why = tWhy::Stopped;
          break;
        }
        tBatchReaderThread::tBatch batch = reader.Next();
        if (batch.Failure) std::rethrow_exception(batch.Failure);
        // A reader that neither moves nor ends ends too: what it could read is done. The loader
        // is read no more after the last batch.
        end = batch.End;
        if (end && Loader.ReadFailed()) {
          log::Fatal("Error while reading frames from disk");
          if (FrameError(static_cast<std::uint64_t>(framesRead_), ateLoader,
                         "Error while reading frames from disk. File: " + Quoted(Loader.Filename())))
            why = tWhy::Aborted;
        }
        for (std::size_t at = 0; at < batch.Frames.size(); ++at) {
          std::unique_ptr<tRawFrame>& frame = batch.Frames[at];
          if (why != tWhy::Done) break;
          // The reader made the frames on its own thread: the next ones are fetched into this
          // processor's cache while this one is worked on (the record two ahead, the bytes of the
          // one after this), so that parsing and copying them does not wait for memory.
          if (at + 2 < batch.Frames.size()) __builtin_prefetch(batch.Frames[at + 2].get());
          if (at + 1 < batch.Frames.size() && batch.Frames[at + 1]) PrefetchBytes(batch.Frames[at + 1]->Bytes());
          if (Poll()) {
            why = tWhy::Stopped;
            break;
          }
          priv_AbortTask = false;
          if (!frame) continue;
          ++framesRead_;
          const std::int64_t offset = frame->FileOffset();
          const std::uint64_t index = frame->FileFrameID();
          tTaskErrorCode frameResult = ecSuccess;
          try {
            frameResult = ProcessFrame(frame);
          } catch (const EWriterException&) {
            throw;
          } catch (const std::exception& failure) {
            log::Fatal("Failed to sanitize frame #" + std::to_string(index));
            if (FrameError(index, ateFrameProcessing,
                           "Failed to sanitize frame #" + std::to_string(index) + ": " + failure.what()))
              frameResult = ecFailure;
          }
          if (frameResult == ecFailure) why = tWhy::Aborted;
          UpdateProgressByOffset(offset);
        }
        reader.Recycle(std::move(batch.Frames));
      }
    }
    Loader.clearFramelist();
    // Held frames lie before the point reached: they go out also after an abort.
    if (!priv_processchain.empty()) {
      try {
        if (processFragmentChain() == ecFailure && why == tWhy::Done) why = tWhy::Aborted;
      } catch (const EWriterException&) {
        throw;
      } catch (const std::exception& failure) {
        log::Fatal(std::string("Processing fragment processchain failed: ") + failure.what());
      }
    }
    log::WriteLazy(log::Level::Verbose, [this] {
      return "All frames read and sanitized, with protocols [" +
             tParseMaster::ParsedProtocolsToText(sanitizer_.ProtocolsSeen()) + "]";
    });
    writer.FlushAtEnd();
    writer.Close();
  } catch (const EWriterException& failure) {
    priv_processchain.clear();
    priv_ipfragmentmgr = tIPFragmentManager{};
    // The input frame whose bytes were refused, not the writer's count of output frames.
    const std::uint64_t frame = RefusedInputFrame(failure);
    FrameError(frame, ateWriter, WithInputFrame(failure.what(), frame, prot_Inputfile->FullName()));
    return tWhy::Failed;
  }
  return why;
}

void tTaskProcessorAnonymize::WriteHeader(tTraceLoader& Loader) {
  tPCAPngWriter& writer = *priv_tracewriter;
  auto* pcapng = dynamic_cast<tPCAPNGLoader*>(&Loader);
  if (pcapng != nullptr && !priv_params.PCAPngDoReplace) {
    if (Loader.HeaderComments().empty()) writer.HeaderCommentList().push_back(headerText_);
    writer.CopyPCAPngHeaderDetailsFromLoader(*pcapng);
  } else if (pcapng != nullptr) {
    const tSectionHeaderTexts input{Loader.HeaderComments(), Loader.Hardware(), Loader.OperatingSystem(),
                                    Loader.Userapplication()};
    const auto ask = [this](tStringQueryList& questions) {
      if (EventOnQueryPCAPngHeaderDetails) EventOnQueryPCAPngHeaderDetails(prot_Inputfile, questions);
    };
    tSectionHeaderTexts texts =
        SanitizeSectionHeaderTexts(input, priv_params, headerText_,
                                   EventOnQueryPCAPngHeaderDetails ? std::function<void(tStringQueryList&)>(ask) : nullptr);
    writer.HeaderCommentList() = std::move(texts.Comments);
    writer.HardwareInfoList() = std::move(texts.Hardware);
    writer.OperatingSystemList() = std::move(texts.OperatingSystem);
    writer.UserApplicationList() = std::move(texts.Application);
    writer.WriteSectionHeaderBlock();
    for (std::int64_t id = 0; id <= tCaptureInterfaceList::kMaxInterfaceID; ++id) {
      if (tCaptureInterface* entry = Loader.CaptureInterfaces().getInterfaceByIndex(id)) {
        SanitizeInterface(*entry, priv_params, priv_replacementmgr);
        writer.WriteInterfaceDescriptionBlock(*entry);
      }
    }
    const auto askNames = [this](tSimpleIPv4NameResolutionList& ipv4, tSimpleIPv6NameResolutionList& ipv6) {
      EventOnQueryNameResolutionDetails(prot_Inputfile, ipv4, ipv6);
    };
    SanitizeNameResolution(
        Loader.NameResolutionManagerIPv4(), Loader.NameResolutionManagerIPv6(), priv_params, priv_replacementmgr,
        EventOnQueryNameResolutionDetails
            ? std::function<void(tSimpleIPv4NameResolutionList&, tSimpleIPv6NameResolutionList&)>(askNames)
            : nullptr,
        writer.IPv4NameResolutionMgr(), writer.IPv6NameResolutionMgr());
    if (writer.IPv4NameResolutionMgr().count() > 0 || writer.IPv6NameResolutionMgr().count() > 0)
      writer.WriteNameResolutionBlock();
  } else if (Loader.FileFormat() == cfCAP) {
    writer.HeaderCommentList().push_back(headerText_);
    writer.WriteGenericHeader(Loader.CaptureInterfaces());
  } else {
    writer.HeaderCommentList().push_back(headerText_);
    const tCaptureInterface* first = Loader.CaptureInterfaces().getInterfaceByIndex(0);
    writer.WriteGenericHeader(AnonymizedHeaderLinkType(Loader.LinkType()),
                              first != nullptr && first->TimeStampResolution == 9 ? 9 : 6);
  }
}

tTaskErrorCode tTaskProcessorAnonymize::ProcessFrame(std::unique_ptr<tRawFrame>& Batched) {
  const tRawFrame& Frame = *Batched;
  const bool sliced = Frame.FrameSize() < Frame.WireSize();
  if (!priv_FragmentModeActive) {
    // The sanitiser's parse tells whether the frame is a fragment: one parse for every frame
    // that is not held.
    const bool mayHold = !sliced && !priv_params.AdvDoNotReassembleIPFragments;
    bool hold = false;
    const tTaskErrorCode result = ProcessSingleFrame(Frame, mayHold, hold);
    if (!hold) return result;
    priv_FragmentModeActive = true;
    log::Debug("FragmentMode active");
  }
  fragmentParse_.parseFrame(Frame, ppmUpToLayer3);

  tSanitizationProcessEntry entry;
  tIPFragment& details = entry.FragmentationDetails;
  details.IsSliced = sliced;
  details.Fileposition = Frame.FilePosition();
  const tIPv6Parser* ipv6 = nullptr;
  for (std::int32_t k = 1; k <= fragmentParse_.ParserCount(); ++k) {
    if (const auto* ipv4 = fragmentParse_.getParserAs<tIPv4Parser>(k)) {
      entry.IPAddress.initialize(ipv4->Source());
      entry.IPIdentification = ipv4->Identification();
      details.Offset = ipv4->Offset();
      details.Len = ipv4->TotalLength() > ipv4->IHL() ? ipv4->TotalLength() - ipv4->IHL() : 0;
      details.Flags = ipv4->Flags();
      entry.IPv4HeaderChecksum = tSanitizationProcessEntry::tHeaderChecksum{
          ipv4->Checksum(), ChecksumsAgree(ipv4->Checksum(), ipv4->CalculatedChecksum())};
      break;
    }
    if (const auto* header = fragmentParse_.getParserAs<tIPv6Parser>(k)) {
      ipv6 = header;
      entry.IPAddress.initialize(header->Source());
      details.Len = header->PayloadLength();
      continue;
    }
    if (const auto* fragment = fragmentParse_.getParserAs<tIPv6FragmentationParser>(k)) {
      entry.IPIdentification = fragment->Identification();
      details.Offset = fragment->OffsetInBytes();
      details.Flags = fragment->Flags();
      if (ipv6 != nullptr) {
        // The piece's payload: what follows the fragment header within the IPv6 payload.
        const std::int64_t headers = std::int64_t{fragment->FrameOffset()} + 8 - (std::int64_t{ipv6->FrameOffset()} + 40);
        details.Len = std::max<std::int64_t>(0, std::int64_t{ipv6->PayloadLength()} - headers);
      }
      break;
    }
  }
  log::WriteLazy(log::Level::Debug,
                 [&] { return "Adding frame #" + std::to_string(Frame.FileFrameID()) + " to Reassembly Process Chain"; });
  // The chain keeps the frame, with bytes of its own: the reader's block may go.
  entry.Frame = std::move(Batched);
  entry.Frame->OwnBytes();
  details.Frame = entry.Frame.get();
  return AddFrameToReassemblyProcessChain(std::move(entry));
}

tTaskErrorCode tTaskProcessorAnonymize::AddFrameToReassemblyProcessChain(tSanitizationProcessEntry Entry) {
  const tIPFragment& details = Entry.FragmentationDetails;
  // An IPv6 fragment header at offset 0 without more fragments holds a whole packet.
  Entry.isFragment = details.Offset > 0 || details.Flags.contains(ipfMoreFragments);
  if (Entry.isFragment) {
    const tPacketKey key = PacketKey(Entry.IPAddress, Entry.IPIdentification);
    // A first piece starts a packet afresh, also under a key whose earlier packet went out piece by piece.
    if (details.Offset == 0) piecemealPackets_.erase(key);
    Entry.Reassemble = !piecemealPackets_.contains(key);
    if (Entry.Reassemble)
      priv_ipfragmentmgr.AddPacketFragmentAndCheckComplete(Entry.IPAddress,
                                                           static_cast<std::uint16_t>(Entry.IPIdentification),
                                                           *Entry.Frame, details.Offset, details.Len, details.Flags);
  }
  priv_processchain.push_back(std::move(Entry));
  log::WriteLazy(log::Level::Debug,
                 [this] { return "New Length of process chain is " + std::to_string(priv_processchain.size()); });
  if (priv_ipfragmentmgr.AllPacketFragmentsAvailable()) return processFragmentChain();
  const std::int64_t waited = MillisecondsBetween(priv_processchain.front().Frame->Timestamp(),
                                                  priv_processchain.back().Frame->Timestamp());
  if (waited > priv_params.AdvReassemblyChainTimeoutMS || priv_processchain.size() >= kMaxHeldFrames) {
    log::WriteLazy(log::Level::Debug, [&] {
      return "Reassembly wait timer of " + std::to_string(priv_params.AdvReassemblyChainTimeoutMS) +
             " milliseconds exceeded, processing Fragment Chain (containing " +
             std::to_string(priv_processchain.size()) + " frames)";
    });
    return processFragmentChain();
  }
  return ecSuccess;
}

tTaskErrorCode tTaskProcessorAnonymize::processFragmentChain() {
  log::MethodScope scope("tTaskProcessorAnonymize.processFragmentChain");
  // Whatever happens, every entry is processed at most once and the bookkeeping starts afresh.
  struct Reset {
    tTaskProcessorAnonymize& self;
    ~Reset() {
      self.priv_ipfragmentmgr = tIPFragmentManager{};
      self.priv_processchain.clear();
      self.priv_FragmentModeActive = false;
    }
  } reset{*this};
  // Sanitised rebuilt packets of this chain by packet; null when a packet could not be rebuilt.
  std::map<tPacketKey, std::unique_ptr<tRawFrame>> rebuilt;

  for (tSanitizationProcessEntry& entry : priv_processchain) {
    const std::uint64_t index = entry.Frame->FileFrameID();
    const std::uint16_t id16 = static_cast<std::uint16_t>(entry.IPIdentification);
    std::unique_ptr<tRawFrame> out;
    try {
      const tFragmentedPacket* packet =
          entry.isFragment && entry.Reassemble ? priv_ipfragmentmgr.GetFragmentedPacketEntry(entry.IPAddress, id16)
                                               : nullptr;
      const bool whole = packet != nullptr && !packet->isIncomplete() && !packet->HasSlicedFragments();
      if (entry.isFragment && entry.Reassemble && !whole)
        piecemealPackets_.insert(PacketKey(entry.IPAddress, entry.IPIdentification));
      if (whole) {
        const tPacketKey key = PacketKey(entry.IPAddress, entry.IPIdentification);
        auto found = rebuilt.find(key);
        if (found == rebuilt.end()) {
          const std::unique_ptr<tRawFrame> reassembled = priv_ipfragmentmgr.GetReassembledFrame(entry.IPAddress, id16);
          found = rebuilt.emplace(key, reassembled ? sanitizer_.getSanitizedFrame(*reassembled, true) : nullptr).first;
        }
        if (found->second) {
          // Each piece where its fragment stood and as long as it was; the last one takes what
          // the payload grew by.
          const tIPFragment& details = entry.FragmentationDetails;
          const bool last = !details.Flags.contains(ipfMoreFragments);
          out = entry.IPAddress.IPVersion == 6
                    ? tIPFragmentManager::GetIPv6FragmentFromPacket(*found->second, *entry.Frame, details.Len, last)
                    : tIPFragmentManager::GetFragmentFromPacket(*found->second, details.Offset,
                                                                last ? tIPFragmentManager::kMaxPacketSize : details.Len,
                                                                entry.Frame->Timestamp(), PieceHeaderChecksum(entry));
        }
        if (out) {
          out->setInterfaceID(entry.Frame->InterfaceID());
          // Each piece keeps its own comments where the settings keep packet comments.
          out->Commentlist() = sanitizer_.KeepsComments() ? entry.Frame->Commentlist() : std::vector<std::string>{};
        }
      }
      // Not part of a rebuilt packet, or no piece could be cut: the frame on its own.
      if (!out) out = sanitizer_.getSanitizedFrame(*entry.Frame);
    } catch (const std::exception& failure) {
      log::Fatal("Could not get sanitized frame #" + std::to_string(index) +
                 ", exiting (tTaskProcessorAnonymize.processFragmentChain)");
      entry.Frame.reset();
      if (FrameError(index, ateFrameProcessing, "Failed to sanitize frame #" + std::to_string(index) + ": " + failure.what()))
        return ecFailure;
      continue;
    }
    entry.Frame.reset();
    if (out) {
      tRawFrame& made = *out;
      if (WriteFrame(made, index, std::move(out)) == ecFailure) return ecFailure;
    }
  }
  log::Debug("FragmentMode not active");
  return ecSuccess;
}

tChecksumTreatment tTaskProcessorAnonymize::PieceHeaderChecksum(const tSanitizationProcessEntry& Fragment) const {
  // Without address replacement a header is computed, as that of a frame on its own.
  if (!priv_params.IPv4DoReplace) return {};
  const auto& original = Fragment.IPv4HeaderChecksum;
  if (!original) return {};
  return ChecksumTreatment(priv_params.IPv4RecalculateCRCMode, original->Right, original->Value);
}

tTaskErrorCode tTaskProcessorAnonymize::ProcessSingleFrame(const tRawFrame& Frame, bool MayHold, bool& Hold) {
  const std::uint64_t index = Frame.FileFrameID();
  const std::int64_t errorsBefore = sanitizer_.ParseErrorCount();
  // The sanitised bytes are written at once through a view: no frame is made for them.
  std::optional<tFrameSanitizer::tSanitized> out;
  Hold = false;
  try {
    out = sanitizer_.Sanitize(Frame);
    if (MayHold && sanitizer_.LastFrameIsFragment()) {
      // The first fragment of a packet: held with the frames after it, not written alone (and
      // sanitised again then).
      sanitizer_.UncountLastFrame();
      Hold = true;
      return ecSuccess;
    }
  } catch (const std::exception& failure) {
    log::Fatal("Could not get sanitized frame for frame #" + std::to_string(index) +
               ", exiting (tTaskProcessorAnonymize.ProcessSingleFrame)");
    return FrameError(index, ateFrameProcessing,
                      "Failed to sanitize frame #" + std::to_string(index) + ": " + failure.what())
               ? ecFailure
               : ecSuccess;
  }
  if (!out) {
    // Removed by the settings, or not parsed or rebuilt (the sanitiser counted it).
    if (sanitizer_.ParseErrorCount() > errorsBefore)
      return FrameError(index, ateFrameProcessing, "Failed to sanitize frame #" + std::to_string(index)) ? ecFailure
                                                                                                          : ecSuccess;
    return ecSuccess;
  }
  if (!writeAtOnce_) {
    std::unique_ptr<tRawFrame> frame = DerivedFrame(Frame, out->Bytes, out->WireSize, Frame.Timestamp(),
                                                    tFileFrameLocation{}, sanitizer_.KeepsComments());
    frame->setLinkType(out->LinkType);
    tRawFrame& made = *frame;
    return WriteFrame(made, index, std::move(frame));
  }
  tRawFrame view = tRawFrame::View(Frame, out->Bytes, out->WireSize, sanitizer_.KeepsComments());
  view.setLinkType(out->LinkType);
  return WriteFrame(view, index, nullptr);
}

std::optional<tTaskErrorCode> tTaskProcessorAnonymize::Route(const tRawFrame& Sanitized, std::uint64_t OriginalIndex) {
  const std::uint32_t id = Sanitized.InterfaceID();
  if (id > static_cast<std::uint32_t>(tCaptureInterfaceList::kMaxInterfaceID)) {
    return FrameError(OriginalIndex, ateWriter,
                      "Frame #" + std::to_string(OriginalIndex) + " names interface " + std::to_string(id) +
                          ", which cannot be written")
               ? ecFailure
               : ecSuccess;
  }
  if (!met_[id] && interfaces_->FirstOutputOf(id) < 0) {
    // An interface the input declared after its first packets (or in a later section).
    tCaptureInterface* input = loader_ != nullptr ? loader_->CaptureInterfaces().getInterfaceByIndex(id) : nullptr;
    if (input == nullptr)
      return FrameError(OriginalIndex, ateWriter,
                        "Frame #" + std::to_string(OriginalIndex) + " names interface " + std::to_string(id) +
                            ", which the file does not declare")
                 ? ecFailure
                 : ecSuccess;
    // Sanitised where it lies: the output's interfaces for it are copies of it.
    if (loader_->FileFormat() == cfPCAPng) SanitizeInterface(*input, priv_params, priv_replacementmgr);
  }
  met_[id] = true;
  // On an interface of the link type it is written with (written first when new).
  const std::uint32_t output = interfaces_->OutputInterfaceFor(id, Sanitized.LinkType());
  lastRoute_ = {id, Sanitized.LinkType(), output,
                priv_tracewriter->InterfaceList().getInterfaceByIndex(output)->PacketLinkID, true};
  return std::nullopt;
}

tTaskErrorCode tTaskProcessorAnonymize::WriteFrame(tRawFrame& Sanitized, std::uint64_t OriginalIndex,
                                                   std::unique_ptr<tRawFrame> Owned) {
  // Most frames take the route of the frame before them: the interfaces are looked up only when
  // the input interface or the link type written changes.
  if (!lastRoute_.valid || lastRoute_.input != Sanitized.InterfaceID() || lastRoute_.linkType != Sanitized.LinkType()) {
    if (const std::optional<tTaskErrorCode> refused = Route(Sanitized, OriginalIndex)) return *refused;
  }
  Sanitized.setInterfaceID(lastRoute_.output);
  Sanitized.setInterfaceLinkID(lastRoute_.linkID);
  // A write error names the input frame (the sanitised frame was made without a position).
  tFileFrameLocation source;
  source.initialize(priv_params.TracefileListIndex, static_cast<std::int64_t>(OriginalIndex), 0);
  Sanitized.setFilePosition(source);
  if (writeAtOnce_) {
    // Into the output buffer at once (the caller frees it): its bytes are still in the
    // processor's cache.
    priv_tracewriter->WriteFrame(Sanitized);
  } else {
    // Listed for the writer's next flush: the interfaces written meanwhile go before the frames
    // listed, as they always have.
    if (!Owned) Owned = std::make_unique<tRawFrame>(Sanitized);
    priv_tracewriter->addFrameToList(std::move(Owned));
  }
  ++framesWritten_;
  return ecSuccess;
}

}  // namespace vvd
