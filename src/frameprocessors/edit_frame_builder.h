#pragma once
// What the edit stages share: the header-type groups they look for, the end of a frame's bytes
// before its Ethernet frame check sequence, where the layers they cut out are announced, a new
// check sequence for an edited frame, and the edited frame itself, made from new bytes and the
// frame it replaces.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "loader/raw_frame.h"
#include "parser/frame_parser.h"
#include "parser/parse_master.h"

namespace vvd {

constexpr bool IsVLANTagCode(tHeaderType Code) noexcept {
  return Code == htVLAN || Code == htVLAN88A8 || Code == htVLAN9100 || Code == htVLAN9200 || Code == htVLAN9300;
}
constexpr bool IsEthernetCode(tHeaderType Code) noexcept { return Code == htEthernet || Code == htTransparentEthernet; }
constexpr bool IsIPv4Code(tHeaderType Code) noexcept { return Code == htIPinIP || Code == htIPv4; }
constexpr bool IsIPv6Code(tHeaderType Code) noexcept { return Code == htIPv6inIP || Code == htIPv6; }
constexpr bool IsMPLSCode(tHeaderType Code) noexcept { return Code == htMPLSUnicast || Code == htMPLSMulticast; }

// The captured bytes of the parsed frame up to its Ethernet frame check sequence (all of them
// when the parse found none).
std::size_t BytesBeforeFCS(const tParseMaster& Master) noexcept;

// The offset of the type field that announces entry Index of the chain: the last two bytes of
// the entry before it (an Ethernet header, a VLAN tag, a Linux cooked header or LLC with SNAP),
// which must end where entry Index starts and hold its code. A stage that cuts out the layers
// from entry Index on writes the type of what follows them there. None otherwise.
std::optional<std::size_t> AnnouncingTypeField(std::span<const tParseEntry> Chain, std::size_t Index,
                                               std::span<const std::uint8_t> Data) noexcept;

// Whether an IP layer comes before entry Index of the chain: then the entry lies inside a
// tunnel, whose outer headers count its bytes, and cutting bytes out of it would make their
// lengths wrong.
bool InsideIPTunnel(std::span<const tParseEntry> Chain, std::size_t Index) noexcept;

// Whether an IP packet before entry Index of the chain is a fragment (an IPv4 header with more
// fragments or an offset, an IPv6 fragment header): what follows it in the frame is only the
// start of what its packet carries, so a stage that takes that packet's header away would leave
// a carried packet cut short and its other fragments behind.
bool FragmentBefore(std::span<const tParseEntry> Chain, std::size_t Index) noexcept;

// Where the Ethernet frame that a frame check sequence covers starts: the first Ethernet
// header of the chain (0 when it has none).
std::size_t CheckSequenceStart(std::span<const tParseEntry> Chain) noexcept;

// Whether the last four bytes of Data are a right frame check sequence over the bytes from From
// before them: for a frame whose payload no parser decoded, where the parse cannot tell a
// sequence from the payload (a right one is no accident; a wrong one stays payload).
bool EndsInRightCheckSequence(std::span<const std::uint8_t> Data, std::size_t From) noexcept;

// Appends the big-endian ether type to Bytes.
void AppendEtherType(std::vector<std::uint8_t>& Bytes, std::uint16_t EtherType);

// Appends a frame check sequence over Bytes from From on; one higher when the frame's original
// one was wrong, so that a wrong sequence stays wrong.
void AppendFrameCheckSequence(std::vector<std::uint8_t>& Bytes, std::size_t From, bool KeepWrong);

// The frame that replaces Old after an edit: the bytes Bytes with Old's time stamp, interface,
// flags, drop count, frame type and comments; the wire size changed by as many bytes as the
// frame grew or shrank (never below the new captured size); link type LinkType; file index 0
// and frame index FrameIndex; Flags instead of Old's flags when given. Null when Bytes are more
// than a frame can hold.
std::unique_ptr<tRawFrame> BuildEditedFrame(const tRawFrame& Old, std::span<const std::uint8_t> Bytes,
                                            std::uint32_t LinkType, std::int64_t FrameIndex,
                                            const tFrameFlags* Flags = nullptr);

// The same with the new bytes given as pieces joined one after the other (copied once, straight
// into the new frame).
std::unique_ptr<tRawFrame> BuildEditedFrame(const tRawFrame& Old, std::span<const std::span<const std::uint8_t>> Pieces,
                                            std::uint32_t LinkType, std::int64_t FrameIndex,
                                            const tFrameFlags* Flags = nullptr);

// The text a stage reports when an edited frame would be too large to hold.
std::string EditedFrameTooLargeText(const tRawFrame& Frame);

}  // namespace vvd
