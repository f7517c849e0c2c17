// The checksum of an upper layer that no parser decoded, in a payload written as captured: behind
// IPv6 extension headers or an authentication header (an MLD report after a hop-by-hop header,
// TCP after a home-address option, UDP after a routing header), or a protocol without a parser
// whose checksum covers the pseudo header (DCCP, UDP-Lite, the Mobility Header, PIM and OSPFv3
// over IPv6). The IP layer's addresses change, so its checksum would be wrong; it is moved by
// the words that changed (RFC 1624 equation 3), or computed anew where its setting asks for it
// and the message is all there, as the checksums of decoded layers are.
#include "anonymization/layer_rewrite_rules.h"

#include <algorithm>
#include <array>

#include "assembly/assembler_table.h"
#include "assembly/ip_assemblers.h"
#include "base/byte_cursor.h"
#include "base/checksums.h"
#include "parser/ip_parsers.h"
#include "parser/upper_layer_search.h"

namespace vvd {
namespace {

constexpr std::uint8_t kTCP = 6;
constexpr std::uint8_t kUDP = 17;
constexpr std::uint8_t kICMPv6 = 58;
constexpr std::size_t kIPv6AddressSize = 16;

// The two addresses of a pseudo header, as bytes: 4 each over IPv4, 16 over IPv6.
struct tPseudoAddresses {
  std::array<std::uint8_t, 2 * kIPv6AddressSize> Bytes{};
  std::size_t Size = 0;  // of one address

  std::span<const std::uint8_t> Both() const noexcept { return std::span(Bytes).first(2 * Size); }
  std::span<std::uint8_t> Source() noexcept { return std::span(Bytes).first(Size); }
  std::span<std::uint8_t> Destination() noexcept { return std::span(Bytes).subspan(Size, Size); }
};

void PutAddress(std::span<std::uint8_t> to, const tIPv4Address& address) noexcept {
  for (std::size_t i = 0; i < 4; ++i) to[i] = static_cast<std::uint8_t>(address.ValueAsLong >> (24 - 8 * i));
}

void PutAddress(std::span<std::uint8_t> to, const tIPv6Address& address) noexcept {
  const tIPv6AddressByteStruct bytes = address.ValueAsByteStruct();
  std::copy(bytes.begin(), bytes.end(), to.begin());
}

// The IP layer's source and (final) destination as parsed and as they will be written.
template <tProtocolKind K>
void AddressesOf(const tRebuildLayer& ip, tPseudoAddresses& before, tPseudoAddresses& after) noexcept {
  const auto& parser = ParserAs<K>(*ip.Parser);
  before.Size = K == pkIPv4 ? 4 : kIPv6AddressSize;
  PutAddress(before.Source(), parser.Source());
  PutAddress(before.Destination(), parser.Destination());
  after = before;
  if (ip.Assembler == nullptr) return;
  const auto& assembler = AssemblerAs<K>(*ip.Assembler);
  PutAddress(after.Source(), assembler.Source());
  PutAddress(after.Destination(), assembler.Destination());
}

// Puts the address the pseudo header takes from the headers before the upper layer (a home
// address, a final destination) in place of the IP header's.
void TakeAddress(std::span<std::uint8_t> to, std::span<const std::uint8_t> payload, std::uint32_t offset) noexcept {
  ByteCursor cursor(payload);
  cursor.skip(offset);
  const std::span<const std::uint8_t> address = cursor.bytes(to.size());
  if (cursor.ok()) std::copy(address.begin(), address.end(), to.begin());
}

// The checksum of a message over a pseudo header (addresses, length, protocol), its own field
// left out.
std::uint16_t PseudoHeaderChecksum(const tPseudoAddresses& addresses, std::uint32_t length, std::uint8_t protocol,
                                   std::span<const std::uint8_t> message, std::uint32_t checksumAt) noexcept {
  // The rest of the pseudo header: IPv4 zero, protocol, 16-bit length; IPv6 32-bit length,
  // three zero bytes, next header.
  std::array<std::uint8_t, 8> rest{};
  std::size_t restSize = 0;
  if (addresses.Size == 4) {
    rest = {0, protocol, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    restSize = 4;
  } else {
    rest = {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
            static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), 0, 0, 0, protocol};
    restSize = 8;
  }
  ByteCursor field(message);
  field.skip(checksumAt);
  const std::uint16_t carried = field.u16be();
  std::uint64_t sum = OnesComplementSum(addresses.Both()) + std::uint64_t{OnesComplementSum(std::span(rest).first(restSize))} +
                      OnesComplementSum(message) + static_cast<std::uint16_t>(~carried);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

}  // namespace

void tLayerRewriter::followPayloadChecksum(tFrameRebuilder& rebuilder) {
  const tParseMaster& master = *rebuilder.Master();
  if (!payloadKept_ || !master.HasRemainingPayload() || rebuilder.Layers().empty()) return;
  // The payload belongs to the innermost layer, an IP layer (or an IPv6 fragment header) whose
  // next header begins where the payload does.
  const tRebuildLayer& last = rebuilder.Layers().back();
  if (!last.Kind || last.Dropped || last.Parser == nullptr ||
      last.Parser->NextAnchor().Offset != master.RemainingPayloadOffset())
    return;
  const tRebuildLayer* ip = &last;
  std::uint8_t next = 0;
  bool fragment = false;
  switch (*last.Kind) {
    case pkIPv4: {
      const auto& parser = ParserAs<pkIPv4>(*last.Parser);
      if (parser.Offset() != 0) return;  // a later fragment: no upper layer in it
      next = parser.Protocol();
      fragment = parser.IsFragment();
      break;
    }
    case pkIPv6: next = ParserAs<pkIPv6>(*last.Parser).NextHeader(); break;
    case pkIPv6Fragment: {
      const auto& parser = ParserAs<pkIPv6Fragment>(*last.Parser);
      if (parser.Offset() != 0) return;
      next = parser.NextHeader();
      fragment = true;
      ip = rebuilder.EnclosingLayer(last, {pkIPv6});
      if (ip == nullptr || ip->Kind != pkIPv6) return;
      break;
    }
    default: return;
  }
  const bool v6 = *ip->Kind == pkIPv6;
  const std::span<const std::uint8_t> original = master.RemainingPayload();
  const tUpperLayer upper = FindUpperLayer(original, next, v6);
  if (upper.Found != ulFound) return;

  const std::span<const std::uint8_t> written = rebuilder.Payload();
  // Payload strings replaced by texts of other lengths: the message is no longer where its
  // checksum could follow it.
  if (written.size() != original.size()) {
    if (written.data() != original.data()) checksumLeftWrong_ = true;
    return;
  }

  // The pseudo header's addresses before and after, those taken from the headers on the way
  // read from the payload as captured and as written.
  tPseudoAddresses before;
  tPseudoAddresses after;
  if (v6) AddressesOf<pkIPv6>(*ip, before, after);
  else AddressesOf<pkIPv4>(*ip, before, after);
  if (upper.SourceIsHomeAddress) {
    TakeAddress(before.Source(), original, upper.HomeAddressOffset);
    TakeAddress(after.Source(), written, upper.HomeAddressOffset);
  }
  // A final destination of a routing type whose addresses are not plain lies somewhere in the
  // routing header, which is written as captured: it stays what it was.
  const bool destinationKnown = !upper.DestinationIsFinal || upper.FinalDestinationOffset.has_value();
  if (upper.DestinationIsFinal && upper.FinalDestinationOffset) {
    TakeAddress(before.Destination(), original, *upper.FinalDestinationOffset);
    TakeAddress(after.Destination(), written, *upper.FinalDestinationOffset);
  } else if (upper.DestinationIsFinal) {
    std::copy(before.Destination().begin(), before.Destination().end(), after.Destination().begin());
    if (!std::equal(original.begin(), original.begin() + upper.Offset, written.begin())) {
      checksumLeftWrong_ = true;
      return;
    }
  }

  ByteCursor field(original);
  field.skip(upper.ChecksumOffset);
  const std::uint16_t carried = field.u16be();
  // Moved by the pseudo header's addresses and by the message's bytes that changed.
  std::uint16_t moved = AdjustedChecksum(carried, 0, before.Both(), after.Both());
  const std::uint32_t fieldEnd = upper.ChecksumOffset + 2;
  if (written.data() != original.data()) {
    moved = AdjustedChecksum(moved, 0, original.subspan(upper.Offset, upper.ChecksumOffset - upper.Offset),
                             written.subspan(upper.Offset, upper.ChecksumOffset - upper.Offset));
    moved = AdjustedChecksum(moved, fieldEnd - upper.Offset, original.subspan(fieldEnd), written.subspan(fieldEnd));
  }

  // The message, when it is all there: the IP layer's packet ends within the captured bytes, is
  // no fragment, and every byte of it is written.
  std::optional<std::uint32_t> length;
  const std::int64_t declared = v6 ? std::int64_t{ParserAs<pkIPv6>(*ip->Parser).IPPayloadLength()}
                                   : std::int64_t{ParserAs<pkIPv4>(*ip->Parser).IPPayloadLength()};
  const bool lengthFromCapture = v6 && ParserAs<pkIPv6>(*ip->Parser).PayloadLengthZero();
  const std::int64_t payloadStart = std::int64_t{ip->Offset} + ip->HeaderSize;
  if (payloadWhole_ && !fragment && !upper.AfterFragmentHeader && destinationKnown &&
      !(lengthFromCapture && frameSliced_) && payloadStart == std::int64_t{master.RemainingPayloadOffset()} &&
      declared >= upper.Offset && declared <= static_cast<std::int64_t>(original.size()))
    length = static_cast<std::uint32_t>(declared - upper.Offset);
  std::span<const std::uint8_t> messageBefore;
  std::span<const std::uint8_t> messageAfter;
  if (length) {
    messageBefore = original.subspan(upper.Offset, *length);
    messageAfter = written.subspan(upper.Offset, *length);
    // A UDP datagram is what its length says (0: a jumbogram's, as long as the packet).
    if (upper.Protocol == kUDP) {
      ByteCursor udp(messageBefore);
      udp.skip(4);
      const std::uint16_t udpLength = udp.u16be();
      if (udpLength != 0 && (udpLength < 8 || udpLength > *length)) length.reset();
      else if (udpLength != 0) {
        length = udpLength;
        messageBefore = messageBefore.first(udpLength);
        messageAfter = messageAfter.first(udpLength);
      }
    }
  }
  const std::uint32_t checksumAt = upper.ChecksumOffset - upper.Offset;
  const auto computed = [&](const tPseudoAddresses& addresses, std::span<const std::uint8_t> message) {
    const std::uint16_t value = PseudoHeaderChecksum(addresses, *length, upper.Protocol, message, checksumAt);
    return upper.Protocol == kUDP && value == 0 ? std::uint16_t{0xFFFF} : value;
  };

  // The checksum setting of the protocol, as for the decoded layer; a protocol without one is
  // followed, so that a right checksum stays right and a wrong one wrong.
  std::uint16_t value = moved;
  const bool isTCP = upper.Protocol == kTCP;
  const bool hasSetting = isTCP || upper.Protocol == kUDP || (upper.Protocol == kICMPv6 && v6);
  if (hasSetting) {
    const bool doReplace = isTCP ? params_.TCPDoReplace
                           : upper.Protocol == kUDP ? params_.UDPDoReplace
                                                    : params_.ICMPv6DoReplace;
    // Without its switch a TCP or UDP checksum is written as it was, an ICMPv6 one computed.
    if (!doReplace && upper.Protocol != kICMPv6) return;
    const tRecalculateCRCMode mode = !doReplace ? rcmFixAll
                                     : isTCP   ? params_.TCPRecalculateCRC
                                     : upper.Protocol == kUDP ? params_.UDPRecalculateCRC
                                                              : params_.ICMPv6RecalculateCRCMode;
    const bool udpWithout = upper.Protocol == kUDP && carried == 0;  // "no checksum"
    const bool verdict = length && ChecksumVerdictMatters(mode, carried) &&
                         (upper.Protocol == kUDP ? computed(before, messageBefore) == carried
                                                 : ChecksumsAgree(carried, computed(before, messageBefore)));
    const tChecksumTreatment treatment =
        isTCP ? TCPChecksumTreatment(mode, verdict, carried) : ChecksumTreatment(mode, verdict, carried);
    if (treatment.Keep && !treatment.KeepWhileWrong) return;
    if (!length) {
      // Not all there: followed, a checksum stays right or wrong (a UDP datagram sent without
      // one stays without).
      if (udpWithout) return;
    } else if (treatment.KeepWhileWrong) {
      // A wrong 0 stays 0 while it stays wrong.
      value = udpWithout || !ChecksumsAgree(0, computed(after, messageAfter)) ? 0 : SpoiltChecksum(computed(after, messageAfter));
    } else if (treatment.ForceBad) {
      value = SpoiltChecksum(computed(after, messageAfter));
    } else {
      value = computed(after, messageAfter);
    }
  }
  // A UDP checksum moved to 0 would say "no checksum": its other form is sent.
  if (upper.Protocol == kUDP && value == 0 && carried != 0) value = 0xFFFF;
  ByteCursor writtenField(written);
  writtenField.skip(upper.ChecksumOffset);
  if (writtenField.u16be() == value) return;

  if (written.data() != payloadCopy_.data()) payloadCopy_.assign(written.begin(), written.end());
  payloadCopy_[upper.ChecksumOffset] = static_cast<std::uint8_t>(value >> 8);
  payloadCopy_[upper.ChecksumOffset + 1] = static_cast<std::uint8_t>(value);
  rebuilder.setPayload(payloadCopy_, rebuilder.PayloadCountedLength());
}

}  // namespace vvd
