/*
 * Collects the fragments of IP packets, joins a complete set into one whole frame and cuts such a
 * frame back into pieces. AddPacketFragmentAndCheckComplete files each fragment under its address
 * and identifier; once the set has no gap, GetReassembledFrame parses the stored frames again and
 * appends their payloads in offset order. The collection holds pointers to the frames, so they
 * must outlive it or the packet's retirement. Cutting back needs no collected state: it works from
 * the whole frame and, for IPv6, the original fragment. All parsing here shares one parse master
 * per thread, so a layer pointer is good only until the next parse.
 */
#include "anonymization/ip_fragment_manager.h"

#include <algorithm>
#include <array>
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

constexpr std::size_t kIPv6HeaderSize = 40;
constexpr std::size_t kIPv6FragmentHeaderSize = 8;
constexpr std::uint8_t kIPv6FragmentNextHeader = 44;
// The IPv6 payload length field has 16 bits. It counts extension headers too, so a piece's 8-byte
// fragment header has to fit under this limit together with its data.
constexpr std::int64_t kMaxIPv6PayloadLength = 0xFFFF;

// The parse master of the fragment work on this thread: made once, not per fragment (a master
// builds a pool for every kind of parser when it is made). None of its users calls another.
tParseMaster& FragmentParser() {
  thread_local tParseMaster master;
  return master;
}

// The first IPv4 layer of a frame parsed up to layer 3, or null.
const tIPv4Parser* FirstIPv4Layer(const tParseMaster& master) {
  // Layers are numbered from 1, outermost first, so in an IPv4 tunnel the outer header is the one
  // found and the inner one is treated as payload.
  for (std::int32_t index = 1; index <= master.ParserCount(); ++index)
    if (const auto* ip = master.getParserAs<tIPv4Parser>(index)) return ip;
  return nullptr;
}

// The IPv6 layer of a frame parsed up to layer 3 whose fragment header follows it directly,
// and that header; both null when the frame's first IP layer is no such IPv6 layer.
struct tIPv6Fragmented {
  const tIPv6Parser* ip = nullptr;
  const tIPv6FragmentationParser* fragment = nullptr;
};
// An IPv4 layer met first ends the search, since the packet that was fragmented is then not the
// IPv6 one inside it. The caller gets either both pointers or neither, so testing the fragment
// pointer is enough.
tIPv6Fragmented FirstIPv6Fragment(const tParseMaster& master) {
  for (std::int32_t index = 1; index <= master.ParserCount(); ++index) {
    if (master.getParserAs<tIPv4Parser>(index) != nullptr) return {};
    const auto* ip = master.getParserAs<tIPv6Parser>(index);
    if (ip == nullptr) continue;
    const auto* fragment = master.getParserAs<tIPv6FragmentationParser>(index + 1);
    // With another extension header in between, the next header byte of the IPv6 header would name
    // that header and not the fragment header. Removing or inserting the fragment header by
    // rewriting that one byte would then break the chain, so such a frame is refused.
    if (fragment == nullptr || fragment->FrameOffset() != ip->FrameOffset() + kIPv6HeaderSize) return {};
    return {ip, fragment};
  }
  return {};
}

// The first IPv6 layer of a frame parsed up to layer 3, or null.
const tIPv6Parser* FirstIPv6Layer(const tParseMaster& master) {
  // Unlike FirstIPv6Fragment this asks for no fragment header, because it is used on the whole
  // packet, from which reassembly has taken that header out.
  for (std::int32_t index = 1; index <= master.ParserCount(); ++index)
    if (const auto* ip = master.getParserAs<tIPv6Parser>(index)) return ip;
  return nullptr;
}

// Writes the value in network byte order, high byte first: 1480 (0x05C8) becomes 05 C8. The caller
// must make sure that at + 1 lies inside the span.
void PutWord(std::span<std::uint8_t> bytes, std::size_t at, std::uint16_t value) noexcept {
  bytes[at] = static_cast<std::uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<std::uint8_t>(value);
}

// A new frame of these bytes at the model's file position (offset 0).
std::unique_ptr<tRawFrame> FrameLike(const tRawFrame& Model, std::span<const std::uint8_t> bytes,
                                     std::uint32_t wireSize, const tFrameTimeStamp& stamp) {
  // The time comes as its own argument because a piece takes its file position from the whole
  // packet but may carry the time of the fragment it stands for.
  tFileFrameLocation position;
  position.initialize(Model.TracefileID(), static_cast<std::int64_t>(Model.FileFrameID()), 0);
  return DerivedFrame(Model, bytes, wireSize, stamp, position, true);
}

// The header of a frame's first IPv4 layer rebuilt with a payload length, flags, offset and
// its checksum as treatment says (computed by default).
tFrameChunk RebuiltHeader(const tIPv4Parser& ip, std::int64_t payloadLength, tIPFlagSet flags, std::uint16_t offset,
                          const tChecksumTreatment& treatment = {}) {
  tIPv4Assembler assembler(static_cast<std::int32_t>(payloadLength), 0);
  // The copy comes before the setters, so that the flags, offset and checksum treatment given here
  // replace those of the source header. The offset is passed in bytes, not in units of 8.
  assembler.CopyFromParser(ip);
  assembler.setKeepsZeroTotalLength(false);
  ApplyHeaderChecksumTreatment(assembler, treatment);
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

// Fragments may arrive in any order. A repeated offset returns before payloadLength_ is raised, so
// a retransmitted fragment is not counted twice; its bytes are not compared with those already
// held.
void tFragmentedPacket::AddPacket(const tRawFrame& Frame, std::int64_t Offset, std::int64_t Length, tIPFlagSet Flags) {
  if (fragments_.contains(Offset)) return;  // the first fragment at an offset stays
  if (fragments_.empty()) firstTime_ = Frame.Timestamp();
  tIPFragment fragment;
  fragment.Offset = Offset;
  fragment.Len = Length;
  fragment.Flags = Flags;
  fragment.Fileposition = Frame.FilePosition();
  // Fewer bytes captured than were on the wire means payload may be missing. One such fragment is
  // enough to rule out reassembly of the packet, though the set can still count as complete.
  fragment.IsSliced = Frame.FrameSize() < Frame.WireSize();
  // Only the address is kept. The frame is read again in GetReassembledFrame, so it must stay
  // alive and in place until then.
  fragment.Frame = &Frame;
  // The size of the first fragment is remembered apart from the total.
  if (Offset == 0) maxPayload_ = Length;
  payloadLength_ += Length;
  // A fragment past offset 0 without the more-fragments flag ends the packet, even when the caller
  // did not mark it as last. Until such a fragment is seen the total length is unknown, so
  // completeness is not checked before.
  if (Flags.contains(ipfLastFragment) || (Offset > 0 && !Flags.contains(ipfMoreFragments))) {
    fragment.Flags.include(ipfLastFragment);
    lastSeen_ = true;
  }
  fragments_.emplace(Offset, fragment);
  if (lastSeen_) checkComplete();
}

// Walks the fragments by rising offset and recomputes the sliced and order flags from scratch each
// time, as a late fragment can change both.
void tFragmentedPacket::checkComplete() {
  sliced_ = false;
  outOfOrder_ = false;
  bool contiguous = true;
  std::int64_t expected = 0;
  const tIPFragment* previous = nullptr;
  for (const auto& [offset, fragment] : fragments_) {
    sliced_ = sliced_ || fragment.IsSliced;
    // Each fragment must start where the one before ended. Lengths 1480, 1480 and 500 at offsets
    // 0, 1480 and 2960 move expected to 1480, 2960 and 3460. Without the middle one, 2960 is
    // compared with 1480 and the set stays incomplete.
    if (offset == expected) expected += fragment.Len;
    else contiguous = false;
    // Comparing neighbours is enough: if no fragment lies earlier in the file than the one before
    // it by offset, the whole set was captured in order.
    if (previous != nullptr && fragment.Fileposition < previous->Fileposition) outOfOrder_ = true;
    previous = &fragment;
  }
  if (contiguous) incomplete_ = false;
}

// Gives null when the packet is incomplete, sliced or too long, or when a stored frame no longer
// parses to the fragment that was collected. IPv6 goes its own way because there a header is taken
// out, while for IPv4 the header is rebuilt in place.
std::unique_ptr<tRawFrame> tFragmentedPacket::GetReassembledFrame() const {
  if (incomplete_ || sliced_ || fragments_.empty()) return nullptr;
  if (address_.IPVersion == 6) return reassembleIPv6();
  if (address_.IPVersion != 4) return nullptr;
  const tIPFragment& first = fragments_.begin()->second;
  if (first.Offset != 0 || first.Frame == nullptr) return nullptr;

  tParseMaster& master = FragmentParser();
  master.parseFrame(*first.Frame, tParseProcessMode::ppmUpToLayer3);
  const tIPv4Parser* ip = FirstIPv4Layer(master);
  if (ip == nullptr) return nullptr;
  const std::int64_t headerStart = ip->FrameOffset();
  // The IPv4 total length covers header and payload, so both count towards the limit. This is
  // tested before the length is handed to the assembler.
  if (ip->IHL() + payloadLength_ > tIPFragmentManager::kMaxPacketSize) return nullptr;

  // The header must be built before the loop: parsing the second fragment reuses the master, and
  // ip no longer describes the first one. Flags and offset are cleared because the result is no
  // fragment.
  const tFrameChunk header = RebuiltHeader(*ip, payloadLength_, tIPFlagSet{}, 0);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(headerStart) + header.bytes().size() + static_cast<std::size_t>(payloadLength_));
  const std::span<const std::uint8_t> firstBytes = first.Frame->Bytes();
  // Everything in front of the IPv4 header, such as the link header, is taken from the first
  // fragment alone.
  bytes.insert(bytes.end(), firstBytes.begin(), firstBytes.begin() + headerStart);
  bytes.insert(bytes.end(), header.bytes().begin(), header.bytes().end());

  for (const auto& [offset, fragment] : fragments_) {
    if (fragment.Frame == nullptr) return nullptr;
    // The master still holds the first fragment from the parse above, and that fragment comes
    // first in the loop, so it needs no second parse.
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
    // For example, a 60-byte Ethernet frame with a 20-byte IPv4 header and Len 8 has its payload
    // at 34. Of the 26 bytes from there on, 8 are copied and 18 bytes of padding stay behind.
    const auto from = frameBytes.begin() + static_cast<std::ptrdiff_t>(payloadStart);
    bytes.insert(bytes.end(), from, from + static_cast<std::ptrdiff_t>(fragment.Len));
  }
  return FrameLike(*first.Frame, bytes, static_cast<std::uint32_t>(bytes.size()), first.Frame->Timestamp());
}

// Called by GetReassembledFrame once the set is known to be complete and unsliced. Every fragment
// is parsed in the loop, the first included, since nothing is parsed ahead of it.
std::unique_ptr<tRawFrame> tFragmentedPacket::reassembleIPv6() const {
  const tIPFragment& first = fragments_.begin()->second;
  if (first.Offset != 0 || first.Frame == nullptr) return nullptr;
  // The fragment headers are dropped and no other extension header is let through in front of
  // them, so the sum of the fragment data is exactly the new payload length.
  if (payloadLength_ > kMaxIPv6PayloadLength) return nullptr;

  tParseMaster& master = FragmentParser();
  std::vector<std::uint8_t> bytes;
  for (const auto& [offset, fragment] : fragments_) {
    if (fragment.Frame == nullptr) return nullptr;
    master.parseFrame(*fragment.Frame, tParseProcessMode::ppmUpToLayer3);
    const tIPv6Fragmented layer = FirstIPv6Fragment(master);
    // The fragment's own fragment header must be the one that was collected.
    if (layer.fragment == nullptr || layer.fragment->OffsetInBytes() != static_cast<std::uint64_t>(offset)) return nullptr;
    const std::span<const std::uint8_t> frameBytes = fragment.Frame->Bytes();
    const std::uint64_t dataStart = std::uint64_t{layer.fragment->FrameOffset()} + kIPv6FragmentHeaderSize;
    // Exactly Len bytes of data: never padding or a frame check sequence behind them, and a
    // frame that holds fewer is not rebuilt.
    if (dataStart > frameBytes.size() || frameBytes.size() - dataStart < static_cast<std::uint64_t>(fragment.Len))
      return nullptr;
    if (&fragment == &first) {
      // The first fragment's bytes up to its fragment header, which the whole packet has no
      // more: its next header moves into the IPv6 header, whose payload is all the data.
      bytes.reserve(dataStart + static_cast<std::size_t>(payloadLength_));
      bytes.assign(frameBytes.begin(), frameBytes.begin() + layer.fragment->FrameOffset());
      const std::span<std::uint8_t> header = std::span(bytes).subspan(layer.ip->FrameOffset(), kIPv6HeaderSize);
      // Bytes 4 and 5 of the IPv6 header are the payload length and byte 6 the next header. The
      // span points into bytes, so both are written before the insert below can touch the vector.
      PutWord(header, 4, static_cast<std::uint16_t>(payloadLength_));
      header[6] = layer.fragment->NextHeader();
    }
    const auto from = frameBytes.begin() + static_cast<std::ptrdiff_t>(dataStart);
    bytes.insert(bytes.end(), from, from + static_cast<std::ptrdiff_t>(fragment.Len));
  }
  return FrameLike(*first.Frame, bytes, static_cast<std::uint32_t>(bytes.size()), first.Frame->Timestamp());
}

// ---------------------------------------------------------------------------------------------
// tIPFragmentManager

std::string tIPFragmentManager::DictionaryKey(const tIPAddress& IPAddress, std::uint16_t IPIdentifier) {
  return IPAddress.ValueAsString() + "-" + std::to_string(IPIdentifier);
}

// Lays the key out as one version byte, the address from byte 1 and the identifier in bytes 17 and
// 18. The version byte keeps an IPv4 address from matching an IPv6 one that starts with the same
// bytes.
tIPFragmentManager::tKey tIPFragmentManager::MakeKey(const tIPAddress& IPAddress, std::uint16_t IPIdentifier) noexcept {
  tKey key;
  key.bytes[0] = IPAddress.IPVersion == 6 ? 6 : 4;
  if (key.bytes[0] == 6) {
    const tIPv6AddressByteStruct address = IPAddress.IPv6Address.ValueAsByteStruct();
    std::copy(address.begin(), address.end(), key.bytes.begin() + 1);
  } else {
    const std::uint32_t value = IPAddress.IPv4Address.ValueAsLong;
    // High byte first: 0xC0A80102 gives C0 A8 01 02 in bytes 1 to 4. The rest of the address field
    // is not written for IPv4.
    for (std::size_t i = 0; i < 4; ++i) key.bytes[1 + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
  }
  key.bytes[17] = static_cast<std::uint8_t>(IPIdentifier >> 8);
  key.bytes[18] = static_cast<std::uint8_t>(IPIdentifier);
  return key;
}

std::size_t tIPFragmentManager::tKeyHash::operator()(const tKey& key) const noexcept {
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
  // The multiplication is meant to overflow; unsigned arithmetic wraps modulo 2^64. Each byte goes
  // in before the multiplication, so the order of the bytes matters as well as their values.
  for (const std::uint8_t byte : key.bytes) hash = (hash ^ byte) * 1099511628211ull;
  return static_cast<std::size_t>(hash);
}

// Returns true while the packet is still incomplete and false once its fragments join up, which is
// the reverse of what the name suggests.
bool tIPFragmentManager::AddPacketFragmentAndCheckComplete(const tIPAddress& IPAddress, std::uint16_t IPIdentifier,
                                                           const tRawFrame& Frame, std::int64_t Offset,
                                                           std::int64_t Length, tIPFlagSet Flags) {
  // Offset 0 without the more-fragments flag is a whole packet, not a fragment. The check comes
  // before any change, so a refused frame leaves no empty entry behind.
  if (Offset < 0 || Length < 0 || (Offset == 0 && !Flags.contains(ipfMoreFragments)))
    throw InvalidArgumentError("Error: Frame is not a fragment (tIPFragmentManager.AddPacketFragmentAndCheckComplete)");
  if (!anyAdded_) {
    anyAdded_ = true;
    firstTime_ = Frame.Timestamp();
  }
  auto& packet = packets_[MakeKey(IPAddress, IPIdentifier)];
  if (!packet) {
    packet = std::make_unique<tFragmentedPacket>(IPAddress, IPIdentifier);
    // The count goes up when an entry is made and down once, either when the packet becomes
    // complete below or when RetirePacket removes it unfinished.
    ++incompleteCount_;
  }
  // The state is taken before the fragment is added, so that a further fragment of a packet
  // already complete does not lower the count again.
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
  // An unknown packet gives 0, which GetFragmentFromPacket refuses as a piece length.
  return packet == nullptr ? 0 : packet->MaximumIPPayloadLength();
}

std::unique_ptr<tRawFrame> tIPFragmentManager::GetReassembledFrame(const tIPAddress& IPAddress,
                                                                   std::uint16_t IPIdentifier) const {
  const tFragmentedPacket* packet = GetFragmentedPacketEntry(IPAddress, IPIdentifier);
  return packet == nullptr ? nullptr : packet->GetReassembledFrame();
}

// Removes the packet's entry, so that a later packet with the same address and identifier starts a
// new collection. Pointers from GetFragmentedPacketEntry to this packet are invalid afterwards.
void tIPFragmentManager::RetirePacket(const tIPAddress& IPAddress, std::uint16_t IPIdentifier) {
  const auto found = packets_.find(MakeKey(IPAddress, IPIdentifier));
  if (found == packets_.end()) return;
  if (found->second->isIncomplete()) --incompleteCount_;
  packets_.erase(found);
}

// Cuts one IPv4 piece out of a whole packet, with the length taken from its IP header and not from
// the captured bytes. The header, options included, is copied from the whole packet into each
// piece.
std::unique_ptr<tRawFrame> tIPFragmentManager::GetFragmentFromPacket(const tRawFrame& ReassembledFrame,
                                                                     std::int64_t FragmentOffset,
                                                                     std::int64_t MaxPayloadLength,
                                                                     const tFrameTimeStamp& TimeStamp,
                                                                     const tChecksumTreatment& HeaderChecksum) {
  const log::MethodScope scope("GetFragmentFromPacket");
  tParseMaster& master = FragmentParser();
  master.parseFrame(ReassembledFrame, tParseProcessMode::ppmUpToLayer3);
  const tIPv4Parser* ip = FirstIPv4Layer(master);
  if (ip == nullptr) return nullptr;
  const std::int64_t payloadLength = ip->IPPayloadLength();
  // Offsets are written in units of 8 bytes; a piece past a payload that shrank is dropped.
  if (FragmentOffset < 0 || FragmentOffset >= payloadLength || FragmentOffset % 8 != 0 || MaxPayloadLength <= 0)
    return nullptr;
  // With a payload of 3460 and pieces of 1480, offset 1480 gives 1480 bytes with more to follow,
  // and offset 2960 gives the remaining 500 without the flag.
  const std::int64_t pieceLength = std::min(payloadLength - FragmentOffset, MaxPayloadLength);
  const bool more = FragmentOffset + pieceLength < payloadLength;
  const tFrameChunk header = RebuiltHeader(*ip, pieceLength, more ? tIPFlagSet{ipfMoreFragments} : tIPFlagSet{},
                                           static_cast<std::uint16_t>(FragmentOffset), HeaderChecksum);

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
  // If the frame was cut to 34 bytes (14 link, 20 IPv4), the piece at offset 1480 would start at
  // 1514, so it is written as headers only. With a piece length of 1480 its wire size is still
  // 1514.
  if (from < frameBytes.size()) {
    const std::uint64_t available = std::min<std::uint64_t>(frameBytes.size() - from, static_cast<std::uint64_t>(pieceLength));
    const auto start = frameBytes.begin() + static_cast<std::ptrdiff_t>(from);
    bytes.insert(bytes.end(), start, start + static_cast<std::ptrdiff_t>(available));
  }
  const auto wireSize = static_cast<std::uint32_t>(headerStart + header.bytes().size() + static_cast<std::uint64_t>(pieceLength));
  auto piece = FrameLike(ReassembledFrame, bytes, wireSize, TimeStamp);
  return piece;
}

// Cuts the IPv6 piece that takes the place of Fragment: offset, identification and time come from
// that fragment, the other headers and the data from the whole packet. It undoes what
// reassembleIPv6 did to the headers.
std::unique_ptr<tRawFrame> tIPFragmentManager::GetIPv6FragmentFromPacket(const tRawFrame& ReassembledFrame,
                                                                         const tRawFrame& Fragment,
                                                                         std::int64_t Length, bool Last) {
  const log::MethodScope scope("GetIPv6FragmentFromPacket");
  tParseMaster& master = FragmentParser();
  master.parseFrame(Fragment, tParseProcessMode::ppmUpToLayer3);
  const tIPv6Fragmented original = FirstIPv6Fragment(master);
  if (original.fragment == nullptr) return nullptr;
  const std::int64_t offset = original.fragment->OffsetInBytes();
  // The original fragment header as it was (next header, identification, reserved bits); its
  // offset and more-fragments bit are set below.
  std::array<std::uint8_t, kIPv6FragmentHeaderSize> fragmentHeader{};
  {
    const std::span<const std::uint8_t> fragmentBytes = Fragment.Bytes();
    if (fragmentBytes.size() < std::size_t{original.fragment->FrameOffset()} + kIPv6FragmentHeaderSize) return nullptr;
    // The header is copied out, and the offset read above, before the next parse: that parse
    // reuses the same master, after which original must not be used.
    std::copy_n(fragmentBytes.begin() + original.fragment->FrameOffset(), kIPv6FragmentHeaderSize, fragmentHeader.begin());
  }

  master.parseFrame(ReassembledFrame, tParseProcessMode::ppmUpToLayer3);
  const tIPv6Parser* ip = FirstIPv6Layer(master);
  // A payload length of zero says nothing about where the data ends, so no piece can be measured
  // from it.
  if (ip == nullptr || ip->PayloadLengthZero()) return nullptr;
  const std::int64_t payloadLength = ip->PayloadLength();
  // A piece past a payload that shrank is dropped; the last piece takes what the payload grew.
  if (offset >= payloadLength || Length <= 0) return nullptr;
  // Take pieces at 0, 1448 and 2896 of a 3000-byte payload. Grown to 3010, the last piece takes
  // 114 bytes instead of 104. Shrunk to 2800, the last is dropped and the middle one takes 1352
  // and, with nothing after it, loses its more-fragments bit.
  const std::int64_t pieceLength = Last ? payloadLength - offset : std::min(payloadLength - offset, Length);
  const bool more = offset + pieceLength < payloadLength;
  const std::int64_t piecePayload = std::int64_t{kIPv6FragmentHeaderSize} + pieceLength;
  if (piecePayload > kMaxIPv6PayloadLength) return nullptr;
  // The field counts units of 8 bytes but sits 3 bits up, so a byte offset that is a multiple of 8
  // is already in place. Offset 1480 is 0x05C8, and with more to follow 0x05C9. The mask 0x06
  // keeps the two reserved bits of the original.
  const unsigned offsetBits = static_cast<unsigned>(static_cast<std::uint64_t>(offset) & 0xFFF8u);
  PutWord(fragmentHeader, 2, static_cast<std::uint16_t>(offsetBits | (fragmentHeader[3] & 0x06u) | (more ? 1u : 0u)));

  const std::span<const std::uint8_t> frameBytes = ReassembledFrame.Bytes();
  const std::uint64_t headerStart = ip->FrameOffset();
  const std::uint64_t payloadStart = headerStart + kIPv6HeaderSize;
  if (payloadStart > frameBytes.size()) return nullptr;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(payloadStart) + kIPv6FragmentHeaderSize + static_cast<std::size_t>(pieceLength));
  bytes.assign(frameBytes.begin(), frameBytes.begin() + static_cast<std::ptrdiff_t>(payloadStart));
  const std::span<std::uint8_t> header = std::span(bytes).subspan(headerStart, kIPv6HeaderSize);
  PutWord(header, 4, static_cast<std::uint16_t>(piecePayload));
  // The old next header must be saved into the fragment header before the line below overwrites
  // it, or the chain would lose the protocol of the payload.
  fragmentHeader[0] = header[6];  // what the sanitised packet carries
  header[6] = kIPv6FragmentNextHeader;
  bytes.insert(bytes.end(), fragmentHeader.begin(), fragmentHeader.end());
  // Only the bytes the sanitised frame still holds (a payload cut to its headers is not read
  // past); the wire size keeps the piece's full length.
  const std::uint64_t from = payloadStart + static_cast<std::uint64_t>(offset);
  if (from < frameBytes.size()) {
    const std::uint64_t available = std::min<std::uint64_t>(frameBytes.size() - from, static_cast<std::uint64_t>(pieceLength));
    const auto start = frameBytes.begin() + static_cast<std::ptrdiff_t>(from);
    bytes.insert(bytes.end(), start, start + static_cast<std::ptrdiff_t>(available));
  }
  // Counts the inserted fragment header and the full piece, whether or not the data was still
  // there to copy.
  const auto wireSize = static_cast<std::uint32_t>(payloadStart + kIPv6FragmentHeaderSize + static_cast<std::uint64_t>(pieceLength));
  return FrameLike(ReassembledFrame, bytes, wireSize, Fragment.Timestamp());
}

}  // namespace vvd
