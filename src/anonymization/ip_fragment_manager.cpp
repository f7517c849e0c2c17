#include "anonymization/ip_fragment_manager.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "anonymization/derived_frame.h"
#include "assembly/ip_assemblers.h"
#include "base/errors.h"
#include "base/log.h"
#include "parser/parse_master.h"

namespace vvd {
namespace {

// The first IPv4 layer of a frame parsed up to layer 3, or null.
const tIPv4Parser* FirstIPv4Layer(const tParseMaster& master) {
  for (std::int32_t index = 1; index <= master.ParserCount(); ++index)
    if (const auto* ip = master.getParserAs<tIPv4Parser>(index)) return ip;
  return nullptr;
}

// A new frame of these bytes at the model's file position (offset 0).
std::unique_ptr<tRawFrame> FrameLike(const tRawFrame& Model, std::span<const std::uint8_t> bytes,
                                     std::uint32_t wireSize, const tFrameTimeStamp& stamp) {
  tFileFrameLocation position;
  position.initialize(Model.TracefileID(), static_cast<std::int64_t>(Model.FileFrameID()), 0);
  return DerivedFrame(Model, bytes, wireSize, stamp, position, true);
}

// The header of a frame's first IPv4 layer rebuilt with a payload length, flags and offset.
tFrameChunk RebuiltHeader(const tIPv4Parser& ip, std::int64_t payloadLength, tIPFlagSet flags, std::uint16_t offset) {
  tIPv4Assembler assembler(static_cast<std::int32_t>(payloadLength), 0);
  assembler.CopyFromParser(ip);
  assembler.setKeepsZeroTotalLength(false);
  assembler.setDoNotRecalcuateCRC(false);
  assembler.setForceBadCRC(false);
  assembler.setFlags(flags);
  assembler.setOffset(offset);
  return assembler.GetAssembly();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// tFragmentedPacket

tFragmentedPacket::tFragmentedPacket(const tIPAddress& IPAddress, std::uint16_t IPIdentifier)
    : address_(IPAddress), identifier_(IPIdentifier) {}

std::string tFragmentedPacket::DictionaryKey() const { return tIPFragmentManager::DictionaryKey(address_, identifier_); }

void tFragmentedPacket::AddPacket(const tRawFrame& Frame, std::int64_t Offset, std::int64_t Length, tIPFlagSet Flags) {
  if (fragments_.contains(Offset)) return;  // the first fragment at an offset stays
  if (fragments_.empty()) firstTime_ = Frame.Timestamp();
  tIPFragment fragment;
  fragment.Offset = Offset;
  fragment.Len = Length;
  fragment.Flags = Flags;
  fragment.Fileposition = Frame.FilePosition();
  fragment.IsSliced = Frame.FrameSize() < Frame.WireSize();
  fragment.Frame = &Frame;
  if (Offset == 0) maxPayload_ = Length;
  payloadLength_ += Length;
  if (Flags.contains(ipfLastFragment) || (Offset > 0 && !Flags.contains(ipfMoreFragments))) {
    fragment.Flags.include(ipfLastFragment);
    lastSeen_ = true;
  }
  fragments_.emplace(Offset, fragment);
  if (lastSeen_) checkComplete();
}

void tFragmentedPacket::checkComplete() {
  sliced_ = false;
  outOfOrder_ = false;
  bool contiguous = true;
  std::int64_t expected = 0;
  const tIPFragment* previous = nullptr;
  for (const auto& [offset, fragment] : fragments_) {
    sliced_ = sliced_ || fragment.IsSliced;
    if (offset == expected) expected += fragment.Len;
    else contiguous = false;
    if (previous != nullptr && fragment.Fileposition < previous->Fileposition) outOfOrder_ = true;
    previous = &fragment;
  }
  if (contiguous) incomplete_ = false;
}

std::unique_ptr<tRawFrame> tFragmentedPacket::GetReassembledFrame() const {
  if (incomplete_ || sliced_ || address_.IPVersion != 4 || fragments_.empty()) return nullptr;
  const tIPFragment& first = fragments_.begin()->second;
  if (first.Offset != 0 || first.Frame == nullptr) return nullptr;

  tParseMaster master;
  master.parseFrame(*first.Frame, tParseProcessMode::ppmUpToLayer3);
  const tIPv4Parser* ip = FirstIPv4Layer(master);
  if (ip == nullptr) return nullptr;
  const std::int64_t headerStart = ip->FrameOffset();
  if (ip->IHL() + payloadLength_ > tIPFragmentManager::kMaxPacketSize) return nullptr;

  const tFrameChunk header = RebuiltHeader(*ip, payloadLength_, tIPFlagSet{}, 0);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(headerStart) + header.bytes().size() + static_cast<std::size_t>(payloadLength_));
  const std::span<const std::uint8_t> firstBytes = first.Frame->Bytes();
  bytes.insert(bytes.end(), firstBytes.begin(), firstBytes.begin() + headerStart);
  bytes.insert(bytes.end(), header.bytes().begin(), header.bytes().end());

  for (const auto& [offset, fragment] : fragments_) {
    if (fragment.Frame == nullptr) return nullptr;
    if (&fragment != &first) master.parseFrame(*fragment.Frame, tParseProcessMode::ppmUpToLayer3);
    const tIPv4Parser* layer = FirstIPv4Layer(master);
    // The fragment's own IPv4 header must be the one that was collected.
    if (layer == nullptr || layer->Offset() != offset) return nullptr;
    const std::span<const std::uint8_t> frameBytes = fragment.Frame->Bytes();
    const std::uint64_t payloadStart = std::uint64_t{layer->FrameOffset()} + layer->IHL();
    // Exactly Len bytes of payload: never padding or a frame check sequence behind it, and a
    // frame that holds fewer is not rebuilt.
    if (payloadStart > frameBytes.size() || frameBytes.size() - payloadStart < static_cast<std::uint64_t>(fragment.Len))
      return nullptr;
    const auto from = frameBytes.begin() + static_cast<std::ptrdiff_t>(payloadStart);
    bytes.insert(bytes.end(), from, from + static_cast<std::ptrdiff_t>(fragment.Len));
  }
  return FrameLike(*first.Frame, bytes, static_cast<std::uint32_t>(bytes.size()), first.Frame->Timestamp());
}

// ---------------------------------------------------------------------------------------------
// tIPFragmentManager

std::string tIPFragmentManager::DictionaryKey(const tIPAddress& IPAddress, std::uint16_t IPIdentifier) {
  return IPAddress.ValueAsString() + "-" + std::to_string(IPIdentifier);
}

tIPFragmentManager::tKey tIPFragmentManager::MakeKey(const tIPAddress& IPAddress, std::uint16_t IPIdentifier) noexcept {
  tKey key;
  key.bytes[0] = IPAddress.IPVersion == 6 ? 6 : 4;
  if (key.bytes[0] == 6) {
    const tIPv6AddressByteStruct address = IPAddress.IPv6Address.ValueAsByteStruct();
    std::copy(address.begin(), address.end(), key.bytes.begin() + 1);
  } else {
    const std::uint32_t value = IPAddress.IPv4Address.ValueAsLong;
    for (std::size_t i = 0; i < 4; ++i) key.bytes[1 + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
  }
  key.bytes[17] = static_cast<std::uint8_t>(IPIdentifier >> 8);
  key.bytes[18] = static_cast<std::uint8_t>(IPIdentifier);
  return key;
}

std::size_t tIPFragmentManager::tKeyHash::operator()(const tKey& key) const noexcept {
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (const std::uint8_t byte : key.bytes) hash = (hash ^ byte) * 1099511628211ull;
  return static_cast<std::size_t>(hash);
}

bool tIPFragmentManager::AddPacketFragmentAndCheckComplete(const tIPAddress& IPAddress, std::uint16_t IPIdentifier,
                                                           const tRawFrame& Frame, std::int64_t Offset,
                                                           std::int64_t Length, tIPFlagSet Flags) {
  if (Offset < 0 || Length < 0 || (Offset == 0 && !Flags.contains(ipfMoreFragments)))
    throw InvalidArgumentError("Error: Frame is not a fragment (tIPFragmentManager.AddPacketFragmentAndCheckComplete)");
  if (!anyAdded_) {
    anyAdded_ = true;
    firstTime_ = Frame.Timestamp();
  }
  auto& packet = packets_[MakeKey(IPAddress, IPIdentifier)];
  if (!packet) {
    packet = std::make_unique<tFragmentedPacket>(IPAddress, IPIdentifier);
    ++incompleteCount_;
  }
  const bool wasIncomplete = packet->isIncomplete();
  packet->AddPacket(Frame, Offset, Length, Flags);
  if (wasIncomplete && !packet->isIncomplete()) --incompleteCount_;
  return packet->isIncomplete();
}

bool tIPFragmentManager::FragmentedPacketExists(const tIPAddress& IPAddress, std::uint16_t IPIdentifier) const {
  return packets_.contains(MakeKey(IPAddress, IPIdentifier));
}

const tFragmentedPacket* tIPFragmentManager::GetFragmentedPacketEntry(const tIPAddress& IPAddress,
                                                                      std::uint16_t IPIdentifier) const {
  const auto found = packets_.find(MakeKey(IPAddress, IPIdentifier));
  return found == packets_.end() ? nullptr : found->second.get();
}

std::int64_t tIPFragmentManager::GetMaximumIPPayloadLength(const tIPAddress& IPAddress,
                                                           std::uint16_t IPIdentifier) const {
  const tFragmentedPacket* packet = GetFragmentedPacketEntry(IPAddress, IPIdentifier);
  return packet == nullptr ? 0 : packet->MaximumIPPayloadLength();
}

std::unique_ptr<tRawFrame> tIPFragmentManager::GetReassembledFrame(const tIPAddress& IPAddress,
                                                                   std::uint16_t IPIdentifier) const {
  const tFragmentedPacket* packet = GetFragmentedPacketEntry(IPAddress, IPIdentifier);
  return packet == nullptr ? nullptr : packet->GetReassembledFrame();
}

void tIPFragmentManager::RetirePacket(const tIPAddress& IPAddress, std::uint16_t IPIdentifier) {
  const auto found = packets_.find(MakeKey(IPAddress, IPIdentifier));
  if (found == packets_.end()) return;
  if (found->second->isIncomplete()) --incompleteCount_;
  packets_.erase(found);
}

std::unique_ptr<tRawFrame> tIPFragmentManager::GetFragmentFromPacket(const tRawFrame& ReassembledFrame,
                                                                     std::int64_t FragmentOffset,
                                                                     std::int64_t MaxPayloadLength,
                                                                     const tFrameTimeStamp& TimeStamp) {
  const log::MethodScope scope("GetFragmentFromPacket");
  tParseMaster master;
  master.parseFrame(ReassembledFrame, tParseProcessMode::ppmUpToLayer3);
  const tIPv4Parser* ip = FirstIPv4Layer(master);
  if (ip == nullptr) return nullptr;
  const std::int64_t payloadLength = ip->IPPayloadLength();
  // Offsets are written in units of 8 bytes; a piece past a payload that shrank is dropped.
  if (FragmentOffset < 0 || FragmentOffset >= payloadLength || FragmentOffset % 8 != 0 || MaxPayloadLength <= 0)
    return nullptr;
  const std::int64_t pieceLength = std::min(payloadLength - FragmentOffset, MaxPayloadLength);
  const bool more = FragmentOffset + pieceLength < payloadLength;
  const tFrameChunk header = RebuiltHeader(*ip, pieceLength, more ? tIPFlagSet{ipfMoreFragments} : tIPFlagSet{},
                                           static_cast<std::uint16_t>(FragmentOffset));

  const std::span<const std::uint8_t> frameBytes = ReassembledFrame.Bytes();
  const std::uint64_t headerStart = ip->FrameOffset();
  const std::uint64_t payloadStart = headerStart + ip->IHL();
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(payloadStart + static_cast<std::uint64_t>(pieceLength)));
  bytes.insert(bytes.end(), frameBytes.begin(), frameBytes.begin() + static_cast<std::ptrdiff_t>(headerStart));
  bytes.insert(bytes.end(), header.bytes().begin(), header.bytes().end());
  // Only the bytes the sanitised frame still holds: a payload cut to its headers is not read
  // past; the wire size keeps the piece's full length.
  const std::uint64_t from = payloadStart + static_cast<std::uint64_t>(FragmentOffset);
  if (from < frameBytes.size()) {
    const std::uint64_t available = std::min<std::uint64_t>(frameBytes.size() - from, static_cast<std::uint64_t>(pieceLength));
    const auto start = frameBytes.begin() + static_cast<std::ptrdiff_t>(from);
    bytes.insert(bytes.end(), start, start + static_cast<std::ptrdiff_t>(available));
  }
  const auto wireSize = static_cast<std::uint32_t>(headerStart + header.bytes().size() + static_cast<std::uint64_t>(pieceLength));
  auto piece = FrameLike(ReassembledFrame, bytes, wireSize, TimeStamp);
  return piece;
}

}  // namespace vvd
