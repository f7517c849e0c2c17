#pragma once
// The Prepare steps of the layers whose checksum covers a pseudo header or whose length
// follows what they carry (TCP, UDP, ICMP, ICMPv6), for the assembler table.
namespace vvd {

class tFrameRebuilder;
struct tRebuildLayer;

// TCP: the pseudo header of the enclosing IP layer, with its addresses as they will be written.
void PrepareTCP(tFrameRebuilder& rebuild, tRebuildLayer& layer);
// UDP: the pseudo header, and the length: the parsed one changed by as much as the payload
// changed (0 stays 0); a length outside 0 to 65,535 fails for the frame.
void PrepareUDP(tFrameRebuilder& rebuild, tRebuildLayer& layer);
// ICMP: a message whose checksum cannot be computed over all of it (a sliced frame, a fragment)
// keeps its parsed checksum, which recomputing over part of it would spoil; so does a message
// quoted by an ICMP error.
void PrepareICMPv4(tFrameRebuilder& rebuild, tRebuildLayer& layer);
// ICMPv6: the pseudo header of the enclosing IPv6 layer; the parsed checksum is kept as for
// ICMP, and when no IPv6 layer encloses the message.
void PrepareICMPv6(tFrameRebuilder& rebuild, tRebuildLayer& layer);

// Whether an ICMP or ICMPv6 message whose checksum the parser could not verify (it verifies only
// frames captured at their wire size, so not one captured without its frame check sequence)
// lies whole in the captured bytes with a right checksum. Such a message is written with a
// computed checksum like a verified one.
bool CapturedICMPChecksumRight(tFrameRebuilder& rebuild, const tRebuildLayer& layer);

}  // namespace vvd
