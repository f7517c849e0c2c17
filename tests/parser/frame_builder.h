#pragma once
// Builds test frames layer by layer: Ethernet, VLAN tags, IPv4 (with options), IPv6, UDP, TCP
// (with options), ICMPv4, ICMPv6 echo-style headers, raw headers of any other protocol, a
// payload and a trailer (padding, any bytes, a frame check sequence).
//
//   const auto frame = vvd::test::FrameBuilder()
//                          .ethernet()
//                          .vlan({.id = 10})
//                          .ipv4({.source = {10, 0, 0, 1}})
//                          .udp({.destinationPort = 53})
//                          .payload("hello")
//                          .padTo(60)
//                          .fcs()
//                          .build();
//
// Fields left unset are filled in by build(): type and protocol fields from the layer that
// follows, lengths (IPv4 total length, IPv6 payload length, UDP length) up to the end of the
// packet (trailer bytes excluded), and correct checksums (IPv4 header, UDP, TCP, ICMPv4,
// ICMPv6 with the pseudo header of the nearest IP layer before them). Every one of them can be
// forced to a given value to build broken frames. The checksums and the CRC-32 are computed
// here on their own, independently of the code under test.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// The specs below are meant for designated initializers with most fields left out
// (.ipv4({.ttl = 1})); g++ 12 would warn about every field not named.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace vvd::test {

using Bytes = std::vector<std::uint8_t>;
using MacBytes = std::array<std::uint8_t, 6>;
using IPv4Bytes = std::array<std::uint8_t, 4>;
using IPv6Bytes = std::array<std::uint8_t, 16>;

// TCP header flag bits (the low 9 bits of the word at offset 12).
inline constexpr std::uint16_t kTcpFin = 0x001;
inline constexpr std::uint16_t kTcpSyn = 0x002;
inline constexpr std::uint16_t kTcpRst = 0x004;
inline constexpr std::uint16_t kTcpPsh = 0x008;
inline constexpr std::uint16_t kTcpAck = 0x010;
inline constexpr std::uint16_t kTcpUrg = 0x020;
inline constexpr std::uint16_t kTcpEce = 0x040;
inline constexpr std::uint16_t kTcpCwr = 0x080;
inline constexpr std::uint16_t kTcpNs = 0x100;

struct EthernetSpec {
  MacBytes destination{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  MacBytes source{0x00, 0x66, 0x77, 0x88, 0x99, 0xAA};
  std::optional<std::uint16_t> type;  // default: from the next layer
};

struct VlanSpec {
  std::uint8_t priority = 0;
  bool cfi = false;
  std::uint16_t id = 1;
  std::uint16_t tpid = 0x8100;        // the type the layer before announces this tag with
  std::optional<std::uint16_t> type;  // default: from the next layer
};

struct IPv4Spec {
  IPv4Bytes source{192, 0, 2, 1};
  IPv4Bytes destination{198, 51, 100, 2};
  std::uint8_t tos = 0;
  std::uint16_t identification = 0x1234;
  bool reservedFlag = false;
  bool dontFragment = false;
  bool moreFragments = false;
  std::uint16_t fragmentOffset = 0;  // in bytes; a multiple of 8
  std::uint8_t ttl = 64;
  std::optional<std::uint8_t> protocol;  // default: from the next layer
  Bytes options;                         // padded with zero bytes to a multiple of 4
  std::optional<std::uint8_t> ihl;       // header length in 4-byte words; default from options
  std::optional<std::uint16_t> totalLength;
  std::optional<std::uint16_t> checksum;
};

struct IPv6Spec {
  IPv6Bytes source{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  IPv6Bytes destination{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
  std::uint8_t trafficClass = 0;
  std::uint32_t flowLabel = 0;
  std::uint8_t hopLimit = 64;
  std::optional<std::uint8_t> nextHeader;  // default: from the next layer
  std::optional<std::uint16_t> payloadLength;
};

struct UDPSpec {
  std::uint16_t sourcePort = 40000;
  std::uint16_t destinationPort = 53;
  std::optional<std::uint16_t> length;
  std::optional<std::uint16_t> checksum;
};

struct TCPSpec {
  std::uint16_t sourcePort = 40000;
  std::uint16_t destinationPort = 80;
  std::uint32_t sequence = 1000;
  std::uint32_t acknowledgement = 0;
  std::uint16_t flags = kTcpAck;  // kTcp* bits
  std::uint16_t window = 65535;
  std::uint16_t urgentPointer = 0;
  Bytes options;                          // padded with zero bytes to a multiple of 4
  std::optional<std::uint8_t> dataOffset;  // header length in 4-byte words; default from options
  std::optional<std::uint16_t> checksum;
};

// ICMPv4 and ICMPv6: type, code, checksum and the 4-byte rest of the header (identifier and
// sequence number of an echo, the MTU, ...).
struct ICMPSpec {
  std::uint8_t type = 8;
  std::uint8_t code = 0;
  std::uint32_t rest = 0;
  std::optional<std::uint16_t> checksum;
};

// A header the builder does not know, written as given. The type fields tell the layer before
// how to announce it.
struct RawSpec {
  Bytes bytes;
  std::optional<std::uint16_t> etherType;   // for Ethernet and VLAN before it
  std::optional<std::uint8_t> ipProtocol;   // for IPv4 and IPv6 before it
};

// RFC 1071 sum of bytes as big-endian words (an odd last byte is a high byte), not folded.
inline std::uint64_t OnesSum(std::span<const std::uint8_t> bytes, std::uint64_t sum = 0) {
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) sum += static_cast<std::uint64_t>(bytes[i] << 8 | bytes[i + 1]);
  if (i < bytes.size()) sum += static_cast<std::uint64_t>(bytes[i] << 8);
  return sum;
}

// The sum folded into 16 bits with the carries added back.
inline std::uint16_t FoldedSum(std::uint64_t sum) {
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(sum);
}

// The complement of the folded sum: the value a checksum field holds.
inline std::uint16_t FoldComplement(std::uint64_t sum) { return static_cast<std::uint16_t>(~FoldedSum(sum)); }

inline std::uint16_t InternetChecksum(std::span<const std::uint8_t> bytes) {
  return FoldComplement(OnesSum(bytes));
}

// CRC-32 of IEEE 802.3, bit by bit.
inline std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const std::uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The checksums FrameVerdict judges, and its verdicts: Absent for a UDP checksum field of 0 (no
// checksum sent), NotRead for a frame it cannot walk (another layout, cut short).
enum class CheckedSum { IPv4Header, TCP, UDP, ICMPv4, ICMPv6 };
enum class SumVerdict { Right, Wrong, Absent, NotRead };

// A test's own verdict on a checksum of an Ethernet frame laid out as FrameBuilder makes them
// (VLAN tags, IPv4 with options or IPv6 without extension headers, then the layer the IP header
// names), computed here as a receiver does (the one's-complement sum over the message, its
// field and its pseudo header folds to 0xFFFF), never through the parsers, so that a test of
// what writes checksums does not take the code under test as its oracle. The message is the IP
// packet's payload as its length field says; a frame that holds less is NotRead (an IPv4
// header needs only itself).
inline SumVerdict FrameVerdict(std::span<const std::uint8_t> frame, CheckedSum what) {
  const auto word = [&frame](std::size_t at) { return static_cast<std::uint16_t>(frame[at] << 8 | frame[at + 1]); };
  std::size_t at = 12;
  if (frame.size() < at + 2) return SumVerdict::NotRead;
  std::uint16_t type = word(at);
  while ((type == 0x8100 || type == 0x88A8 || type == 0x9100) && frame.size() >= at + 6) {
    at += 4;
    type = word(at);
  }
  at += 2;
  std::size_t upper = 0;
  std::size_t length = 0;
  std::uint8_t protocol = 0;
  std::uint64_t pseudo = 0;
  if (type == 0x0800 && frame.size() >= at + 20) {
    const std::size_t header = std::size_t{frame[at] & 0x0Fu} * 4;
    const std::size_t total = word(at + 2);
    if (header < 20 || frame.size() < at + header) return SumVerdict::NotRead;
    if (what == CheckedSum::IPv4Header)
      return FoldedSum(OnesSum(frame.subspan(at, header))) == 0xFFFF ? SumVerdict::Right : SumVerdict::Wrong;
    if (total < header || frame.size() < at + total) return SumVerdict::NotRead;
    upper = at + header;
    length = total - header;
    protocol = frame[at + 9];
    pseudo = OnesSum(frame.subspan(at + 12, 8));
  } else if (type == 0x86DD && frame.size() >= at + 40 && what != CheckedSum::IPv4Header) {
    upper = at + 40;
    length = word(at + 4);
    protocol = frame[at + 6];
    if (frame.size() < upper + length) return SumVerdict::NotRead;
    pseudo = OnesSum(frame.subspan(at + 8, 32));
  } else {
    return SumVerdict::NotRead;
  }
  std::uint8_t expected = 0;
  std::size_t field = 0;
  switch (what) {
    case CheckedSum::TCP: expected = 6, field = 16; break;
    case CheckedSum::UDP: expected = 17, field = 6; break;
    case CheckedSum::ICMPv4: expected = 1, field = 2; break;
    case CheckedSum::ICMPv6: expected = 58, field = 2; break;
    case CheckedSum::IPv4Header: return SumVerdict::NotRead;
  }
  if (protocol != expected || length < field + 2) return SumVerdict::NotRead;
  const std::span<const std::uint8_t> message = frame.subspan(upper, length);
  if (what == CheckedSum::UDP && word(upper + field) == 0) return SumVerdict::Absent;
  std::uint64_t sum = OnesSum(message);
  if (what != CheckedSum::ICMPv4) sum += pseudo + protocol + (length >> 16) + (length & 0xFFFF);
  return FoldedSum(sum) == 0xFFFF ? SumVerdict::Right : SumVerdict::Wrong;
}

// Whether the last four bytes of the frame are the CRC-32 of the bytes before them.
inline bool FrameCheckSequenceRight(std::span<const std::uint8_t> frame) {
  if (frame.size() < 4) return false;
  const std::size_t at = frame.size() - 4;
  const std::uint32_t stored = static_cast<std::uint32_t>(frame[at]) | std::uint32_t{frame[at + 1]} << 8 |
                               std::uint32_t{frame[at + 2]} << 16 | std::uint32_t{frame[at + 3]} << 24;
  return stored == Crc32(frame.first(at));
}

class FrameBuilder {
public:
  FrameBuilder& ethernet(EthernetSpec spec = {}) { return add(std::move(spec)); }
  FrameBuilder& vlan(VlanSpec spec = {}) { return add(std::move(spec)); }
  FrameBuilder& ipv4(IPv4Spec spec = {}) { return add(std::move(spec)); }
  FrameBuilder& ipv6(IPv6Spec spec = {}) { return add(std::move(spec)); }
  FrameBuilder& udp(UDPSpec spec = {}) { return add(std::move(spec)); }
  FrameBuilder& tcp(TCPSpec spec = {}) { return add(std::move(spec)); }
  FrameBuilder& icmpv4(ICMPSpec spec = {}) { return add(ICMPv4Layer{spec}); }
  FrameBuilder& icmpv6(ICMPSpec spec = {.type = 128}) { return add(ICMPv6Layer{spec}); }
  FrameBuilder& raw(RawSpec spec) { return add(std::move(spec)); }
  FrameBuilder& raw(Bytes bytes) { return add(RawSpec{std::move(bytes), {}, {}}); }

  // Bytes after the last header; they count in the lengths.
  FrameBuilder& payload(Bytes bytes) { return add(Payload{std::move(bytes)}); }
  FrameBuilder& payload(std::string_view text) { return add(Payload{Bytes(text.begin(), text.end())}); }
  FrameBuilder& payload(std::size_t count, std::uint8_t fill) { return add(Payload{Bytes(count, fill)}); }

  // Trailer: bytes after the packet, counted in no length. padTo adds zero bytes until the
  // frame holds at least minimum bytes; fcs appends the CRC-32 of everything before it
  // (little-endian, as on the wire), one higher when bad.
  FrameBuilder& padTo(std::size_t minimum) { return addTrailer(Trailer{Trailer::kPad, minimum, {}, false}); }
  FrameBuilder& trailer(Bytes bytes) { return addTrailer(Trailer{Trailer::kBytes, 0, std::move(bytes), false}); }
  FrameBuilder& fcs(bool bad = false) { return addTrailer(Trailer{Trailer::kFcs, 0, {}, bad}); }

  Bytes build();

  // After build(): where layer index (from 0, in the order added; payload included) starts,
  // and where the packet ends (the first trailer byte).
  std::size_t offsetOf(std::size_t layer) const { return offsets_.at(layer); }
  std::size_t packetEnd() const { return packetEnd_; }

private:
  struct ICMPv4Layer { ICMPSpec spec; };
  struct ICMPv6Layer { ICMPSpec spec; };
  struct Payload { Bytes bytes; };
  struct Trailer {
    enum Kind { kPad, kBytes, kFcs } kind;
    std::size_t minimum;
    Bytes bytes;
    bool bad;
  };
  using Layer = std::variant<EthernetSpec, VlanSpec, IPv4Spec, IPv6Spec, UDPSpec, TCPSpec, ICMPv4Layer,
                             ICMPv6Layer, RawSpec, Payload>;

  template <class L>
  FrameBuilder& add(L layer) {
    layers_.emplace_back(std::move(layer));
    return *this;
  }
  FrameBuilder& addTrailer(Trailer trailer) {
    trailers_.push_back(std::move(trailer));
    return *this;
  }

  static void put16(Bytes& out, std::size_t at, std::uint16_t value) {
    out[at] = static_cast<std::uint8_t>(value >> 8);
    out[at + 1] = static_cast<std::uint8_t>(value);
  }
  static void append16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
  }
  static void append32(Bytes& out, std::uint32_t value) {
    append16(out, static_cast<std::uint16_t>(value >> 16));
    append16(out, static_cast<std::uint16_t>(value));
  }
  template <std::size_t N>
  static void append(Bytes& out, const std::array<std::uint8_t, N>& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  static Bytes padded(Bytes bytes) {
    while (bytes.size() % 4) bytes.push_back(0);
    return bytes;
  }

  // The EtherType and IP protocol with which the layer at index is announced.
  std::uint16_t etherTypeOf(std::size_t index) const;
  std::uint8_t ipProtocolOf(std::size_t index) const;
  // Sum of the pseudo header of the nearest IP layer before index, for upperLength bytes of
  // protocol; nullopt when there is none.
  std::optional<std::uint64_t> pseudoSum(const Bytes& out, std::size_t index, std::uint8_t protocol,
                                         std::size_t upperLength) const;

  std::vector<Layer> layers_;
  std::vector<Trailer> trailers_;
  std::vector<std::size_t> offsets_;
  std::size_t packetEnd_ = 0;
};

// ---------------------------------------------------------------------------------------------

inline std::uint16_t FrameBuilder::etherTypeOf(std::size_t index) const {
  if (index >= layers_.size()) return 0x88B5;  // nothing follows: a local experimental type
  const Layer& layer = layers_[index];
  if (const auto* vlan = std::get_if<VlanSpec>(&layer)) return vlan->tpid;
  if (std::holds_alternative<IPv4Spec>(layer)) return 0x0800;
  if (std::holds_alternative<IPv6Spec>(layer)) return 0x86DD;
  if (std::holds_alternative<EthernetSpec>(layer)) return 0x6558;
  if (const auto* raw = std::get_if<RawSpec>(&layer); raw && raw->etherType) return *raw->etherType;
  return 0x88B5;
}

inline std::uint8_t FrameBuilder::ipProtocolOf(std::size_t index) const {
  if (index >= layers_.size()) return 59;
  const Layer& layer = layers_[index];
  if (std::holds_alternative<IPv4Spec>(layer)) return 4;
  if (std::holds_alternative<IPv6Spec>(layer)) return 41;
  if (std::holds_alternative<UDPSpec>(layer)) return 17;
  if (std::holds_alternative<TCPSpec>(layer)) return 6;
  if (std::holds_alternative<ICMPv4Layer>(layer)) return 1;
  if (std::holds_alternative<ICMPv6Layer>(layer)) return 58;
  if (const auto* raw = std::get_if<RawSpec>(&layer); raw && raw->ipProtocol) return *raw->ipProtocol;
  return 59;
}

inline std::optional<std::uint64_t> FrameBuilder::pseudoSum(const Bytes& out, std::size_t index,
                                                            std::uint8_t protocol,
                                                            std::size_t upperLength) const {
  for (std::size_t i = index; i-- > 0;) {
    const std::size_t at = offsets_[i];
    if (std::holds_alternative<IPv4Spec>(layers_[i])) {
      std::uint64_t sum = OnesSum(std::span(out).subspan(at + 12, 8));
      return sum + protocol + upperLength;
    }
    if (std::holds_alternative<IPv6Spec>(layers_[i])) {
      std::uint64_t sum = OnesSum(std::span(out).subspan(at + 8, 32));
      return sum + (upperLength >> 16) + (upperLength & 0xFFFF) + protocol;
    }
  }
  return std::nullopt;
}

inline Bytes FrameBuilder::build() {
  Bytes out;
  offsets_.assign(layers_.size(), 0);
  // 1. Headers and payload as given, type fields from the next layer.
  for (std::size_t i = 0; i < layers_.size(); ++i) {
    offsets_[i] = out.size();
    const Layer& layer = layers_[i];
    if (const auto* eth = std::get_if<EthernetSpec>(&layer)) {
      append(out, eth->destination);
      append(out, eth->source);
      append16(out, eth->type.value_or(etherTypeOf(i + 1)));
    } else if (const auto* vlan = std::get_if<VlanSpec>(&layer)) {
      append16(out, static_cast<std::uint16_t>(vlan->priority << 13 | (vlan->cfi ? 0x1000 : 0) | (vlan->id & 0x0FFF)));
      append16(out, vlan->type.value_or(etherTypeOf(i + 1)));
    } else if (const auto* ip = std::get_if<IPv4Spec>(&layer)) {
      const Bytes options = padded(ip->options);
      const std::uint8_t ihl = ip->ihl.value_or(static_cast<std::uint8_t>(5 + options.size() / 4));
      out.push_back(static_cast<std::uint8_t>(0x40 | (ihl & 0x0F)));
      out.push_back(ip->tos);
      append16(out, 0);  // total length, below
      append16(out, ip->identification);
      append16(out, static_cast<std::uint16_t>((ip->reservedFlag ? 0x8000 : 0) | (ip->dontFragment ? 0x4000 : 0) |
                                               (ip->moreFragments ? 0x2000 : 0) | ((ip->fragmentOffset / 8) & 0x1FFF)));
      out.push_back(ip->ttl);
      out.push_back(ip->protocol.value_or(ipProtocolOf(i + 1)));
      append16(out, 0);  // checksum, below
      append(out, ip->source);
      append(out, ip->destination);
      out.insert(out.end(), options.begin(), options.end());
    } else if (const auto* ip6 = std::get_if<IPv6Spec>(&layer)) {
      append32(out, 0x60000000u | std::uint32_t{ip6->trafficClass} << 20 | (ip6->flowLabel & 0xFFFFF));
      append16(out, 0);  // payload length, below
      out.push_back(ip6->nextHeader.value_or(ipProtocolOf(i + 1)));
      out.push_back(ip6->hopLimit);
      append(out, ip6->source);
      append(out, ip6->destination);
    } else if (const auto* udp = std::get_if<UDPSpec>(&layer)) {
      append16(out, udp->sourcePort);
      append16(out, udp->destinationPort);
      append16(out, 0);
      append16(out, 0);
    } else if (const auto* tcp = std::get_if<TCPSpec>(&layer)) {
      const Bytes options = padded(tcp->options);
      const std::uint8_t offset = tcp->dataOffset.value_or(static_cast<std::uint8_t>(5 + options.size() / 4));
      append16(out, tcp->sourcePort);
      append16(out, tcp->destinationPort);
      append32(out, tcp->sequence);
      append32(out, tcp->acknowledgement);
      append16(out, static_cast<std::uint16_t>((offset & 0x0F) << 12 | (tcp->flags & 0x1FF)));
      append16(out, tcp->window);
      append16(out, 0);
      append16(out, tcp->urgentPointer);
      out.insert(out.end(), options.begin(), options.end());
    } else if (const auto* icmp4 = std::get_if<ICMPv4Layer>(&layer)) {
      out.push_back(icmp4->spec.type);
      out.push_back(icmp4->spec.code);
      append16(out, 0);
      append32(out, icmp4->spec.rest);
    } else if (const auto* icmp6 = std::get_if<ICMPv6Layer>(&layer)) {
      out.push_back(icmp6->spec.type);
      out.push_back(icmp6->spec.code);
      append16(out, 0);
      append32(out, icmp6->spec.rest);
    } else if (const auto* raw = std::get_if<RawSpec>(&layer)) {
      out.insert(out.end(), raw->bytes.begin(), raw->bytes.end());
    } else if (const auto* data = std::get_if<Payload>(&layer)) {
      out.insert(out.end(), data->bytes.begin(), data->bytes.end());
    }
  }
  packetEnd_ = out.size();
  const std::size_t end = out.size();
  // 2. Lengths and checksums, innermost first, so that an outer checksum covers final bytes.
  for (std::size_t i = layers_.size(); i-- > 0;) {
    const std::size_t at = offsets_[i];
    const std::size_t length = end - at;
    const auto bytesFrom = [&](std::size_t from) { return std::span<const std::uint8_t>(out).subspan(from, end - from); };
    const Layer& layer = layers_[i];
    if (const auto* ip = std::get_if<IPv4Spec>(&layer)) {
      put16(out, at + 2, ip->totalLength.value_or(static_cast<std::uint16_t>(length)));
      const std::size_t headerLength = std::size_t{static_cast<std::uint8_t>(out[at] & 0x0F)} * 4;
      const std::size_t summed = std::min(headerLength, end - at);
      put16(out, at + 10, ip->checksum.value_or(InternetChecksum(std::span<const std::uint8_t>(out).subspan(at, summed))));
    } else if (const auto* ip6 = std::get_if<IPv6Spec>(&layer)) {
      put16(out, at + 4, ip6->payloadLength.value_or(static_cast<std::uint16_t>(length - 40)));
    } else if (const auto* udp = std::get_if<UDPSpec>(&layer)) {
      put16(out, at + 4, udp->length.value_or(static_cast<std::uint16_t>(length)));
      const auto pseudo = pseudoSum(out, i, 17, length);
      std::uint16_t sum = pseudo ? FoldComplement(OnesSum(bytesFrom(at), *pseudo)) : 0;
      if (pseudo && sum == 0) sum = 0xFFFF;
      put16(out, at + 6, udp->checksum.value_or(sum));
    } else if (const auto* tcp = std::get_if<TCPSpec>(&layer)) {
      const auto pseudo = pseudoSum(out, i, 6, length);
      put16(out, at + 16, tcp->checksum.value_or(pseudo ? FoldComplement(OnesSum(bytesFrom(at), *pseudo)) : 0));
    } else if (const auto* icmp4 = std::get_if<ICMPv4Layer>(&layer)) {
      put16(out, at + 2, icmp4->spec.checksum.value_or(InternetChecksum(bytesFrom(at))));
    } else if (const auto* icmp6 = std::get_if<ICMPv6Layer>(&layer)) {
      const auto pseudo = pseudoSum(out, i, 58, length);
      put16(out, at + 2, icmp6->spec.checksum.value_or(FoldComplement(OnesSum(bytesFrom(at), pseudo.value_or(0)))));
    }
  }
  // 3. Trailer.
  for (const Trailer& trailer : trailers_) {
    switch (trailer.kind) {
      case Trailer::kPad:
        if (out.size() < trailer.minimum) out.resize(trailer.minimum, 0);
        break;
      case Trailer::kBytes:
        out.insert(out.end(), trailer.bytes.begin(), trailer.bytes.end());
        break;
      case Trailer::kFcs: {
        const std::uint32_t crc = Crc32(out) + (trailer.bad ? 1u : 0u);
        for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(crc >> shift));
        break;
      }
    }
  }
  return out;
}

}  // namespace vvd::test
