#pragma once
// The rewriting rule of every kind of layer in an anonymised frame.
//
// The frame sanitiser prepares a rebuild of the parsed frame (tFrameRebuilder) and hands its
// layers here. Each layer whose kind has a rule gets its identifiers replaced through the run's
// replacement manager and its checksum treatment set from the anonymisation settings; layers
// marked unchanged are written from their parsed values; a layer of a kind without a rule
// (ERSPAN, CAPWAP, Geneve, TZSP, Juniper) is left out of the output, and the fields outside it
// that name it (a GRE protocol type, a UDP port) stay as they were.
//
// Lengths follow from the inner sizes in the rebuild itself; the TCP, UDP and ICMPv6 checksums
// are computed over the pseudo header of the IP layer as it is written, so a replaced address
// enters them.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "anonymization/anonymize_parameters.h"
#include "anonymization/checksum_treatment.h"
#include "anonymization/replacement_manager.h"
#include "assembly/frame_assembler.h"
#include "assembly/frame_rebuilder.h"

namespace vvd {

class tICMPv6Assembler;
class tIPv4Assembler;
class tTCPAssembler;

// A one's-complement checksum moved by changed 16-bit words (RFC 1624): right before, right after.
std::uint16_t AdjustedChecksum(std::uint16_t checksum, std::span<const std::uint16_t> before,
                               std::span<const std::uint16_t> after) noexcept;
// The same for a run of changed bytes of equal length that starts at offset (counted from the
// start of what the checksum covers, so an odd offset shifts the bytes into the low halves).
std::uint16_t AdjustedChecksum(std::uint16_t checksum, std::uint64_t offset, std::span<const std::uint8_t> before,
                               std::span<const std::uint8_t> after) noexcept;

// Whether the layers of a kind have a rule; those without one are left out of the output.
bool LayerHasRule(tProtocolKind Kind) noexcept;

class tLayerRewriter {
public:
  tLayerRewriter(const tAnonymizeParameters& parameters, tReplacementManager& manager) noexcept
      : params_(parameters), manager_(manager) {}

  // Applies the rules to every layer of a prepared rebuild, innermost first. Raises what the
  // replacement manager raises (a generator that found no free value).
  void Apply(tFrameRebuilder& rebuilder);

  // Whether every payload byte is written (nothing cut) and whether the frame was captured
  // shorter than it was: transport checksums are computed from the bytes only for whole
  // messages; otherwise the original value is moved by the changed addresses and ports.
  void setPayloadWhole(bool value) noexcept { payloadWhole_ = value; }
  void setFrameSliced(bool value) noexcept { frameSliced_ = value; }
  // Whether the frame is a packet rebuilt from its fragments, to be cut back into pieces of
  // their sizes: no rule shortens it then (echo data are zeroed, not removed).
  void setSizesKept(bool value) noexcept { sizesKept_ = value; }
  // Whether the payload is written as captured (its strings perhaps replaced): an upper layer in
  // it that no parser decoded (behind IPv6 extension headers, or of a protocol without a parser)
  // has its checksum moved by the addresses that changed (payload_checksum_rewrite_rules.cpp).
  void setPayloadKept(bool value) noexcept { payloadKept_ = value; }
  // After the rebuild of the frame Apply rewrote has been built: moves the checksums that only
  // what was written can move (an ICMP error not all captured, whose quoted packet the rules
  // rewrote; an ICMP message quoted by an error, whose addresses and echo data changed) by
  // every byte of their message that changed, in the rebuild's bytes.
  void FollowChecksumsAfterBuild(tFrameRebuilder& rebuilder) {
    if (!afterBuild_.empty() || !quotedAfterBuild_.empty()) followChecksumsAfterBuild(rebuilder);
  }
  // Whether that frame keeps a checksum that no longer matches: one over a message that changed
  // where the rules cannot follow it (payload strings replaced by texts of other lengths in front
  // of it or inside it; a quoted packet whose layers changed their sizes; an ICMP message quoted
  // cut short that changed its size).
  bool LeftChecksumWrong() const noexcept { return checksumLeftWrong_; }
  // Whether Apply left out a layer because no rule rewrites it (most frames have none: the
  // callers that look for such layers look only then).
  bool LeftOutWithoutRule() const noexcept { return leftOutWithoutRule_; }

  // A MAC address by the settings: replaced, or asked of the database only (its null answer
  // keeps the address), or kept.
  tMACAddress SanitizedMAC(const tMACAddress& mac);
  // Whether any address is replaced by the settings (MAC, IPv4 or IPv6): a body whose
  // addresses no rule can read (an ARP message of other sizes, or cut short) is zeroed then.
  bool ReplacesAnyAddress() const noexcept;

private:
  // A configured socket replacement of one end of a TCP or UDP layer: the address when the
  // answer names one, the port when it is not 0.
  struct tSocketAnswer {
    bool HasAddress = false;
    tIPv4Address IPv4;
    tIPv6Address IPv6;
    std::uint16_t Port = 0;
  };
  struct tSocketAnswers {
    tSocketAnswer Source;
    tSocketAnswer Destination;
  };

  void rewriteLayer(tFrameRebuilder& rebuilder, tRebuildLayer& layer);
  void ipv4(tFrameRebuilder& rebuilder, tRebuildLayer& layer);
  void ipv6(tFrameRebuilder& rebuilder, tRebuildLayer& layer);
  // Route-record and time-stamp addresses of the options (ip_option_rewrite_rules.cpp).
  void ipv4OptionAddresses(tIPv4Assembler& ip);
  // Addresses announced by Multipath TCP options (tcp_multipath_rewrite_rules.cpp).
  void multipathAddresses(tTCPAssembler& tcp);
  // Link-layer addresses, prefixes, DNS servers and search lists of neighbour-discovery
  // options (icmpv6_nd_rewrite_rules.cpp).
  void neighbourDiscovery(tICMPv6Assembler& icmp);
  // Socket lists (socket_rewrite_rules.cpp): the answers for a TCP or UDP layer, looked up in
  // its own protocol's list with the original addresses of the IP layer around it and its
  // original ports; none when that list is not used.
  tSocketAnswers socketAnswers(tFrameRebuilder& rebuilder, const tRebuildLayer& transport);
  // Whether the socket list of TCP (or UDP) is used: without it no answer is looked up.
  bool usesSocketList(bool isTCP) const noexcept;
  // The TCP or UDP layer an IP layer carries directly (after a fragment header), or null.
  const tRebuildLayer* carriedTransport(tFrameRebuilder& rebuilder, const tRebuildLayer& ip);
  void vlan(tFrameRebuilder& rebuilder, tRebuildLayer& layer);
  void gre(tFrameRebuilder& rebuilder, tRebuildLayer& layer);
  void takePendingEtherType(tRebuildLayer& layer);
  bool replacesIPv4Addresses() const noexcept;
  bool wholeMessage(tFrameRebuilder& rebuilder, const tRebuildLayer& layer) const;
  bool capturedChecksumRight(tFrameRebuilder& rebuilder, const tRebuildLayer& layer) const;
  void transport(tFrameRebuilder& rebuilder, tRebuildLayer& layer);
  void setTransportChecksum(tRebuildLayer& layer, std::uint16_t value, bool forceBad, bool compute = false);
  void finishPendingChecksums(tFrameRebuilder& rebuilder);
  // A pending TCP checksum moved by every changed header byte (ports, options).
  std::uint16_t movedTCPChecksum(tFrameRebuilder& rebuilder, tRebuildLayer& layer);
  void icmpv4(tFrameRebuilder& rebuilder, tRebuildLayer& layer);
  void icmpv6(tFrameRebuilder& rebuilder, tRebuildLayer& layer);
  bool icmpChecksumMoves(tFrameRebuilder& rebuilder, const tRebuildLayer& layer) const;
  bool inFragment(tFrameRebuilder& rebuilder, const tRebuildLayer& layer) const;
  std::uint16_t movedICMPChecksum(tFrameRebuilder& rebuilder, tRebuildLayer& layer);
  // An ICMP message quoted by an ICMP error: its checksum follows the quote as written (once
  // the frame is built) where the quote is whole, and is moved by what changed where the quote
  // was cut short and kept its size; otherwise it stays as it was and the frame is counted.
  void followQuotedICMPChecksum(tFrameRebuilder& rebuilder, const tRebuildLayer& layer);
  // After the build: the checksums of whole quoted messages, each moved by the difference
  // between the checksum of the message as captured and as written (so a right one stays right
  // and a wrong one as wrong), and the checksums of the ICMP layers around it moved with it.
  // Whether any was written.
  bool writeQuotedChecksums(tFrameRebuilder& rebuilder);
  // FollowChecksumsAfterBuild for a frame that has such checksums (most have none).
  void followChecksumsAfterBuild(tFrameRebuilder& rebuilder);
  // 802.11 beacon bodies (wireless_rewrite_rules.cpp).
  void managementBody(tRebuildLayer& layer);
  // DHCPv4, NetFlow, HSRP and RTPS (application_rewrite_rules.cpp).
  void dhcpv4(tRebuildLayer& layer);
  void netflow(tRebuildLayer& layer);
  void hsrp(tRebuildLayer& layer);
  void rtps(tRebuildLayer& layer);
  // A moved transport checksum further moved by what the rules changed in the layers it carries.
  std::uint16_t movedByInnerLayers(tFrameRebuilder& rebuilder, const tRebuildLayer& transport, std::uint16_t checksum);
  // The checksum of an upper layer in a payload written as captured, moved by the addresses of
  // the IP layer that carries it (or computed anew where its setting asks and it is all there).
  void followPayloadChecksum(tFrameRebuilder& rebuilder);

  const tAnonymizeParameters& params_;
  tReplacementManager& manager_;
  std::uint16_t pendingEtherType_ = 0;
  bool payloadWhole_ = true;
  bool frameSliced_ = false;
  bool sizesKept_ = false;
  bool payloadKept_ = false;
  bool checksumLeftWrong_ = false;
  // Transport and ICMP layers whose checksum follows what the rules changed (the IP layer's
  // addresses included), once all have run.
  std::vector<std::size_t> pending_;
  // ICMP layers whose checksum follows what was written, once the frame is built.
  std::vector<std::size_t> afterBuild_;
  // ICMP messages quoted whole by an ICMP error, whose checksum follows them once the frame is built.
  std::vector<std::size_t> quotedAfterBuild_;
  bool leftOutWithoutRule_ = false;
  // Bytes that assemblers of this frame view until it is written: replaced SSIDs (reused from
  // frame to frame, so their storage stays) and the rewritten RTPS message.
  std::vector<std::string> ssids_;
  std::vector<std::uint8_t> rtpsBytes_;
  // A layer written ahead to move a checksum by what changed (a TCP header, an inner layer).
  std::vector<std::uint8_t> scratch_;
  // The payload with an upper layer's checksum moved (reused from frame to frame).
  std::vector<std::uint8_t> payloadCopy_;
};

}  // namespace vvd
