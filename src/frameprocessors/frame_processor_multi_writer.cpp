#include "frameprocessors/frame_processor_multi_writer.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "base/errors.h"
#include "base/general_helpers.h"
#include "base/log.h"
#include "platform/file_info.h"
#include "platform/file_ops.h"
#include "platform/file_replace.h"

namespace vvd {

void tMultiWriteParams::initialize() noexcept {
  FileSchema.clear();
  InterfaceList = nullptr;
  MaxFrameCountBeforeWrite = 10'000;
  FileTimestampMode = tsmNone;
  AbsoluteTimestamp = DateTime{};
  WriteSnortInfoToFileComment = true;
  MaxOpenFiles = 0;
}

namespace {

constexpr char kRoutine[] = "tFrameProcessorMultiWriter";

// Files the process may still open: its descriptor limit less a reserve, within bounds.
std::int32_t OpenFilesFromLimit() noexcept {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return tFrameProcessorMultiWriter::kMaxDefaultOpenFiles;
  const auto available = static_cast<std::int64_t>(limit.rlim_cur) - tFrameProcessorMultiWriter::kReservedDescriptors;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(available, 1, tFrameProcessorMultiWriter::kMaxDefaultOpenFiles));
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) noexcept {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// A value going into a file name never names another folder.
void AppendValue(std::string& out, std::string_view value) {
  for (const char c : value) out.push_back(c == '/' || c == '\0' ? '-' : c);
}

void AppendNumber(std::string& out, std::int64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

void AppendMAC(std::string& out, const tMACAddress& address) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const std::uint8_t byte : address.RangeBytes) {
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0x0F]);
  }
}

// Whether a record's last frame is the frame at Position.
template <class Record>
bool LastFrameIs(const Record& record, const tFileFrameLocation& position) noexcept {
  std::int64_t frame = 0;
  if constexpr (requires { record.LastFrameIndex; })
    frame = record.LastFrameIndex;
  else
    frame = record.LastFrame;
  return record.LastFileID == position.FileIndex && frame == position.FileFrameIndex &&
         record.LastFrameOffset == position.FileOffset;
}

std::string ErrorText(std::string_view what, const std::string& name, const char* routine) {
  return "Error: " + std::string(what) + " \"" + name + "\" (" + kRoutine + "." + routine + ")";
}

}  // namespace

tFrameProcessorMultiWriter::tFrameProcessorMultiWriter(std::string Name, const tMultiWriteParams& Params)
    : tFrameProcessor(std::move(Name), nullptr, Params.MaxFrameCountBeforeWrite),
      priv_conversationstore_(Params.ConversationStore),
      priv_interfacelist_(Params.InterfaceList),
      priv_writesnortinfotocomment_(Params.WriteSnortInfoToFileComment),
      priv_truncateAfterLayer_(Params.TruncateAfterLayer),
      priv_absolutetimestamp_(Params.AbsoluteTimestamp),
      priv_timestampmode_(Params.FileTimestampMode) {
  if (priv_conversationstore_ == nullptr || priv_interfacelist_ == nullptr)
    throw InvalidArgumentError(
        "Error: a conversation storage and an interface list are needed (tFrameProcessorMultiWriter.create)");
  setTargetFileSchema(Params.FileSchema);
  maxOpenFiles_ = Params.MaxOpenFiles > 0 ? Params.MaxOpenFiles : OpenFilesFromLimit();
}

tFrameProcessorMultiWriter::~tFrameProcessorMultiWriter() { Discard(); }

void tFrameProcessorMultiWriter::Discard() noexcept {
  for (auto& [name, file] : priv_tracewriters_) {
    if (file.State == tFileState::fsComplete) continue;
    if (file.State == tFileState::fsOpen) {
      openFiles_.erase(file.OpenPosition);
      file.Writer.reset();  // closes without writing what is pending
    }
    file.State = tFileState::fsComplete;
    --priv_multiwritestats_.ActiveWriterCount;
    if (!file.InPlace) {
      platform::RemoveFile(file.TemporaryName);
      log::Warning("Warning: incomplete output file discarded \"" + file.TargetName +
                   "\" (tFrameProcessorMultiWriter.Discard)");
    }
  }
}

tMultiWriteMode tFrameProcessorMultiWriter::WriteModeOfSchema(std::string_view Schema) noexcept {
  const auto has = [&](std::string_view placeholder) { return Schema.find(placeholder) != std::string_view::npos; };
  tMultiWriteMode mode = mwmNone;
  const bool sourceMAC = has("<sourcemac>");
  const bool destinationMAC = has("<destinationmac>");
  if (sourceMAC || destinationMAC) mode = sourceMAC && destinationMAC ? mwmEtherConversation : mwmEtherEndpoint;
  const bool sourceIP = has("<sourceip>");
  const bool destinationIP = has("<destinationip>");
  if (sourceIP || destinationIP) mode = sourceIP && destinationIP ? mwmIPConversation : mwmIPEndpoint;
  if (has("<sourceport>") || has("<destinationport>")) mode = mwmL4Conversation;
  return mode;
}

void tFrameProcessorMultiWriter::setTargetFileSchema(std::string Value) {
  priv_fileschema_ = std::move(Value);
  priv_WriteMode_ = WriteModeOfSchema(priv_fileschema_);
  // The schema is split once into text and placeholders, so a name is built by appending.
  static constexpr std::pair<std::string_view, tPiece> kPlaceholders[] = {
      {"<filename>", tPiece::Filename},       {"<count>", tPiece::Count},
      {"<timestamp>", tPiece::Timestamp},     {"<vlanid>", tPiece::VLANID},
      {"<filterlabel>", tPiece::FilterLabel}, {"<sourcemac>", tPiece::SourceMAC},
      {"<destinationmac>", tPiece::DestinationMAC}, {"<sourceip>", tPiece::SourceIP},
      {"<destinationip>", tPiece::DestinationIP},   {"<sourceport>", tPiece::SourcePort},
      {"<destinationport>", tPiece::DestinationPort}};
  schemaPieces_.clear();
  const std::string_view schema = priv_fileschema_;
  std::size_t position = 0;
  while (position < schema.size()) {
    bool matched = false;
    if (schema[position] == '<') {
      for (const auto& [text, kind] : kPlaceholders) {
        if (!StartsWithNoCase(schema.substr(position), text)) continue;
        schemaPieces_.push_back({kind, {}});
        position += text.size();
        matched = true;
        break;
      }
    }
    if (matched) continue;
    if (schemaPieces_.empty() || schemaPieces_.back().Kind != tPiece::Text) schemaPieces_.push_back({tPiece::Text, {}});
    schemaPieces_.back().Text.push_back(schema[position]);
    ++position;
  }
}

void tFrameProcessorMultiWriter::RemoveLeftoverPlaceholders(std::string& Name) {
  for (std::size_t open = Name.find('<'); open != std::string::npos; open = Name.find('<', open)) {
    const std::size_t close = Name.find('>', open);
    if (close == std::string::npos) {
      Name.erase(open);
      return;
    }
    Name.erase(open, close - open + 1);
  }
}

std::string tFrameProcessorMultiWriter::getOutputFileName(const tRawFrame& Frame, const tParseMaster& Parse) const {
  std::string name;
  BuildOutputFileName(Frame, Parse, name);
  return name;
}

void tFrameProcessorMultiWriter::BuildOutputFileName(const tRawFrame& Frame, const tParseMaster& Parse,
                                                     std::string& name) const {
  name.clear();
  if (priv_currentInputFilename_ == kUnspecifiedFilename)
    throw Error("Error: input filename unspecified (tFrameProcessorMultiWriter.getOutputFileName)");
  const tParsedProtocolSet protocols = Parse.ParsedProtocols();
  tMACAddressPair macPair = Parse.MACAddressPair();
  macPair.normalize();
  const bool hasEthernet = protocols.contains(ppEthernet);
  const std::uint8_t ipVersion = Parse.LastIPLayerVersion();
  const bool hasIP = (ipVersion == 4 && protocols.contains(ppIPv4)) || (ipVersion == 6 && protocols.contains(ppIPv6));
  const bool hasPorts = hasIP && (protocols.contains(ppTCP) || protocols.contains(ppUDP));
  tIPv4SocketPair pair4 = Parse.IPv4SocketPair();
  tIPv6SocketPair pair6 = Parse.IPv6SocketPair();
  if (ipVersion == 4) pair4.normalize();
  if (ipVersion == 6) pair6.normalize();

  const auto appendIP = [&](std::string& out, bool source) {
    if (!hasIP) return;
    if (ipVersion == 4) {
      AppendValue(out, (source ? pair4.Source : pair4.Destination).IPAddress.ValueAsString());
      return;
    }
    for (const char c : (source ? pair6.Source : pair6.Destination).IPAddress.ValueAsString())
      out.push_back(c == ':' || c == '/' ? '-' : c);
  };
  const auto appendPort = [&](std::string& out, bool source) {
    if (!hasPorts) return;
    if (ipVersion == 4)
      AppendNumber(out, (source ? pair4.Source : pair4.Destination).Port);
    else
      AppendNumber(out, (source ? pair6.Source : pair6.Destination).Port);
  };

  for (const tSchemaPiece& piece : schemaPieces_) {
    switch (piece.Kind) {
      case tPiece::Text: name += piece.Text; break;
      case tPiece::Filename: AppendValue(name, priv_currentInputFilename_); break;
      case tPiece::Count: AppendNumber(name, priv_outfileindex_); break;
      case tPiece::Timestamp: {
        const CivilTime time = ToCivil(Frame.Timestamp().datetime);
        for (const int part : {time.year, time.month, time.day, time.hour, time.minute, time.second})
          AppendNumber(name, part);
        break;
      }
      case tPiece::VLANID: {
        const std::string ids = Parse.VLANIDsAsString();
        AppendValue(name, ids.empty() ? std::string_view("0") : std::string_view(ids));
        break;
      }
      case tPiece::FilterLabel: AppendValue(name, SanitizeFilename(Frame.FilterLabel())); break;
      case tPiece::SourceMAC:
        if (hasEthernet) AppendMAC(name, macPair.Source);
        break;
      case tPiece::DestinationMAC:
        if (hasEthernet) AppendMAC(name, macPair.Destination);
        break;
      case tPiece::SourceIP: appendIP(name, true); break;
      case tPiece::DestinationIP: appendIP(name, false); break;
      case tPiece::SourcePort: appendPort(name, true); break;
      case tPiece::DestinationPort: appendPort(name, false); break;
    }
  }
  if (name.find('<') != std::string::npos) RemoveLeftoverPlaceholders(name);
}

void tFrameProcessorMultiWriter::addFrame(tFrameContext& Context) {
  UpdateTimestampRange(Context.Frame());
  ++prot_framesprocessed;
  ++priv_multiwritestats_.FramesWritten;
  WriteFrameToOutput(Context);
}

std::uint32_t tFrameProcessorMultiWriter::TruncationPoint(const tRawFrame& Frame, const tParseMaster& Parse) const noexcept {
  const int layer = priv_truncateAfterLayer_;
  if (layer < 2 || layer > 7) return 0;
  const std::int32_t cut = Parse.LayerOffsetList()[LayerOffsetIndex(layer)].NextLayerOffset;
  if (cut <= 0 || static_cast<std::uint32_t>(cut) >= Frame.FrameSize()) return 0;
  return static_cast<std::uint32_t>(cut);
}

void tFrameProcessorMultiWriter::WriteFrameToOutput(tFrameContext& Context) {
  // Everything the parse tells is taken before the frame leaves the context (which forgets
  // the parse). The parse of an earlier stage serves when it decodes layer 4.
  const tRawFrame& frame = Context.Frame();
  const tParseMaster& parse = Context.Parse(ppmUpToLayer4);
  BuildOutputFileName(frame, parse, nameBuffer_);
  const std::string& name = nameBuffer_;
  const bool complete = RecordEndsHere(frame, parse);
  const std::uint32_t cut = TruncationPoint(frame, parse);
  std::unique_ptr<tRawFrame> owned = Context.TakeFrame();
  if (cut != 0) {
    auto copy = std::make_unique<tRawFrame>(*owned, owned->WireSize(), cut);
    copy->setFilterLabel(owned->FilterLabel());
    owned = std::move(copy);
  }
  tOutputFile& file = GetWriterForFile(name);
  if (file.InterfacesDeclared < priv_interfacelist_->Count()) DeclareNewInterfaces(file);
  file.Writer->addFrameToList(std::move(owned));
  if (complete) CloseWriter(file);
}

bool tFrameProcessorMultiWriter::RecordEndsHere(const tRawFrame& Frame, const tParseMaster& Parse) {
  if (priv_WriteMode_ == mwmNone) return false;
  const tFileFrameLocation position = Frame.FilePosition();
  // The index answers for every frame cheaply; the record is looked up only where some
  // record of the mode's kind ends.
  const tConversationStoreRecTypeSet status = priv_conversationstore_->LastFrameStatusType(position);
  if (status.empty()) return false;
  const tParsedProtocolSet protocols = Parse.ParsedProtocols();
  const std::uint8_t ipVersion = Parse.LastIPLayerVersion();
  const bool v4 = ipVersion == 4 && protocols.contains(ppIPv4);
  const bool v6 = ipVersion == 6 && protocols.contains(ppIPv6);
  // An endpoint file is named by the smaller address of the pair when the schema names the
  // source, by the larger when it names the destination.
  const bool bySource = priv_fileschema_.find("<sourcemac>") != std::string::npos ||
                        priv_fileschema_.find("<sourceip>") != std::string::npos;
  switch (priv_WriteMode_) {
    case mwmEtherEndpoint: {
      if (!status.contains(csrMACEndpoint) || !protocols.contains(ppEthernet)) return false;
      tMACAddressPair pair = Parse.MACAddressPair();
      pair.normalize();
      return LastFrameIs(priv_conversationstore_->GetMACEndpointEntry(bySource ? pair.Source : pair.Destination), position);
    }
    case mwmEtherConversation:
      if (!status.contains(csrMACConversation) || !protocols.contains(ppEthernet)) return false;
      return LastFrameIs(priv_conversationstore_->GetMACConversationEntry(Parse.MACAddressPair()), position);
    case mwmIPEndpoint:
      if (v4 && status.contains(csrIPv4Endpoint)) {
        tIPv4SocketPair pair = Parse.IPv4SocketPair();
        pair.normalize();
        const tIPv4Address& address = bySource ? pair.Source.IPAddress : pair.Destination.IPAddress;
        return LastFrameIs(priv_conversationstore_->GetIPv4EndpointEntry(address), position);
      }
      if (v6 && status.contains(csrIPv6Endpoint)) {
        tIPv6SocketPair pair = Parse.IPv6SocketPair();
        pair.normalize();
        const tIPv6Address& address = bySource ? pair.Source.IPAddress : pair.Destination.IPAddress;
        return LastFrameIs(priv_conversationstore_->GetIPV6EndpointEntry(address), position);
      }
      return false;
    case mwmIPConversation:
      if (v4 && status.contains(csrIPv4Conversation))
        return LastFrameIs(priv_conversationstore_->GetIPv4ConversationEntry(Parse.IPv4SocketPair().IPAddressPair()),
                           position);
      if (v6 && status.contains(csrIPv6conversation))
        return LastFrameIs(priv_conversationstore_->GetIPv6ConversationEntry(Parse.IPv6SocketPair().IPAddressPair()),
                           position);
      return false;
    case mwmL4Conversation: {
      const bool tcp = protocols.contains(ppTCP);
      const bool udp = !tcp && protocols.contains(ppUDP);
      if (tcp && status.contains(csrTCPConversation)) {
        if (v4) return LastFrameIs(priv_conversationstore_->GetTCPConversationEntry(Parse.IPv4SocketPair()), position);
        if (v6) return LastFrameIs(priv_conversationstore_->GetTCPConversationEntry(Parse.IPv6SocketPair()), position);
      }
      if (udp && status.contains(csrUDPConversation)) {
        if (v4) return LastFrameIs(priv_conversationstore_->GetUDPConversationEntry(Parse.IPv4SocketPair()), position);
        if (v6) return LastFrameIs(priv_conversationstore_->GetUDPConversationEntry(Parse.IPv6SocketPair()), position);
      }
      return false;
    }
    case mwmNone: return false;
  }
  return false;
}

tFrameProcessorMultiWriter::tOutputFile& tFrameProcessorMultiWriter::GetWriterForFile(const std::string& Name) {
  if (auto found = priv_tracewriters_.find(Name); found != priv_tracewriters_.end()) {
    tOutputFile& file = found->second;
    if (file.State == tFileState::fsOpen) {
      openFiles_.splice(openFiles_.begin(), openFiles_, file.OpenPosition);
      return file;
    }
    // A file waiting, or completed earlier in this run and named again: continued at its end.
    if (file.State == tFileState::fsComplete) {
      ++priv_multiwritestats_.ActiveWriterCount;
      priv_multiwritestats_.MaxWriterCount =
          std::max(priv_multiwritestats_.MaxWriterCount, priv_multiwritestats_.ActiveWriterCount);
    }
    OpenOutput(file, false);
    return file;
  }

  // A new file: the user's existing files are never replaced.
  if (Name.empty()) throw Error("Error: output file name is empty (tFrameProcessorMultiWriter.GetWriterForFile)");
  if (platform::FileExists(Name) || platform::DirectoryExists(Name))
    throw Error(ErrorText("output file exists already:", Name, "GetWriterForFile"));
  const std::filesystem::path folder = std::filesystem::path(Name).parent_path();
  if (!folder.empty()) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) throw Error(ErrorText("cannot create the folder of", Name, "GetWriterForFile") + ": " + error.message());
  }
  tOutputFile fresh;
  fresh.TargetName = Name;
  auto [inserted, added] = priv_tracewriters_.emplace(Name, std::move(fresh));
  (void)added;
  tOutputFile& file = inserted->second;
  try {
    OpenOutput(file, true);
  } catch (...) {
    priv_tracewriters_.erase(inserted);
    throw;
  }
  ++priv_outfileindex_;
  priv_multiwritestats_.FilesCreated = priv_outfileindex_;
  ++priv_multiwritestats_.ActiveWriterCount;
  priv_multiwritestats_.MaxWriterCount =
      std::max(priv_multiwritestats_.MaxWriterCount, priv_multiwritestats_.ActiveWriterCount);
  createdFiles_.push_back(Name);
  NotifyChange();
  return file;
}

void tFrameProcessorMultiWriter::MakeRoomForOneMore() {
  while (!openFiles_.empty() && static_cast<std::int32_t>(openFiles_.size()) >= maxOpenFiles_)
    SuspendOutput(*openFiles_.back());
}

void tFrameProcessorMultiWriter::OpenOutput(tOutputFile& File, bool Create) {
  MakeRoomForOneMore();
  if (Create) {
    int error = 0;
    std::string temporary = platform::CreateTemporarySibling(File.TargetName, &error);
    if (temporary.empty())
      throw Error(ErrorText("cannot create a temporary file for", File.TargetName, "GetWriterForFile") + ": " +
                  platform::ErrorText(error));
    File.TemporaryName = std::move(temporary);
  }
  // A completed file was renamed into place; a file in progress lives under its temporary name.
  const std::string& path = File.InPlace ? File.TargetName : File.TemporaryName;
  auto writer = std::make_unique<tPCAPngWriter>(path, true);
  writer->setBufferSize(kFileBufferSize);
  writer->setMaxFramesInMem(64);
  writer->setTimeStampMode(priv_timestampmode_);
  writer->setAbsoluteTimestamp(priv_absolutetimestamp_);
  for (;;) {
    if (Create ? writer->Open() : writer->OpenToAppend()) break;
    // Out of descriptors although under the bound: close one more of ours and try again.
    const int error = writer->IOStatus();
    if ((error == EMFILE || error == ENFILE) && !openFiles_.empty()) {
      maxOpenFiles_ = std::max<std::int32_t>(1, static_cast<std::int32_t>(openFiles_.size()));
      SuspendOutput(*openFiles_.back());
      continue;
    }
    if (Create) platform::RemoveFile(File.TemporaryName);
    throw Error(ErrorText("cannot open output file", path, "GetWriterForFile") + ": " + platform::ErrorText(error));
  }
  if (Create) {
    writer->HeaderCommentList().push_back(kSectionComment);
    writer->WriteGenericHeader(*priv_interfacelist_);
    File.InterfacesDeclared = priv_interfacelist_->Count();
  } else {
    writer->AdoptGenericHeader(*priv_interfacelist_, File.InterfacesDeclared);
    writer->setFrameTimeRange(File.Times);
  }
  File.Writer = std::move(writer);
  File.State = tFileState::fsOpen;
  openFiles_.push_front(&File);
  File.OpenPosition = openFiles_.begin();
}

void tFrameProcessorMultiWriter::DeclareNewInterfaces(tOutputFile& File) {
  // The list's entries are numbered by their position, so they are declared in order.
  while (File.InterfacesDeclared < priv_interfacelist_->Count())
    File.Writer->WriteInterfaceDescriptionBlock(*priv_interfacelist_->Items(File.InterfacesDeclared++));
}

void tFrameProcessorMultiWriter::SuspendOutput(tOutputFile& File) {
  if (File.State != tFileState::fsOpen) return;
  openFiles_.erase(File.OpenPosition);
  std::unique_ptr<tPCAPngWriter> writer = std::move(File.Writer);
  File.State = tFileState::fsWaiting;
  File.Times = writer->FrameTimeRange();
  writer->Flush();
  writer->Close();
}

void tFrameProcessorMultiWriter::CloseWriter(tOutputFile& File) {
  if (File.State == tFileState::fsComplete) return;
  if (File.State == tFileState::fsWaiting) OpenOutput(File, false);  // for its file time
  openFiles_.erase(File.OpenPosition);
  std::unique_ptr<tPCAPngWriter> writer = std::move(File.Writer);
  File.Times = writer->FrameTimeRange();
  File.State = tFileState::fsComplete;
  --priv_multiwritestats_.ActiveWriterCount;
  writer->Flush();
  writer->Close();
  writer.reset();
  if (!File.InPlace) {
    const int error = platform::RenameNoReplace(File.TemporaryName, File.TargetName);
    if (error != 0)
      throw Error(ErrorText("output file not put in place, its frames are kept in \"" + File.TemporaryName + "\":",
                            File.TargetName, "CloseWriter") +
                  ": " + platform::ErrorText(error));
    File.InPlace = true;
  }
  NotifyChange();
}

void tFrameProcessorMultiWriter::Finish() {
  std::string firstError;
  for (auto& [name, file] : priv_tracewriters_) {
    if (file.State == tFileState::fsComplete) continue;
    try {
      CloseWriter(file);
    } catch (const std::exception& error) {
      if (firstError.empty()) firstError = error.what();
    }
  }
  if (!firstError.empty()) throw Error(firstError);
}

void tFrameProcessorMultiWriter::NotifyChange() {
  if (priv_OnMultiWriterChange_) priv_OnMultiWriterChange_(*this, priv_multiwritestats_);
}

}  // namespace vvd
