#pragma once
// What the edit stages share: the header-type groups they look for, the end of a frame's bytes
// before its frame check sequence, where the layers they cut out are announced and how to name
// what follows them there, a new check sequence for an edited frame, and the edited frame
// itself, made from new bytes and the frame it replaces.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "loader/raw_frame.h"
#include "parser/edit_link_headers.h"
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

// Where the frame that an Ethernet (or 802.11) frame check sequence at the frame's end covers
// starts: the whole frame on an Ethernet link, the 802.11 frame after a radiotap header, else
// the first Ethernet header of the chain. None when the frame holds no such frame: four bytes
// at its end are then no sequence the edit knows, and stay as they are.
std::optional<std::size_t> CheckedFrameStart(const tParseMaster& Master) noexcept;

// Whether the parsed frame ends in a frame check sequence that an edit computes anew: the parse
// found one, and a frame that it covers (CheckedFrameStart).
bool HasEditedFCS(const tParseMaster& Master) noexcept;

// The captured bytes of the parsed frame up to its frame check sequence (all of them when it
// has none that an edit computes anew, HasEditedFCS).
std::size_t BytesBeforeFCS(const tParseMaster& Master) noexcept;

// A field that names what follows a header (an ether type, a PPP protocol, an address family),
// and the header that holds it.
struct tTypeField {
  std::size_t Offset = 0;     // the field's first byte
  std::size_t Size = 2;       // its bytes
  std::size_t HeaderEnd = 0;  // the end of the header that holds it: the entry it announces starts there
  tLinkTypeFieldKind Kind = tLinkTypeFieldKind::EtherType;
  bool BigEndian = true;
  // A length of two bytes (big-endian) before the field that counts the bytes from its own end
  // on, the field's and what follows the header among them (a PPPoE session's payload length):
  // bytes cut out after the header shorten it by as many.
  std::optional<std::size_t> LengthOffset;

  // An ether type that ends where the entry it announces starts.
  bool EtherTypeBeforeEntry() const noexcept {
    return Kind == tLinkTypeFieldKind::EtherType && Size == 2 && Offset + 2 == HeaderEnd;
  }
};

// The field that announces entry Index of the parse's chain: the last two bytes of the entry
// before it (an Ethernet header, a VLAN tag, a Linux cooked header or LLC with SNAP), which must
// end where entry Index starts and hold its code; or, for the first entry, the field of the link
// header that the edit's parse read (edit_link_headers.h) and that names it. When that entry or
// link header names a PPPoE session instead, whose PPP protocol names entry Index, it is that
// protocol field (with the session's payload length). A stage that cuts out the layers from
// entry Index on names in that field what follows them (AppendHeadersNaming). None otherwise.
std::optional<tTypeField> AnnouncingTypeField(const tParseMaster& Master, std::size_t Index) noexcept;

// How AppendHeadersNaming went.
enum class tNaming : std::uint8_t {
  Named,           // the bytes are appended
  CannotName,      // the field cannot name what follows
  LengthTooSmall,  // the length before the field does not count the bytes cut out (damaged)
};

// Appends to Bytes the bytes of Data before the entry that Field announces, the field naming
// EtherType (what follows then, as an ether type: 0x0800 IPv4, 0x86DD IPv6, 0x8847 MPLS, ...)
// and a length before it (Field.LengthOffset) shortened by Removed, the bytes the caller cuts
// out right after the header. Bytes stay as they were unless it answers Named: a PPP protocol
// field names IP and MPLS (a compressed one only IP), a loopback header IPv4 and, when it names
// it already, IPv6 (whose number differs from system to system); a length must count the bytes
// cut out.
tNaming AppendHeadersNaming(std::vector<std::uint8_t>& Bytes, std::span<const std::uint8_t> Data,
                            const tTypeField& Field, std::uint16_t EtherType, std::size_t Removed);

// The nearest IP layer (IPv4 or IPv6 header) before entry Index of the chain, or none.
std::optional<std::size_t> IPLayerBefore(std::span<const tParseEntry> Chain, std::size_t Index) noexcept;

// Whether an IP layer comes before entry Index of the chain: then the entry lies inside a
// tunnel, whose outer headers count its bytes, and cutting bytes out of it would make their
// lengths wrong.
bool InsideIPTunnel(std::span<const tParseEntry> Chain, std::size_t Index) noexcept;

// Whether an IP packet before entry Index of the chain is a fragment (an IPv4 header with more
// fragments or an offset, an IPv6 fragment header): what follows it in the frame is only the
// start of what its packet carries, so a stage that takes that packet's header away would leave
// a carried packet cut short and its other fragments behind.
bool FragmentBefore(std::span<const tParseEntry> Chain, std::size_t Index) noexcept;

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
// flags, drop count, frame type, comments and position in its input file (a writer's error
// names that input frame, whatever order the frames reach the stages in); the wire size changed
// by as many bytes as the frame grew or shrank (never below the new captured size); link type
// LinkType; Flags instead of Old's flags when given. Null when Bytes are more than a frame can
// hold.
std::unique_ptr<tRawFrame> BuildEditedFrame(const tRawFrame& Old, std::span<const std::uint8_t> Bytes,
                                            std::uint32_t LinkType, const tFrameFlags* Flags = nullptr);

// The same with the new bytes given as pieces joined one after the other (copied once, straight
// into the new frame).
std::unique_ptr<tRawFrame> BuildEditedFrame(const tRawFrame& Old, std::span<const std::span<const std::uint8_t>> Pieces,
                                            std::uint32_t LinkType, const tFrameFlags* Flags = nullptr);

// The text a stage reports when an edited frame would be too large to hold.
std::string EditedFrameTooLargeText(const tRawFrame& Frame);

}  // namespace vvd
