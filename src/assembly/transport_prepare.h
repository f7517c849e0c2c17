#pragma once
// The Prepare steps of the layers whose checksum covers a pseudo header or whose length
// follows what they carry (TCP, UDP, ICMPv4, ICMPv6), for the assembler table.
namespace vvd {

class tFrameRebuilder;
struct tRebuildLayer;

// TCP: the pseudo header of the enclosing IP layer, with its addresses as they will be written.
void PrepareTCP(tFrameRebuilder& rebuild, tRebuildLayer& layer);
// UDP: the pseudo header, and the length: the parsed one changed by as much as the payload
// changed (0 stays 0); a length outside 0 to 65,535 fails for the frame.
void PrepareUDP(tFrameRebuilder& rebuild, tRebuildLayer& layer);

}  // namespace vvd
