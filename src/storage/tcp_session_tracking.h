#pragma once
// The steps of a TCP conversation that follow the session itself: its state through handshake
// and teardown (SessionStatus 0..11), the client's address, the initial sequence number and
// round-trip time, SYN retries, port reuse and the split of payload bytes between client and
// server.
//
// The conversation storage calls them at fixed points of building a one-frame record
// (AddTCPDetails) and of merging a record into the stored session (AddTCPConversation); the
// counters, positions, attributes, interface lists, seen-flags, markers and flag union of a
// session are the storage's common merge and happen around these calls:
//
//   AddTCPDetails: socket pair, counters, positions, seen-flags, markers, attributes, origin
//                  time, payload length, flags and tunnel flags; then TCPSessionFromSegment.
//   AddTCPConversation, no stored record: TCPSessionOnNewConversation, then the record is
//                  stored.
//   AddTCPConversation, stored record S and incoming N:
//       TCPSessionBeforeMerge   (payload side)
//       attributes, files and interface lists, counters
//       TCPSessionAfterCounters (client address)
//       first and last frame, seen-flags, markers
//       TCPSessionAfterMarkers  (handshake start, teardown, handshake completion)
//       flag union.
#include "base/conversation_records.h"
#include "base/ip_address.h"
#include "storage/frame_details.h"

namespace vvd {

class tTCPParser;

// What the session steps of one merge pass on to the later ones.
struct tTCPSessionMergeState {
  bool FromServer = false;  // N was sent by the server side of S
};

// The session fields of a one-frame record from the segment's flags, sequence number and
// payload (SYN: client, state 1, ISN, expected third handshake sequence; SYN/ACK: state 2).
void TCPSessionFromSegment(tTCPConversation& Record, const tTCPParser& Parser, const tIPAddress& Source,
                           const tIPAddress& Destination, const tFrameDetails& Details);
// A record about to become a new session (the client by the port rule when it has no SYN).
void TCPSessionOnNewConversation(tTCPConversation& Value);
// The payload side: one frame's payload goes to its sender's side once the client is known (and
// a frame from the server is marked for the teardown step); a whole session (a stored file's or
// a database row) adds its side totals, SYN retries and handshake count.
void TCPSessionBeforeMerge(tTCPConversation& Stored, const tTCPConversation& Value, tTCPSessionMergeState& State);
// The client's address once a record names it.
void TCPSessionAfterCounters(tTCPConversation& Stored, const tTCPConversation& Value, tTCPSessionMergeState& State);
// Handshake start (SYN of the other host, SYN/ACK to it, reset, SYN retry, port reuse),
// teardown, and handshake completion with the round-trip time.
void TCPSessionAfterMarkers(tTCPConversation& Stored, const tTCPConversation& Value, tTCPSessionMergeState& State);

}  // namespace vvd
