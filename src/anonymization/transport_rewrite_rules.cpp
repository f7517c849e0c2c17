#include "anonymization/layer_rewrite_rules.h"

#include <algorithm>
#include <span>

#include <array>

#include "assembly/assembler_table.h"
#include "assembly/icmp_assemblers.h"
#include "assembly/ip_assemblers.h"
#include "assembly/tcp_assembler.h"
#include "assembly/transport_prepare.h"
#include "assembly/udp_assembler.h"
#include "base/byte_cursor.h"
#include "parser/icmp_parsers.h"
#include "parser/ip_parsers.h"
#include "parser/tcp_parser.h"
#include "parser/udp_parser.h"

namespace vvd {
namespace {

// The 16-bit words of the two addresses a pseudo header holds.
struct tAddressWords {
  std::array<std::uint16_t, 16> Words{};
  std::size_t Count = 0;
};

tAddressWords WordsOf(std::uint32_t source, std::uint32_t destination) {
  tAddressWords words;
  words.Words = {static_cast<std::uint16_t>(source >> 16), static_cast<std::uint16_t>(source),
                 static_cast<std::uint16_t>(destination >> 16), static_cast<std::uint16_t>(destination)};
  words.Count = 4;
  return words;
}

tAddressWords WordsOf(const tIPv6AddressWordStruct& source, const tIPv6AddressWordStruct& destination) {
  tAddressWords words;
  for (std::size_t i = 0; i < 8; ++i) {
    words.Words[i] = source[i];
    words.Words[8 + i] = destination[i];
  }
  words.Count = 16;
  return words;
}

// The pseudo-header addresses of the IP layer around a layer: as parsed, and as written.
bool PseudoAddresses(tFrameRebuilder& rebuilder, const tRebuildLayer& layer, tAddressWords& before,
                     tAddressWords& after) {
  const tRebuildLayer* ip = rebuilder.EnclosingLayer(layer, {pkIPv4, pkIPv6});
  if (ip == nullptr) return false;
  if (*ip->Kind == pkIPv4) {
    const auto& parser = ParserAs<pkIPv4>(*ip->Parser);
    before = WordsOf(parser.Source().ValueAsLong, parser.Destination().ValueAsLong);
    after = before;
    if (ip->Assembler != nullptr) {
      const auto& assembler = AssemblerAs<pkIPv4>(*ip->Assembler);
      after = WordsOf(assembler.Source().ValueAsLong, assembler.Destination().ValueAsLong);
    }
  } else {
    const auto& parser = ParserAs<pkIPv6>(*ip->Parser);
    before = WordsOf(parser.Source().ValueAsWordStruct, parser.Destination().ValueAsWordStruct);
    after = before;
    if (ip->Assembler != nullptr) {
      const auto& assembler = AssemblerAs<pkIPv6>(*ip->Assembler);
      after = WordsOf(assembler.Source().ValueAsWordStruct, assembler.Destination().ValueAsWordStruct);
    }
  }
  return true;
}

}  // namespace

std::uint16_t AdjustedChecksum(std::uint16_t checksum, std::span<const std::uint16_t> before,
                               std::span<const std::uint16_t> after) noexcept {
  std::uint64_t sum = static_cast<std::uint16_t>(~checksum);
  for (const std::uint16_t word : before) sum += static_cast<std::uint16_t>(~word);
  for (const std::uint16_t word : after) sum += word;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

namespace {

// The one's-complement sum of bytes that start at an even (or odd) offset of what a checksum
// covers, folded to 16 bits.
std::uint16_t FoldedSum(std::span<const std::uint8_t> bytes, bool oddStart) noexcept {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    sum += ((i & 1u) == 0) != oddStart ? std::uint64_t{bytes[i]} << 8 : std::uint64_t{bytes[i]};
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(sum);
}

}  // namespace

std::uint16_t AdjustedChecksum(std::uint16_t checksum, std::uint64_t offset, std::span<const std::uint8_t> before,
                               std::span<const std::uint8_t> after) noexcept {
  const bool odd = (offset & 1u) != 0;
  const std::array<std::uint16_t, 1> sumBefore{FoldedSum(before, odd)};
  const std::array<std::uint16_t, 1> sumAfter{FoldedSum(after, odd)};
  return AdjustedChecksum(checksum, sumBefore, sumAfter);
}

// Whether a message's checksum can be computed from what is written: every payload byte is
// written, the message is not a fragment of a larger packet, and the IP layer around it (also one
// quoted by an ICMP error, often cut) ends within the captured bytes (a frame captured without
// its FCS still holds its whole packet).
bool tLayerRewriter::wholeMessage(tFrameRebuilder& rebuilder, const tRebuildLayer& layer) const {
  if (!payloadWhole_) return false;
  const tRebuildLayer* ip = rebuilder.EnclosingLayer(layer, {pkIPv4, pkIPv6});
  if (ip == nullptr) return !frameSliced_;
  // An IPv6 fragment header between the IP layer and this one: a piece of a larger message.
  for (const tRebuildLayer* between = ip + 1; between < &layer; ++between)
    if (!between->Dropped && between->Kind == pkIPv6Fragment) return false;
  if (*ip->Kind == pkIPv4 && ParserAs<pkIPv4>(*ip->Parser).IsFragment()) return false;
  const std::int64_t declared = *ip->Kind == pkIPv4 ? std::int64_t{ParserAs<pkIPv4>(*ip->Parser).IPPayloadLength()}
                                                    : std::int64_t{ParserAs<pkIPv6>(*ip->Parser).IPPayloadLength()};
  const std::int64_t captured = static_cast<std::int64_t>(rebuilder.Master()->FrameToParse()->FrameSize());
  return std::int64_t{ip->Offset} + ip->HeaderSize + declared <= captured;
}

// The verdict on a TCP or UDP checksum that the parse could not give: the parser verifies only
// frames captured at their full wire size, and TCP segments only in frames of at most a jumbo
// frame's size, and so calls wrong the checksum of a datagram captured whole in a frame whose
// frame check sequence was not captured (wire size 4 bytes above the captured size) or of a
// segment a sending card offloaded as one large frame. Such a checksum is verified here over the
// captured message, so that a right one is written right again instead of spoilt as wrong.
bool tLayerRewriter::capturedChecksumRight(tFrameRebuilder& rebuilder, const tRebuildLayer& layer) const {
  const bool isTCP = *layer.Kind == pkTCP;
  const tRebuildLayer* ip = rebuilder.EnclosingLayer(layer, {pkIPv4, pkIPv6});
  if (ip == nullptr || !wholeMessage(rebuilder, layer)) return false;
  std::uint64_t length = 0;
  std::uint16_t field = 0;
  if (isTCP) {
    const std::uint64_t end = std::uint64_t{ip->Offset} + ip->HeaderSize +
                              (*ip->Kind == pkIPv4 ? ParserAs<pkIPv4>(*ip->Parser).IPPayloadLength()
                                                   : ParserAs<pkIPv6>(*ip->Parser).IPPayloadLength());
    if (end < std::uint64_t{layer.Offset} + 20) return false;
    length = end - layer.Offset;
    field = ParserAs<pkTCP>(*layer.Parser).Checksum();
  } else {
    const auto& udp = ParserAs<pkUDP>(*layer.Parser);
    if (udp.Checksum() == 0 || udp.Length() < 8) return false;
    length = udp.Length();
    field = udp.Checksum();
  }
  // A TCP segment may be longer than 65,535 bytes (in a BIG TCP packet, whose IP length field
  // is 0); its length is summed whole, as the sender summed it.
  ByteCursor frame(layer.Parser->FrameData());
  frame.skip(layer.Offset);
  const std::span<const std::uint8_t> message = frame.bytes(length);
  if (!frame.ok()) return false;
  std::uint16_t computed = 0;
  if (*ip->Kind == pkIPv4) {
    tIPv4PseudoHeader pseudo = ParserAs<pkIPv4>(*ip->Parser).PseudoHeader();
    pseudo.Protocol = isTCP ? 6 : 17;
    pseudo.L4Length = static_cast<std::uint32_t>(length);
    computed = isTCP ? TCPChecksumIPv4(pseudo, message) : UDPChecksumIPv4(pseudo, message);
  } else {
    tIPv6PseudoHeader pseudo = ParserAs<pkIPv6>(*ip->Parser).PseudoHeader();
    pseudo.L4Length = static_cast<std::uint32_t>(length);
    computed = isTCP ? TCPChecksumIPv6(pseudo, message) : UDPChecksumIPv6(pseudo, message);
  }
  // UDP's fields are compared as they are (0 says "no checksum", a computed 0 is sent as 0xFFFF).
  return isTCP ? ChecksumsAgree(field, computed) : computed == field;
}

void tLayerRewriter::transport(tFrameRebuilder& rebuilder, tRebuildLayer& layer) {
  const bool isTCP = *layer.Kind == pkTCP;
  if (isTCP) multipathAddresses(AssemblerAs<pkTCP>(*layer.Assembler));
  const bool doReplace = isTCP ? params_.TCPDoReplace : params_.UDPDoReplace;
  if (!doReplace) return;  // written as parsed, checksum included
  const std::uint8_t protocol = isTCP ? 6 : 17;
  const tRecalculateCRCMode mode = isTCP ? params_.TCPRecalculateCRC : params_.UDPRecalculateCRC;
  const std::uint16_t carried =
      isTCP ? ParserAs<pkTCP>(*layer.Parser).Checksum() : ParserAs<pkUDP>(*layer.Parser).Checksum();
  // The verdict walks the whole message: it is asked only when the treatment depends on it.
  const bool verdict = ChecksumVerdictMatters(mode, carried) &&
                       (rebuilder.Master()->getParserCRCOkayByIndex(layer.ChainIndex) ||
                        capturedChecksumRight(rebuilder, layer));
  // A listed socket gives its port; every other port is replaced by the port rules.
  const tSocketAnswers sockets = socketAnswers(rebuilder, layer);
  const auto port = [&](const tSocketAnswer& answer, std::uint16_t original) {
    return answer.Port != 0 ? answer.Port : manager_.getReplacementForPort(protocol, original);
  };
  if (isTCP) {
    auto& tcp = AssemblerAs<pkTCP>(*layer.Assembler);
    tcp.setSourcePort(port(sockets.Source, tcp.SourcePort()));
    tcp.setDestinationPort(port(sockets.Destination, tcp.DestinationPort()));
  } else {
    auto& udp = AssemblerAs<pkUDP>(*layer.Assembler);
    udp.setSourcePort(port(sockets.Source, udp.SourcePort()));
    udp.setDestinationPort(port(sockets.Destination, udp.DestinationPort()));
  }
  const tChecksumTreatment treatment =
      isTCP ? TCPChecksumTreatment(mode, verdict, carried) : ChecksumTreatment(mode, verdict, carried);
  if (treatment.Keep) {
    setTransportChecksum(layer, treatment.Value, false);
    return;
  }
  if (wholeMessage(rebuilder, layer)) {
    setTransportChecksum(layer, 0, treatment.ForceBad, true);
    return;
  }
  // Not all of the message is written: the original value is moved by the changed fields
  // (once the IP layer outside has its addresses), so a right one stays right for the packet
  // as it was on the wire and a wrong one stays wrong.
  pending_.push_back(static_cast<std::size_t>(&layer - rebuilder.Layers().data()));
}

void tLayerRewriter::setTransportChecksum(tRebuildLayer& layer, std::uint16_t value, bool forceBad, bool compute) {
  if (*layer.Kind == pkTCP) {
    auto& tcp = AssemblerAs<pkTCP>(*layer.Assembler);
    if (compute) {
      tcp.setDoNotRecalculateCRC(false);
      tcp.setForceBadCRC(forceBad);
    } else {
      tcp.setChecksum(value);
    }
  } else {
    auto& udp = AssemblerAs<pkUDP>(*layer.Assembler);
    if (compute) {
      udp.setDoNotRecalculateCRC(false);
      udp.setForceBadCRC(forceBad);
    } else {
      udp.setChecksum(value);
    }
  }
}

// The original TCP checksum moved by every header byte that changed: the header is written
// ahead (with the checksum field 0 on both sides) and compared with the one captured. A header
// whose size changed, or that was not captured whole, is moved by its ports only.
std::uint16_t tLayerRewriter::movedTCPChecksum(tFrameRebuilder& rebuilder, tRebuildLayer& layer) {
  const auto& parser = ParserAs<pkTCP>(*layer.Parser);
  auto& tcp = AssemblerAs<pkTCP>(*layer.Assembler);
  const std::uint16_t original = parser.Checksum();
  constexpr std::size_t kChecksumAt = 16;
  ByteCursor frame(rebuilder.Master()->FrameToParse()->Bytes());
  frame.skip(layer.Offset);
  const std::span<const std::uint8_t> before = frame.bytes(layer.HeaderSize);
  tcp.setChecksum(0);  // the keep mark: nothing is computed ahead
  const std::int32_t size = tcp.DetermineAssemblySize();
  if (!frame.ok() || size < 0 || static_cast<std::uint64_t>(size) != before.size() || before.size() < kChecksumAt + 2) {
    const std::array<std::uint16_t, 2> portsBefore{parser.SourcePort(), parser.DestinationPort()};
    const std::array<std::uint16_t, 2> portsAfter{tcp.SourcePort(), tcp.DestinationPort()};
    return AdjustedChecksum(original, portsBefore, portsAfter);
  }
  scratch_.assign(before.size(), 0);
  tcp.Assemble(scratch_, {});
  const std::span<const std::uint8_t> after(scratch_);
  std::uint16_t value = AdjustedChecksum(original, 0, before.first(kChecksumAt), after.first(kChecksumAt));
  return AdjustedChecksum(value, kChecksumAt + 2, before.subspan(kChecksumAt + 2), after.subspan(kChecksumAt + 2));
}

// Whether a layer lies in a fragment of a larger IP packet.
bool tLayerRewriter::inFragment(tFrameRebuilder& rebuilder, const tRebuildLayer& layer) const {
  if (rebuilder.EnclosingLayer(layer, {pkIPv6Fragment}) != nullptr) return true;
  const tRebuildLayer* ip = rebuilder.EnclosingLayer(layer, {pkIPv4});
  return ip != nullptr && ParserAs<pkIPv4>(*ip->Parser).IsFragment();
}

// Whether an ICMP message's checksum is to be followed rather than computed: not all of it is
// written (a sliced frame, a fragment of a larger packet), and it is no message quoted by an
// ICMP error (kept as the reporting router saw it).
bool tLayerRewriter::icmpChecksumMoves(tFrameRebuilder& rebuilder, const tRebuildLayer& layer) const {
  return !wholeMessage(rebuilder, layer) && rebuilder.EnclosingLayer(layer, {pkICMPv4, pkICMPv6}) == nullptr;
}

namespace {

// An ICMP checksum (the field at bytes 2 and 3) moved from the message as captured (Before) to
// the message as written (After, of the same length), and for ICMPv6 by the addresses of the
// pseudo header.
std::uint16_t MovedICMPChecksum(std::uint16_t value, std::span<const std::uint8_t> before,
                                std::span<const std::uint8_t> after, bool v6, tFrameRebuilder& rebuilder,
                                const tRebuildLayer& layer) {
  constexpr std::size_t kChecksumAt = 2;
  value = AdjustedChecksum(value, 0, before.first(kChecksumAt), after.first(kChecksumAt));
  value = AdjustedChecksum(value, kChecksumAt + 2, before.subspan(kChecksumAt + 2), after.subspan(kChecksumAt + 2));
  tAddressWords addressesBefore;
  tAddressWords addressesAfter;
  if (v6 && PseudoAddresses(rebuilder, layer, addressesBefore, addressesAfter))
    value = AdjustedChecksum(value, std::span(addressesBefore.Words).first(addressesBefore.Count),
                             std::span(addressesAfter.Words).first(addressesAfter.Count));
  return value;
}

}  // namespace

// The original ICMP checksum moved by every byte of the message that changed (addresses of
// neighbour discovery and redirects, echo data cleared; the message is written ahead with the
// checksum field 0 on both sides) and, for ICMPv6, by the addresses of the pseudo header. A
// message that carries rewritten layers (an error quoting a packet) is followed once the frame
// is written (FollowChecksumsAfterBuild); one that changed its size cannot be followed: its
// checksum stays as it was.
std::uint16_t tLayerRewriter::movedICMPChecksum(tFrameRebuilder& rebuilder, tRebuildLayer& layer) {
  const bool v6 = *layer.Kind == pkICMPv6;
  const std::uint16_t original = v6 ? ParserAs<pkICMPv6>(*layer.Parser).Checksum() : ParserAs<pkICMPv4>(*layer.Parser).Checksum();
  const std::span<tRebuildLayer> layers = rebuilder.Layers();
  const auto index = static_cast<std::size_t>(&layer - layers.data());
  for (std::size_t i = index + 1; i < layers.size(); ++i) {
    if (!layers[i].Dropped && layers[i].Assembler != nullptr) {
      afterBuild_.push_back(index);
      return original;
    }
  }
  constexpr std::size_t kChecksumAt = 2;
  ByteCursor frame(rebuilder.Master()->FrameToParse()->Bytes());
  frame.skip(layer.Offset);
  const std::span<const std::uint8_t> before = frame.bytes(layer.HeaderSize);
  if (v6) AssemblerAs<pkICMPv6>(*layer.Assembler).setChecksum(0);  // the keep mark: nothing computed ahead
  else AssemblerAs<pkICMPv4>(*layer.Assembler).setChecksum(0);
  const std::int32_t size = layer.Assembler->DetermineAssemblySize();
  if (!frame.ok() || size < 0 || static_cast<std::uint64_t>(size) != before.size() || before.size() < kChecksumAt + 2)
    return original;
  scratch_.assign(before.size(), 0);
  layer.Assembler->Assemble(scratch_, {});
  return MovedICMPChecksum(original, before, std::span<const std::uint8_t>(scratch_), v6, rebuilder, layer);
}

void tLayerRewriter::followQuotedICMPChecksum(tFrameRebuilder& rebuilder, const tRebuildLayer& layer) {
  const auto index = static_cast<std::size_t>(&layer - rebuilder.Layers().data());
  if (wholeMessage(rebuilder, layer)) quotedAfterBuild_.push_back(index);
  else afterBuild_.push_back(index);  // moved by what changed where it kept its size
}

namespace {

// The 16-bit big-endian word at At of the written bytes (0 outside them).
std::uint16_t WrittenWord(std::span<const std::uint8_t> bytes, std::uint64_t at) noexcept {
  if (at + 2 > bytes.size()) return 0;
  return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

// Writes an ICMP layer's checksum field in the written bytes and moves the written checksums of
// the ICMP messages around it (which cover the field) by the change; false when it is unchanged.
bool PutChecksumField(std::span<const tRebuildLayer> layers, std::size_t index, std::span<std::uint8_t> written,
                      std::uint16_t value) {
  constexpr std::size_t kChecksumAt = 2;
  const std::uint64_t field = std::uint64_t{layers[index].NewOffset} + kChecksumAt;
  if (field + 2 > written.size()) return false;
  const std::array<std::uint8_t, 2> oldField{written[field], written[field + 1]};
  const std::array<std::uint8_t, 2> newField{static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  if (oldField == newField) return false;
  written[field] = newField[0];
  written[field + 1] = newField[1];
  for (std::size_t i = index; i-- > 0;) {
    const tRebuildLayer& outer = layers[i];
    if (outer.Dropped || (outer.Kind != pkICMPv4 && outer.Kind != pkICMPv6)) continue;
    const std::uint64_t at = std::uint64_t{outer.NewOffset} + kChecksumAt;
    if (at + 2 > written.size() || at >= field) continue;
    const std::uint16_t moved = AdjustedChecksum(WrittenWord(written, at), field - outer.NewOffset, oldField, newField);
    written[at] = static_cast<std::uint8_t>(moved >> 8);
    written[at + 1] = static_cast<std::uint8_t>(moved);
  }
  return true;
}

}  // namespace

bool tLayerRewriter::writeQuotedChecksums(tFrameRebuilder& rebuilder) {
  if (quotedAfterBuild_.empty()) return false;
  const std::span<tRebuildLayer> layers = rebuilder.Layers();
  const std::span<const std::uint8_t> frame = rebuilder.Master()->FrameToParse()->Bytes();
  const std::span<std::uint8_t> written = rebuilder.WrittenBytes();
  constexpr std::size_t kChecksumAt = 2;
  bool changed = false;
  // Innermost first: a quote inside a quote is written before the message around it is summed.
  for (std::size_t k = quotedAfterBuild_.size(); k-- > 0;) {
    const std::size_t index = quotedAfterBuild_[k];
    const tRebuildLayer& layer = layers[index];
    const tRebuildLayer* ip = rebuilder.EnclosingLayer(layer, {pkIPv4, pkIPv6});
    if (ip == nullptr) continue;
    const bool v6 = *layer.Kind == pkICMPv6;
    if (v6 != (*ip->Kind == pkIPv6)) continue;  // no pseudo header of its own kind
    // The message as captured ends where its IP packet says (the quote is whole); as written,
    // where the written IP header says.
    const std::uint64_t oldEnd =
        std::uint64_t{ip->Offset} + ip->HeaderSize +
        (v6 ? ParserAs<pkIPv6>(*ip->Parser).IPPayloadLength() : ParserAs<pkIPv4>(*ip->Parser).IPPayloadLength());
    std::uint64_t newEnd = 0;
    if (v6) {
      newEnd = std::uint64_t{ip->NewOffset} + ip->NewSize + WrittenWord(written, std::uint64_t{ip->NewOffset} + 4);
    } else {
      const std::uint16_t total = WrittenWord(written, std::uint64_t{ip->NewOffset} + 2);
      newEnd = std::uint64_t{ip->NewOffset} + std::max<std::uint64_t>(total, ip->NewSize);
    }
    if (oldEnd > frame.size() || oldEnd < std::uint64_t{layer.Offset} + kChecksumAt + 2 || newEnd > written.size() ||
        newEnd < std::uint64_t{layer.NewOffset} + kChecksumAt + 2) {
      checksumLeftWrong_ = true;
      continue;
    }
    const std::span<const std::uint8_t> before = frame.subspan(layer.Offset, oldEnd - layer.Offset);
    const std::span<std::uint8_t> after = written.subspan(layer.NewOffset, newEnd - layer.NewOffset);
    std::uint16_t sumBefore = 0;
    std::uint16_t sumAfter = 0;
    if (v6) {
      tIPv6PseudoHeader pseudoBefore = ParserAs<pkIPv6>(*ip->Parser).PseudoHeader();
      pseudoBefore.L4Length = static_cast<std::uint32_t>(before.size());
      tIPv6PseudoHeader pseudoAfter = ip->Assembler != nullptr ? AssemblerAs<pkIPv6>(*ip->Assembler).PseudoHeader(58, 0)
                                                               : ParserAs<pkIPv6>(*ip->Parser).PseudoHeader();
      pseudoAfter.L4Length = static_cast<std::uint32_t>(after.size());
      sumBefore = static_cast<std::uint16_t>(~ICMPv6Checksum(pseudoBefore, before, {}));
      sumAfter = static_cast<std::uint16_t>(~ICMPv6Checksum(pseudoAfter, after, {}));
    } else {
      sumBefore = static_cast<std::uint16_t>(~ICMPv4Checksum(before, {}));
      sumAfter = static_cast<std::uint16_t>(~ICMPv4Checksum(after, {}));
    }
    const std::uint16_t captured =
        v6 ? ParserAs<pkICMPv6>(*layer.Parser).Checksum() : ParserAs<pkICMPv4>(*layer.Parser).Checksum();
    const std::array<std::uint16_t, 1> wordsBefore{sumBefore};
    const std::array<std::uint16_t, 1> wordsAfter{sumAfter};
    const std::uint16_t value = AdjustedChecksum(captured, wordsBefore, wordsAfter);
    if (PutChecksumField(layers, index, written, value)) changed = true;
  }
  return changed;
}

void tLayerRewriter::followChecksumsAfterBuild(tFrameRebuilder& rebuilder) {
  const bool quotesWritten = writeQuotedChecksums(rebuilder);
  if (afterBuild_.empty()) {
    if (quotesWritten) rebuilder.RewriteTrailer();
    return;
  }
  const tParseMaster& master = *rebuilder.Master();
  const std::span<const tRebuildLayer> layers = rebuilder.Layers();
  const std::span<const std::uint8_t> frame = master.FrameToParse()->Bytes();
  const std::span<std::uint8_t> written = rebuilder.WrittenBytes();
  constexpr std::size_t kChecksumAt = 2;
  // Where the frame's data end, as captured and as written.
  const tRebuildLayer& last = layers.back();
  const std::uint64_t oldEnd = master.HasRemainingPayload()
                                   ? std::uint64_t{master.RemainingPayloadOffset()} + master.RemainingPayload().size()
                                   : std::uint64_t{last.Offset} + last.Span;
  const std::uint64_t newEnd = std::uint64_t{last.NewOffset} + last.NewSize + rebuilder.Payload().size();
  // A payload whose lengths moved (strings of other lengths) shifts what follows the change.
  const bool payloadMoved = rebuilder.PayloadCountedLength() != master.RemainingPayloadLen();
  bool moved = false;
  for (const std::size_t index : afterBuild_) {
    const tRebuildLayer& layer = layers[index];
    // The message lies alike in both when no layer of it changed its size; a payload cut ends
    // the written one earlier, and the bytes it lacks are on the wire as they were.
    bool alike = !payloadMoved && oldEnd <= frame.size() && newEnd <= written.size() && oldEnd >= layer.Offset &&
                 newEnd >= layer.NewOffset;
    for (std::size_t i = index; alike && i < layers.size(); ++i) alike = layers[i].NewSize == layers[i].Span;
    const std::uint64_t length = alike ? std::min(oldEnd - layer.Offset, newEnd - layer.NewOffset) : 0;
    if (length < kChecksumAt + 2) {
      checksumLeftWrong_ = true;
      continue;
    }
    const std::span<const std::uint8_t> before = frame.subspan(layer.Offset, length);
    const std::span<std::uint8_t> after = written.subspan(layer.NewOffset, length);
    const bool v6 = *layer.Kind == pkICMPv6;
    const std::uint16_t captured = v6 ? ParserAs<pkICMPv6>(*layer.Parser).Checksum() : ParserAs<pkICMPv4>(*layer.Parser).Checksum();
    const std::uint16_t value = MovedICMPChecksum(captured, before, after, v6, rebuilder, layer);
    // A quoted message's change moves the error around it too (computed before it).
    if (PutChecksumField(layers, index, written, value)) moved = true;
  }
  // A frame check sequence was computed over the checksum as it was.
  if (moved || quotesWritten) rebuilder.RewriteTrailer();
}

void tLayerRewriter::finishPendingChecksums(tFrameRebuilder& rebuilder) {
  for (const std::size_t index : pending_) {
    tRebuildLayer& layer = rebuilder.Layers()[index];
    if (*layer.Kind == pkICMPv4) {
      AssemblerAs<pkICMPv4>(*layer.Assembler).setChecksum(movedICMPChecksum(rebuilder, layer));
      continue;
    }
    if (*layer.Kind == pkICMPv6) {
      AssemblerAs<pkICMPv6>(*layer.Assembler).setChecksum(movedICMPChecksum(rebuilder, layer));
      continue;
    }
    const bool isTCP = *layer.Kind == pkTCP;
    std::uint16_t value = 0;
    if (isTCP) {
      value = movedTCPChecksum(rebuilder, layer);
    } else {
      const auto& parser = ParserAs<pkUDP>(*layer.Parser);
      const auto& udp = AssemblerAs<pkUDP>(*layer.Assembler);
      if (parser.Checksum() == 0) {  // no checksum sent
        setTransportChecksum(layer, 0, false);
        continue;
      }
      const std::array<std::uint16_t, 2> portsBefore{parser.SourcePort(), parser.DestinationPort()};
      const std::array<std::uint16_t, 2> portsAfter{udp.SourcePort(), udp.DestinationPort()};
      value = AdjustedChecksum(parser.Checksum(), portsBefore, portsAfter);
    }
    tAddressWords before;
    tAddressWords after;
    if (PseudoAddresses(rebuilder, layer, before, after))
      value = AdjustedChecksum(value, std::span(before.Words).first(before.Count), std::span(after.Words).first(after.Count));
    value = movedByInnerLayers(rebuilder, layer, value);
    if (!isTCP && value == 0) value = 0xFFFF;
    setTransportChecksum(layer, value, false);
  }
  pending_.clear();
}

void tLayerRewriter::icmpv4(tFrameRebuilder& rebuilder, tRebuildLayer& layer) {
  auto& icmp = AssemblerAs<pkICMPv4>(*layer.Assembler);
  const auto& parser = ParserAs<pkICMPv4>(*layer.Parser);
  if (params_.IPv4DoReplace && icmp.ICMPType() == 5) icmp.setRedirectGwy(manager_.getReplacementForAddress(icmp.RedirectGwy()));
  // A checksum that cannot be computed over the message follows what changed in it.
  const bool moves = icmpChecksumMoves(rebuilder, layer);
  const std::size_t index = static_cast<std::size_t>(&layer - rebuilder.Layers().data());
  // Quoted by an ICMP error: its checksum follows the quote as written.
  const bool quoted = rebuilder.EnclosingLayer(layer, {pkICMPv4, pkICMPv6}) != nullptr;
  if (!params_.ICMPv4DoReplace) {  // computed
    if (quoted) followQuotedICMPChecksum(rebuilder, layer);
    else if (moves) pending_.push_back(index);
    return;
  }
  if ((icmp.ICMPType() == 0 || icmp.ICMPType() == 8) && params_.ICMPv4RemovePingPayload) icmp.clearPayload();
  if (quoted) {
    followQuotedICMPChecksum(rebuilder, layer);
    return;
  }
  const bool verdict = ChecksumVerdictMatters(params_.ICMPv4RecalculateCRCMode, parser.Checksum()) &&
                       (rebuilder.Master()->getParserCRCOkayByIndex(layer.ChainIndex) ||
                        CapturedICMPChecksumRight(rebuilder, layer));
  const tChecksumTreatment treatment = ChecksumTreatment(params_.ICMPv4RecalculateCRCMode, verdict, parser.Checksum());
  // Followed, a checksum stays right or wrong whatever the verdict (none on a message not all
  // captured).
  if (treatment.Keep && !treatment.KeepWhileWrong) icmp.setChecksum(treatment.Value);
  else if (moves) pending_.push_back(index);
  else if (treatment.KeepWhileWrong) icmp.setWrongChecksum(treatment.Value);
  else icmp.setForceBadCRC(treatment.ForceBad);
}

void tLayerRewriter::icmpv6(tFrameRebuilder& rebuilder, tRebuildLayer& layer) {
  auto& icmp = AssemblerAs<pkICMPv6>(*layer.Assembler);
  const auto& parser = ParserAs<pkICMPv6>(*layer.Parser);
  if (params_.IPv6DoReplace) {
    // Asked before any address of the frame is replaced: a solicited-node destination then
    // follows the target's replacement.
    switch (icmp.ICMPType()) {
      case 135:
      case 136:
        icmp.setNDTargetAddress(manager_.getReplacementForAddress(icmp.NDTargetAddress()));
        break;
      case 137:
        icmp.setRedirectTargetAddress(manager_.getReplacementForAddress(icmp.RedirectTargetAddress()));
        icmp.setRedirectDestinationAddress(manager_.getReplacementForAddress(icmp.RedirectDestinationAddress()));
        break;
      default:
        break;
    }
  }
  neighbourDiscovery(icmp);
  // A checksum that cannot be computed over the message follows what changed in it and in the
  // pseudo header.
  const bool moves = icmpChecksumMoves(rebuilder, layer);
  const std::size_t index = static_cast<std::size_t>(&layer - rebuilder.Layers().data());
  // Quoted by an ICMP error: its checksum follows the quote as written.
  const bool quoted = rebuilder.EnclosingLayer(layer, {pkICMPv4, pkICMPv6}) != nullptr;
  if (!params_.ICMPv6DoReplace) {  // computed
    if (quoted) followQuotedICMPChecksum(rebuilder, layer);
    else if (moves) pending_.push_back(index);
    return;
  }
  if ((icmp.ICMPType() == 128 || icmp.ICMPType() == 129) && params_.ICMPv6RemovePingPayload) {
    // Removed, the message gets shorter; in a fragment, or a packet rebuilt from fragments to
    // be cut back into them, the data are zeroed instead, so that every piece keeps its size
    // and place.
    if (sizesKept_ || inFragment(rebuilder, layer)) icmp.zeroPayload();
    else icmp.clearPayload();
  }
  if (quoted) {
    followQuotedICMPChecksum(rebuilder, layer);
    return;
  }
  const bool verdict = ChecksumVerdictMatters(params_.ICMPv6RecalculateCRCMode, parser.Checksum()) &&
                       (rebuilder.Master()->getParserCRCOkayByIndex(layer.ChainIndex) ||
                        CapturedICMPChecksumRight(rebuilder, layer));
  const tChecksumTreatment treatment = ChecksumTreatment(params_.ICMPv6RecalculateCRCMode, verdict, parser.Checksum());
  // Followed, a checksum stays right or wrong whatever the verdict (none on a message not all
  // captured).
  if (treatment.Keep && !treatment.KeepWhileWrong) icmp.setChecksum(treatment.Value);
  else if (moves) pending_.push_back(index);
  else if (treatment.KeepWhileWrong) icmp.setWrongChecksum(treatment.Value);
  else icmp.setForceBadCRC(treatment.ForceBad);
}

}  // namespace vvd
